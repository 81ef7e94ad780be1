#pragma once

#include <string>

#include <pugixml.hpp>

#include "platform/oleaut/OleAuto.h"

// A style document loaded for reading: from a text or from a local file
// (never a URL; no DTD or entity is resolved). Comments stay as nodes (a
// comment first in an element counts as its first child); text that is only
// whitespace is dropped. A document nested deeper than kMaxNestingDepth
// levels does not load: styles come from hosts, project files and served
// records, and no style needs more than a handful of levels.
class StyleXmlDocument {
public:
    using Node = pugi::xml_node;
    // Levels of elements; the document element is level 1.
    static constexpr int kMaxNestingDepth = 256;

    // Loads `text` as XML, or the local file it names when `isFile` is set.
    StyleXmlDocument(const std::wstring &text, bool isFile);
    StyleXmlDocument(const StyleXmlDocument &) = delete;
    StyleXmlDocument &operator=(const StyleXmlDocument &) = delete;

    bool IsLoaded() const { return m_loaded; }
    // The document node (parent of the document element).
    Node Root() const { return m_document; }
    Node DocumentElement() const { return m_document.document_element(); }

    // The attribute as a text variant; empty when the node or attribute is
    // missing.
    platform::_variant_t GetAttribute(Node node, const wchar_t *name) const;
    std::wstring GetAttributeString(Node node, const wchar_t *name) const;
    // Sets an attribute that exists; false otherwise.
    bool SetAttribute(Node node, const wchar_t *name, const std::wstring &value);

    // The first element named `name` among the descendants of `node`, in
    // document order (".//name"; from the document node that is "//name").
    static Node FindDescendant(Node node, const wchar_t *name);
    // The node's name as the DOM gives it: the element name, "#text",
    // "#comment", "#cdata-section".
    static std::wstring NodeName(Node node);
    // All descendant text, blanks at both ends removed.
    static std::wstring TextContent(Node node);
    static bool HasChildNodes(Node node) { return node && node.first_child(); }

private:
    pugi::xml_document m_document;
    bool m_loaded = false;
};
