#include "FeatureLayer/StyleXmlDocument.h"

#include <filesystem>

#include "platform/text/Utf16.h"

namespace {

// Comments and processing instructions are nodes of the tree; entities other
// than XML's own are never expanded and a DOCTYPE is skipped unread.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

bool IsText(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The node after `node` in document order within the subtree of `top`,
// descending only into elements (and the document node); null at the end.
// Walks by the tree's own links, so no depth of nesting costs stack.
pugi::xml_node NextInSubtree(pugi::xml_node node, pugi::xml_node top, int &depth) {
    const pugi::xml_node_type type = node.type();
    if ((type == pugi::node_element || type == pugi::node_document) && node.first_child()) {
        ++depth;
        return node.first_child();
    }
    for (; node && node != top; node = node.parent(), --depth)
        if (pugi::xml_node sibling = node.next_sibling())
            return sibling;
    return {};
}

// The text of every text and CDATA node below `node`, in document order.
void AppendText(pugi::xml_node node, std::string &out) {
    int depth = 0;
    for (pugi::xml_node at = NextInSubtree(node, node, depth); at;
         at = NextInSubtree(at, node, depth))
        if (IsText(at))
            out += at.value();
}

// Whether some element lies deeper than `limit` levels below the document
// node.
bool NestsDeeperThan(pugi::xml_node document, int limit) {
    int depth = 0;
    for (pugi::xml_node at = NextInSubtree(document, document, depth); at;
         at = NextInSubtree(at, document, depth))
        if (depth > limit && at.type() == pugi::node_element)
            return true;
    return false;
}

} // namespace

StyleXmlDocument::StyleXmlDocument(const std::wstring &text, bool isFile) {
    if (isFile) {
        if (text.find(L'\0') != std::wstring::npos)
            return;
        const std::filesystem::path path(platform::WideToUtf8(text));
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            return;
        m_loaded = bool(m_document.load_file(path.c_str(), kParseOptions)) &&
                   !NestsDeeperThan(m_document, kMaxNestingDepth);
        return;
    }
    const std::string utf8 = platform::WideToUtf8(text);
    m_loaded = bool(m_document.load_buffer(utf8.data(), utf8.size(), kParseOptions,
                                           pugi::encoding_utf8));
    m_loaded = m_loaded && m_document.document_element() &&
               !NestsDeeperThan(m_document, kMaxNestingDepth);
}

platform::_variant_t StyleXmlDocument::GetAttribute(Node node, const wchar_t *name) const {
    if (!node)
        return {};
    pugi::xml_attribute attribute = node.attribute(platform::WideToUtf8(name).c_str());
    if (!attribute)
        return {};
    return platform::_variant_t(platform::Utf8ToWide(attribute.value()));
}

std::wstring StyleXmlDocument::GetAttributeString(Node node, const wchar_t *name) const {
    return GetAttribute(node, name).Text();
}

bool StyleXmlDocument::SetAttribute(Node node, const wchar_t *name, const std::wstring &value) {
    if (!node)
        return false;
    pugi::xml_attribute attribute = node.attribute(platform::WideToUtf8(name).c_str());
    return attribute && attribute.set_value(platform::WideToUtf8(value).c_str());
}

StyleXmlDocument::Node StyleXmlDocument::FindDescendant(Node node, const wchar_t *name) {
    if (!node)
        return {};
    const std::string wanted = platform::WideToUtf8(name);
    return node.find_node([&](pugi::xml_node candidate) {
        return candidate.type() == pugi::node_element && wanted == candidate.name();
    });
}

std::wstring StyleXmlDocument::NodeName(Node node) {
    switch (node.type()) {
    case pugi::node_element:
    case pugi::node_pi:
        return platform::Utf8ToWide(node.name());
    case pugi::node_pcdata:
        return L"#text";
    case pugi::node_cdata:
        return L"#cdata-section";
    case pugi::node_comment:
        return L"#comment";
    default:
        return {};
    }
}

std::wstring StyleXmlDocument::TextContent(Node node) {
    std::string text;
    if (IsText(node))
        text = node.value();
    else
        AppendText(node, text);
    std::wstring wide = platform::Utf8ToWide(text);
    size_t begin = 0, end = wide.size();
    while (begin < end && IsBlank(wide[begin]))
        ++begin;
    while (end > begin && IsBlank(wide[end - 1]))
        --end;
    return wide.substr(begin, end - begin);
}
