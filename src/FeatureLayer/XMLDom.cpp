/*
 * Builds an XML tree with pugixml and turns it into wide text; names and values are converted to
 * UTF-8 on the way in, and the whole text back on the way out. Init has to succeed first, because
 * the other calls work on the document it makes. The nodes handed to callers are handles into that
 * tree and are valid only as long as it lives. Failures do not throw here: they go to stderr
 * through ReportFailure and show as an empty node, a code or an empty text.
 */
#include "FeatureLayer/XMLDom.h"

#include <cstdio>
#include <sstream>

#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"

namespace {

// The report of a failed step: where, what was meant, the code and the call.
void ReportFailure(int line, const char *message, const char *call) {
    std::fprintf(stderr, "%s:%d  HRCALL Failed: %s\n  0x%.8x = %s\n", ".\\FeatureLayer\\XMLDom",
                 line, message, static_cast<uint32_t>(XMLDom::kFailed), call);
}

std::string Utf8(const std::wstring &text) {
    return platform::WideToUtf8(text);
}

} // namespace

XMLDom::XMLDom() = default;

XMLDom::~XMLDom() = default;

std::unique_ptr<pugi::xml_document> XMLDom::CreateDocument() {
    try {
        return std::make_unique<pugi::xml_document>();
    } catch (const std::bad_alloc &) {
        ReportFailure(84, "Create a new DOMDocument",
                      "CoCreateInstance(__uuidof(DOMDocument30), NULL, CLSCTX_INPROC_SERVER, "
                      "__uuidof(IXMLDOMDocument), (void**)&pxmldoc)");
        return nullptr;
    }
}

int32_t XMLDom::Init() {
    m_pXMLDom = CreateDocument();
    if (!m_pXMLDom)
        return kFailed;
    // A plain processing instruction keeps its content as one text, so the single quotes come out
    // as written here.
    pugi::xml_node instruction = m_pXMLDom->append_child(pugi::node_pi);
    if (!instruction || !instruction.set_name("xml") ||
        !instruction.set_value("version='1.0' encoding='UTF-8'")) {
        ReportFailure(181, "createProcessingInstruction:",
                      "m_pXMLDom->createProcessingInstruction(bstr,bstr1, &pi)");
        // Without this a half-made instruction would stay behind and later calls would take the
        // document as usable.
        m_pXMLDom.reset();
        return kFailed;
    }
    return 0;
}

XMLDom::Node XMLDom::CreateElement(Node parent, const std::wstring &name) {
    if (!m_pXMLDom) {
        ReportFailure(226, "", "m_pXMLDom->createElement(bstr,&pe)");
        return {};
    }
    Node target = parent ? parent : Node(*m_pXMLDom);
    Node element = target.append_child(Utf8(name).c_str());
    if (!element) {
        ReportFailure(150, "", "pParent->appendChild(pChild, &pNode)");
        return {};
    }
    m_elements.push_back(element);
    return element;
}

void XMLDom::AppendChild(Node child, Node parent) {
    // The child is moved, not copied: an element that CreateElement already attached leaves its
    // old place. pugixml refuses a move below the child itself or into another document.
    if (!child || !parent || !parent.append_move(child))
        ReportFailure(150, "", "pParent->appendChild(pChild, &pNode)");
}

void XMLDom::AppendText(const std::wstring &text, Node node) {
    if (!m_pXMLDom || !node) {
        ReportFailure(136, " ", "m_pXMLDom->createTextNode(bstrWs,&pws)");
        return;
    }
    Node textNode = node.append_child(pugi::node_pcdata);
    if (!textNode || !textNode.set_value(Utf8(text).c_str()))
        ReportFailure(137, " ", "pNode->appendChild(pws,&pBuf)");
}

namespace {

XMLDom::Node SetText(pugi::xml_document *document, XMLDom::Node element, const std::wstring &name,
                     const std::string &value, int line) {
    // Unlike the other steps, a missing document or element is passed over without a report.
    if (!document || !element)
        return {};
    // No existing attribute is looked up, so a name may be set only once per element; a second
    // call would write it twice.
    pugi::xml_attribute attribute = element.append_attribute(Utf8(name).c_str());
    if (!attribute) {
        ReportFailure(line, "", "m_pXMLDom->createAttribute(bstr,&pa)");
        return {};
    }
    if (!attribute.set_value(value.c_str())) {
        ReportFailure(line + 1, "", "pa->put_value(var)");
        return {};
    }
    return element;
}

} // namespace

XMLDom::Node XMLDom::SetAttribute(Node element, const std::wstring &name,
                                  const std::wstring &value) {
    return SetText(m_pXMLDom.get(), element, name, Utf8(value), 277);
}

XMLDom::Node XMLDom::SetAttribute(Node element, const std::wstring &name, int32_t value) {
    return SetText(m_pXMLDom.get(), element, name, std::to_string(value), 335);
}

XMLDom::Node XMLDom::SetAttribute(Node element, const std::wstring &name, double value) {
    // std::to_string is no choice for doubles: with its six fixed decimals 0.0000001 would become
    // 0.000000.
    return SetText(m_pXMLDom.get(), element, name, Utf8(platform::VariantNumberText(value)), 392);
}

void XMLDom::GetXML(std::wstring &out) const {
    out.clear();
    if (!m_pXMLDom) {
        ReportFailure(436, "", "m_pXMLDom->get_xml(&bstr)");
        return;
    }
    std::ostringstream text;
    bool first = true;
    // Saving the document as a whole would put pugixml's own declaration before the instruction,
    // and raw format adds no line breaks, so the top-level nodes are printed singly with CR LF
    // between them.
    for (pugi::xml_node node : m_pXMLDom->children()) {
        if (!first)
            text << "\r\n";
        first = false;
        node.print(text, "", pugi::format_raw, pugi::encoding_utf8);
    }
    out = platform::Utf8ToWide(text.str());
}
