#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

// A small writer of XML documents (the field statistics document): elements,
// text nodes and typed attributes appended in order, then the whole text.
// Each failing step writes one report to stderr and gives up as its result
// says; the document is still produced from what was made.
class XMLDom {
public:
    using Node = pugi::xml_node;
    static constexpr int32_t kFailed = int32_t(0x80004005u); // E_FAIL

    XMLDom();
    virtual ~XMLDom();
    XMLDom(const XMLDom &) = delete;
    XMLDom &operator=(const XMLDom &) = delete;

    // Creates the document with its processing instruction
    // <?xml version='1.0' encoding='UTF-8'?>; 0 or kFailed.
    int32_t Init();
    // A new empty document; null when none can be made.
    std::unique_ptr<pugi::xml_document> CreateDocument();
    // Appends a new element to `parent` (to the document when `parent` is
    // empty); an empty node on failure.
    Node CreateElement(Node parent, const std::wstring &name);
    void AppendChild(Node child, Node parent);
    void AppendText(const std::wstring &text, Node node);
    // Sets the attribute; the element, or an empty node when there is no
    // document or no element.
    Node SetAttribute(Node element, const std::wstring &name, const std::wstring &value);
    Node SetAttribute(Node element, const std::wstring &name, int32_t value);
    Node SetAttribute(Node element, const std::wstring &name, double value);
    // The document's text: the processing instruction, CR LF, the root.
    void GetXML(std::wstring &out) const;

    pugi::xml_document *Document() const { return m_pXMLDom.get(); }

private:
    std::unique_ptr<pugi::xml_document> m_pXMLDom;
    // Every element made, in order (the document owns them).
    std::vector<Node> m_elements;
};
