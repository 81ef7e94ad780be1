/*
 * Checks conversions between code page bytes, UTF-8, UTF-16 and wide strings, and printf-style
 * formatting with the Windows meanings. The ANSI code page is state shared by the tests: they
 * expect 936, and the test that changes it must put the default back. The buffer formatters take a
 * va_list, so small variadic helpers wrap them for the tests.
 */
#include <gtest/gtest.h>

#include "platform/text/CodePage.h"
#include "platform/text/Utf16.h"
#include "platform/text/WideFormat.h"

namespace {

const std::string kGbkSample = "\xD6\xD0\xCE\xC4 abc"; // "中文 abc"
const std::wstring kWideSample = L"\u4E2D\u6587 abc";

TEST(CodePage, DefaultsToGbkAndRoundTripsAnsiThroughUtf16) {
    EXPECT_EQ(platform::GetACP(), 936u);
    EXPECT_EQ(platform::GetOEMCP(), 936u);
    std::u16string units;
    ASSERT_TRUE(platform::MultiByteToUtf16(platform::CP_ACP, kGbkSample, units));
    EXPECT_EQ(units, u"\u4E2D\u6587 abc");
    std::string back;
    ASSERT_TRUE(platform::Utf16ToMultiByte(platform::CP_ACP, units, back));
    EXPECT_EQ(back, kGbkSample);
    std::wstring wide;
    // The OEM code page is 936 as well, so the same bytes give the same text.
    ASSERT_TRUE(platform::MultiByteToWide(platform::CP_OEMCP, kGbkSample, wide));
    EXPECT_EQ(wide, kWideSample);
    ASSERT_TRUE(platform::WideToMultiByte(platform::CP_UTF8, wide, back));
    EXPECT_EQ(back, "\xE4\xB8\xAD\xE6\x96\x87 abc");
}

TEST(CodePage, RefusesInvalidBytesAndUnknownCodePages) {
    // Starts out filled to show that a failed conversion empties its output.
    std::wstring wide = L"stale";
    EXPECT_FALSE(platform::MultiByteToWide(platform::CP_ACP, "\xD6", wide)); // cut lead byte
    EXPECT_TRUE(wide.empty());
    std::string narrow;
    // Code page 1252 has no such character, and the call fails instead of putting in a substitute.
    EXPECT_FALSE(platform::WideToMultiByte(1252, L"\u4E2D", narrow));
    EXPECT_FALSE(platform::SetAnsiCodePage(123456));
    // A refused code page leaves the current one in force.
    EXPECT_EQ(platform::GetACP(), 936u);
}

TEST(CodePage, AnsiCodePageCanBeChanged) {
    ASSERT_TRUE(platform::SetAnsiCodePage(1252));
    EXPECT_EQ(platform::AnsiToWideString("\xE9"), L"\u00E9");
    // Without this step, later tests in the same process would read GBK bytes as 1252.
    ASSERT_TRUE(platform::SetAnsiCodePage(platform::kDefaultAnsiCodePage));
    EXPECT_EQ(platform::AnsiToWideString("\xD6\xD0"), L"\u4E2D");
}

TEST(Utf16, ConvertsSurrogatesAndUtf8) {
    const std::wstring wide = L"a\U0001F600\u00E9";
    const std::u16string units = platform::WideToUtf16(wide);
    EXPECT_EQ(units, u"a\U0001F600\u00E9");
    // The emoji lies beyond U+FFFF and takes a surrogate pair: 1 + 2 + 1 units.
    EXPECT_EQ(units.size(), 4u);
    EXPECT_EQ(platform::Utf16ToWide(units), wide);
    EXPECT_EQ(platform::Utf8ToWide(platform::WideToUtf8(wide)), wide);
    // A lone surrogate or a cut UTF-8 sequence becomes U+FFFD here, where the code page calls
    // above fail.
    EXPECT_EQ(platform::Utf16ToWide(u"\xD800x"), L"\uFFFDx");
    EXPECT_EQ(platform::Utf8ToWide("\xC3"), L"\uFFFD");
    const std::string bytes = platform::EncodeUtf16Le(std::wstring(L"A\u4E2D"));
    // The low byte comes first, so the A is followed by a NUL and the length 4 has to be given.
    EXPECT_EQ(bytes, std::string("A\0\x2D\x4E", 4));
    EXPECT_EQ(platform::DecodeUtf16Le(bytes.data(), bytes.size()), L"A\u4E2D");
}

TEST(WideFormat, ReadsConversionsTheWindowsWay) {
    // In a wide format %s and %c take wide arguments, while %S, %C and the h forms take narrow
    // ones, read in the ANSI code page. A star takes the width from the arguments: 4 and 7 print
    // as "   7". The value 2.25 is an exact tie and rounds to the even digit, 2.2.
    struct Case {
        std::wstring actual;
        std::wstring expected;
    } cases[] = {
        {platform::FormatWide(L"%s|%-5s|%5s", L"wide", L"ab", L"cd"), L"wide|ab   |   cd"},
        {platform::FormatWide(L"%S|%hs|%ls", "narrow", "\xD6\xD0", L"w"), L"narrow|\u4E2D|w"},
        {platform::FormatWide(L"%c%C%hc", L'\u4E2D', 'b', 'c'), L"\u4E2Dbc"},
        {platform::FormatWide(L"%d-%02d-%02d %02d,%d", 2011, 7, 22, 9, 7), L"2011-07-22 09,7"},
        {platform::FormatWide(L"%08x %X %u %i", 0xABCu, 255, 4000000000u, -3),
         L"00000abc FF 4000000000 -3"},
        {platform::FormatWide(L"%I64d %lld %ld %zu", 1LL << 40, -(1LL << 40), -5L, size_t{9}),
         L"1099511627776 -1099511627776 -5 9"},
        {platform::FormatWide(L"%.2f %5.1f %%", 3.14159, 2.25), L"3.14   2.2 %"},
        {platform::FormatWide(L"%*d|%-*d|%.3s", 4, 7, 3, 8, L"abcdef"), L"   7|8  |abc"},
        {platform::FormatWide(L"%s %S", static_cast<const wchar_t *>(nullptr),
                              static_cast<const char *>(nullptr)),
         L"(null) (null)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

// Passes on the formatter's result: the number of characters written, or -1 if the text was cut.
int FormatInto(wchar_t *buffer, size_t capacity, const wchar_t *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = platform::FormatWideToBuffer(buffer, capacity, format, args);
    va_end(args);
    return n;
}

TEST(WideFormat, BufferedFormattingCutsInsteadOfOverflowing) {
    wchar_t buffer[8];
    wchar_t guard = L'#';
    EXPECT_EQ(FormatInto(buffer, 8, L"%s", L"0123456789"), -1);
    // The capacity includes the terminator, so 8 leaves room for seven characters.
    EXPECT_EQ(std::wstring(buffer), L"0123456");
    EXPECT_EQ(guard, L'#');
    EXPECT_EQ(FormatInto(buffer, 8, L"%d", 42), 2);
    EXPECT_EQ(std::wstring(buffer), L"42");
}

// Expected texts have to fit the 128-byte buffer, terminator included.
std::string FormatNarrow(const char *format, ...) {
    char buffer[128];
    va_list args;
    va_start(args, format);
    platform::FormatNarrowToBuffer(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

TEST(WideFormat, NarrowFormattingReadsTheWindowsIntegerSizes) {
    struct Case {
        std::string actual;
        std::string expected;
    } cases[] = {
        {FormatNarrow("id: %I64x, scene: %I64x", 0x2aULL, 7ULL), "id: 2a, scene: 7"},
        {FormatNarrow("%I64d|%-6I64u|%08I64X", -(1LL << 40), 5ULL, 0xABCULL),
         "-1099511627776|5     |00000ABC"},
        {FormatNarrow("%I32d %Iu %d%%", -3, size_t{9}, 4), "-3 9 4%"},
        {FormatNarrow("%s %.2f %c", "text", 1.5, 'x'), "text 1.50 x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

} // namespace
