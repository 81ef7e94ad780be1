/*
 * Tests the pieces a crash report is built from: formatting into a fixed buffer, reading memory
 * that may not be mapped, listing the loaded modules and turning Unix seconds into a calendar
 * date. Each piece is called directly in a healthy process, so no crash is raised here.
 */
#include "platform/crash/CrashHandler.h"

#include <gtest/gtest.h>

#include <deque>

#include <string>
#include <vector>

#include "platform/crash/SignalSafeFormat.h"

namespace {

// Builds the string from the returned count instead of looking for a terminator, so each
// comparison with an expected text checks that count as well.
std::u16string Format(const wchar_t *format, ...) {
    char16_t buffer[256];
    va_list args;
    va_start(args, format);
    const size_t n = platform::SignalSafeFormatV(buffer, 256, format, args);
    va_end(args);
    return std::u16string(buffer, n);
}

TEST(SignalSafeFormat, FormatsTheReportConversions) {
    struct Case {
        std::u16string actual;
        std::u16string expected;
    } cases[] = {
        {Format(L"%08x|%02x|%X", 0xABCu, 7u, 0xFFu), u"00000abc|07|FF"},
        {Format(L"%08llx", 0x7FFF12345678ull), u"7fff12345678"},
        {Format(L"0x%016llx", 0x1ull), u"0x0000000000000001"},
        {Format(L"%d|%5d|%-5d|%d", -12, 42, 42, 0), u"-12|   42|42   |0"},
        {Format(L"%-10lld|%llu", 123LL, 18446744073709551615ull),
         u"123       |18446744073709551615"},
        {Format(L"%s, %hs %S", L"wide \u4E2D", "utf8 \xE4\xB8\xAD", "x"),
         u"wide \u4E2D, utf8 \u4E2D x"},
        {Format(L"%hs %s", static_cast<const char *>(nullptr),
                static_cast<const wchar_t *>(nullptr)),
         u"(null) (null)"},
        {Format(L"%d%% %c", 50, L'Z'), u"50% Z"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected);

    // Six characters go into four units: the count stops at 4 and the text fills the whole buffer,
    // leaving no unit for a terminator. Hence the string below is built with an explicit length.
    char16_t small[4];
    EXPECT_EQ(platform::SignalSafeFormat(small, 4, L"%s", L"abcdef"), 4u);
    EXPECT_EQ(std::u16string(small, 4), u"abcd");
}

TEST(CrashHandler, SafeReadsNeverFault) {
    const uint64_t value = 0x1122334455667788ull;
    uint64_t copy = 0;
    EXPECT_TRUE(platform::ReadMemorySafely(reinterpret_cast<uint64_t>(&value), &copy, sizeof copy));
    EXPECT_EQ(copy, value);
    uint8_t byte;
    // Addresses 0 and 0x10 lie in the first page, which Linux normally leaves unmapped, so the
    // read has to answer false instead of faulting.
    EXPECT_FALSE(platform::ReadMemorySafely(0, &byte, 1));
    EXPECT_FALSE(platform::ReadMemorySafely(0x10, &byte, 1));
    int local = 0;
    // The end lies past the address asked about, and 0 stands for an address in no mapping.
    EXPECT_GT(platform::MappingEnd(reinterpret_cast<uint64_t>(&local)),
              reinterpret_cast<uint64_t>(&local));
    EXPECT_EQ(platform::MappingEnd(0x10), 0u);
}

// A module's path lives only as long as its visit: the copy keeps it.
struct CollectedModules {
    std::vector<platform::LoadedModule> modules;
    // A deque, because adding at its end leaves the existing strings where they are. The modules
    // point into them with c_str(), and a growing vector would move short strings along with their
    // characters.
    std::deque<std::string> paths;
};

void CollectModule(const platform::LoadedModule &module, void *context) {
    auto *collected = static_cast<CollectedModules *>(context);
    collected->paths.emplace_back(module.path);
    collected->modules.push_back(module);
    // Points the stored module at the kept string, since the copied pointer still leads to the
    // path that ends with the visit.
    collected->modules.back().path = collected->paths.back().c_str();
}

TEST(CrashHandler, EnumeratesTheProgramAndItsLibraries) {
    CollectedModules collected;
    platform::EnumerateLoadedModules(CollectModule, &collected);
    const std::vector<platform::LoadedModule> &modules = collected.modules;
    ASSERT_GE(modules.size(), 2u);
    // The program itself has to come first, ahead of its libraries.
    EXPECT_NE(std::string(modules[0].path).find("platform_tests"), std::string::npos);
    bool engine = false;
    for (const auto &module : modules) {
        EXPECT_GT(module.imageSize, 0u);
        if (std::string(module.path).find("libOrbelune.so") != std::string::npos) {
            engine = true;
            EXPECT_GT(module.buildIdSize, 0u);
        }
    }
    EXPECT_TRUE(engine);
}

TEST(CrashHandler, CivilDatesFromSecondsWithoutTimeZoneFiles) {
    // Nothing installed the handlers in this process, so the offset is UTC.
    struct Case {
        int64_t seconds;
        // The day of the week stands before the day, with Sunday as 0: {1970, 1, 4, 1} is
        // Thursday, 1 January. The row for -1 needs division that rounds down, giving day -1 and
        // second 86399, which is 23:59:59 on 31 December 1969.
        platform::SystemTime expected;
    } cases[] = {
        {0, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {1311325503, {2011, 7, 5, 22, 9, 5, 3, 0}},
        {951782400, {2000, 2, 2, 29, 0, 0, 0, 0}},
        {-1, {1969, 12, 3, 31, 23, 59, 59, 0}},
    };
    for (const Case &c : cases) {
        const platform::SystemTime t = platform::LocalTimeOfUnixSeconds(c.seconds);
        EXPECT_EQ(t.wYear, c.expected.wYear) << c.seconds;
        EXPECT_EQ(t.wMonth, c.expected.wMonth) << c.seconds;
        EXPECT_EQ(t.wDay, c.expected.wDay) << c.seconds;
        EXPECT_EQ(t.wDayOfWeek, c.expected.wDayOfWeek) << c.seconds;
        EXPECT_EQ(t.wHour, c.expected.wHour) << c.seconds;
        EXPECT_EQ(t.wMinute, c.expected.wMinute) << c.seconds;
        EXPECT_EQ(t.wSecond, c.expected.wSecond) << c.seconds;
    }
}

} // namespace
