/*
 * Checks INI reading and writing down to the bytes on disk. Each test fills one test.ini in its
 * own temporary folder, with raw bytes or through profile writes, then reads values back or
 * compares the whole file. gtest builds a new fixture for each test, so no content carries over
 * between tests, while the steps inside a test build on the file the earlier ones left.
 */
#include "platform/profile/PrivateProfile.h"

#include <gtest/gtest.h>


#include "support/TempFolder.h"

namespace {

class PrivateProfileTest : public ::testing::Test {
protected:
    std::wstring File() const { return (m_folder / "test.ini").wstring(); }
    // The bytes go in as given, so each test picks its own line endings, BOM and encoding.
    void WriteRaw(const std::string &bytes) { test::WriteFileBytes(m_folder / "test.ini", bytes); }
    test::TempFolder m_folder;
};

TEST_F(PrivateProfileTest, ReadsWithWindowsRules) {
    WriteRaw("; comment\r\n"
             "[First]\r\n"
             "  Level = 3  \r\n"
             "Quoted=\"  spaced  \"\r\n"
             "Hex=0x1F\r\n"
             "Negative=-1\r\n"
             "Text=abc\r\n"
             "Empty=\r\n"
             "\r\n"
             "[ second ]\n"
             "level=9\n");
    using platform::GetPrivateProfileInt;
    using platform::GetPrivateProfileString;
    // Names match without regard to case, and blanks around key and value are dropped: "  Level =
    // 3  " reads as 3.
    EXPECT_EQ(GetPrivateProfileInt(L"first", L"LEVEL", 2, File()), 3);
    // Blanks inside the brackets are dropped too, and lines ending in a bare \n are accepted.
    EXPECT_EQ(GetPrivateProfileInt(L"SECOND", L"Level", 2, File()), 9);
    // The quotes go, but the blanks they enclose stay.
    EXPECT_EQ(GetPrivateProfileString(L"First", L"Quoted", L"", File()), L"  spaced  ");
    EXPECT_EQ(GetPrivateProfileInt(L"First", L"Hex", 0, File()), 31);
    EXPECT_EQ(GetPrivateProfileInt(L"First", L"Negative", 2, File()), -1);
    // Text that is no number reads as 0, not as the default; an empty value or a missing key does
    // give the default.
    EXPECT_EQ(GetPrivateProfileInt(L"First", L"Text", 2, File()), 0);
    EXPECT_EQ(GetPrivateProfileInt(L"First", L"Empty", 2, File()), 2);
    EXPECT_EQ(GetPrivateProfileInt(L"First", L"Missing", 7, File()), 7);
    EXPECT_EQ(GetPrivateProfileString(L"Nowhere", L"Level", L"dflt", File()), L"dflt");
    EXPECT_EQ(GetPrivateProfileInt(L"First", L"Level", 5, (m_folder / "absent.ini").wstring()), 5);
}

TEST_F(PrivateProfileTest, WritesCreateReplaceAndDelete) {
    using platform::GetPrivateProfileString;
    using platform::WritePrivateProfileString;
    ASSERT_TRUE(WritePrivateProfileString(L"Pellucor", L"Report", L"2", File()));
    EXPECT_EQ(test::ReadFileBytes(m_folder / "test.ini"), "[Pellucor]\r\nReport=2\r\n");

    // A section matched in another case is reused and keeps its header. A replaced key keeps its
    // place but takes the new spelling, so Report=2 becomes report=0, still ahead of Perf.
    ASSERT_TRUE(WritePrivateProfileString(L"pellucor", L"Perf", L"1", File()));
    ASSERT_TRUE(WritePrivateProfileString(L"PELLUCOR", L"report", L"0", File()));
    ASSERT_TRUE(WritePrivateProfileString(L"Other", L"k", L"v", File()));
    EXPECT_EQ(test::ReadFileBytes(m_folder / "test.ini"),
              "[Pellucor]\r\nreport=0\r\nPerf=1\r\n[Other]\r\nk=v\r\n");

    // A null value deletes the key; a null key, as below, deletes the whole section with its
    // header.
    ASSERT_TRUE(WritePrivateProfileString(L"Pellucor", L"Perf", nullptr, File()));
    EXPECT_EQ(GetPrivateProfileString(L"Pellucor", L"Perf", L"gone", File()), L"gone");
    ASSERT_TRUE(WritePrivateProfileString(L"Other", nullptr, nullptr, File()));
    EXPECT_EQ(test::ReadFileBytes(m_folder / "test.ini"), "[Pellucor]\r\nreport=0\r\n");
}

TEST_F(PrivateProfileTest, KeepsUtf16FilesInUtf16AndAnsiInTheCodePage) {
    // UTF-16LE with BOM: "[S]\r\nk=\u4E2D\r\n"
    const std::string utf16("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\x2D\x4E\r\0\n\0", 22);
    // The length is explicit because the text holds NUL bytes: 2 bytes of BOM and 10 units of 2
    // bytes make 22.
    WriteRaw(utf16);
    EXPECT_EQ(platform::GetPrivateProfileString(L"S", L"k", L"", File()), L"\u4E2D");
    ASSERT_TRUE(platform::WritePrivateProfileString(L"S", L"j", L"1", File()));
    const std::string after = test::ReadFileBytes(m_folder / "test.ini");
    EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(platform::GetPrivateProfileString(L"S", L"j", L"", File()), L"1");

    WriteRaw("[S]\r\nk=\xD6\xD0\r\n"); // GBK
    // Without a BOM the bytes are read in the ANSI code page, where D6 D0 is U+4E2D.
    EXPECT_EQ(platform::GetPrivateProfileString(L"S", L"k", L"", File()), L"\u4E2D");
}

} // namespace
