/*
 * Checks the text written by a document that is built node by node, and what the same calls do
 * when Init was not called. In the first case elements and text come out in the order they were
 * added; in the second the calls report on stderr and hand back empty results.
 */
#include "FeatureLayer/XMLDom.h"

#include <gtest/gtest.h>

namespace {

TEST(XMLDomTest, WritesTheDocumentInOrder) {
    XMLDom dom;
    ASSERT_EQ(dom.Init(), 0);
    // An empty parent node makes the element the root of the document.
    XMLDom::Node fields = dom.CreateElement({}, L"Fields");
    dom.AppendText(L"\n\t", fields);
    XMLDom::Node field = dom.CreateElement(fields, L"Field");
    EXPECT_EQ(dom.SetAttribute(field, L"name", std::wstring(L"a\"<b")), field);
    dom.SetAttribute(field, L"type", int32_t(0));
    dom.SetAttribute(field, L"max", 2.5);
    std::wstring xml;
    dom.GetXML(xml);
    EXPECT_EQ(xml, L"<?xml version='1.0' encoding='UTF-8'?>\r\n<Fields>\n\t<Field "
                   L"name=\"a&quot;&lt;b\" type=\"0\" max=\"2.5\"/></Fields>");
}

TEST(XMLDomTest, StepsWithoutADocumentReportAndGiveUp) {
    XMLDom dom;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dom.CreateElement({}, L"Fields"));
    EXPECT_FALSE(dom.SetAttribute(XMLDom::Node(), L"name", int32_t(1)));
    // Filled beforehand, so that the check below proves a failing GetXML clears the string.
    std::wstring xml = L"old";
    dom.GetXML(xml);
    const std::string reports = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(xml.empty());
    EXPECT_NE(reports.find(".\\FeatureLayer\\XMLDom:226  HRCALL Failed: \n  0x80004005 = "
                           "m_pXMLDom->createElement(bstr,&pe)\n"),
              std::string::npos)
        << reports;
    EXPECT_NE(reports.find(":436  HRCALL Failed"), std::string::npos);
}

} // namespace
