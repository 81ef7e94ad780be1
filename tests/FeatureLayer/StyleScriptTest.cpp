#include "FeatureLayer/CStyleValue.h"
#include "FeatureLayer/StyleScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/text/Utf16.h"
#include "support/TempFolder.h"

using test::TempFolder;

using platform::_variant_t;

namespace {

std::wstring Evaluate(const std::wstring &script, StyleAttributeMap attributes = {}) {
    CStyleValue value(script);
    value.m_pfnEvaluate = &EvaluateStyleScript;
    const _variant_t result = value.GetValue(attributes);
    EXPECT_EQ(result.vt(), platform::VT_BSTR);
    return result.Text();
}

TEST(StyleScriptTest, ResultsOfScripts) {
    const StyleAttributeMap feature{{L"HEIGHT", _variant_t(int32_t(15))},
                                    {L"NAME", _variant_t(L"Côte d'Ivoire")},
                                    {L"RATIO", _variant_t(2.5)}};
    struct Case {
        const wchar_t *script;
        const wchar_t *expected;
    };
    const Case cases[] = {
        {L"Field(\"HEIGHT\")*2", L"30"},
        {L"Field(\"RATIO\")/2", L"1.25"},
        {L"Field(\"NAME\")", L"Côte d'Ivoire"},
        {L"string.upper(Field(\"NAME\"))", L"CôTE D'IVOIRE"},
        {L"Field(\"MISSING\") == nil and \"nil\" or \"value\"", L"nil"},
        {L"\"abc\"", L"abc"},
        {L"1<2", L""},
        {L"", L""},
        {L"1 +", L""},
        {L"error(\"x\")", L""},
        {L"{}", L""},
        {L"math.floor(7.9)", L"7"},
        {L"1/3", L"0.33333333333333"},
        {L"1 local y = 2 __r = y * 3", L"6"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Evaluate(c.script, feature), c.expected)
            << platform::WideToUtf8(c.script);
}

TEST(StyleScriptTest, NothingLastsIntoTheNextEvaluation) {
    EXPECT_EQ(Evaluate(L"1 leaked = 5"), L"1");
    EXPECT_EQ(Evaluate(L"leaked == nil and \"gone\" or \"kept\""), L"gone");
    Evaluate(L"1 string.upper = nil");
    EXPECT_EQ(Evaluate(L"string.upper(\"a\")"), L"A");
    Evaluate(L"1 rawset(string, \"upper\", nil)");
    EXPECT_EQ(Evaluate(L"(\"a\"):upper()"), L"A");
    Evaluate(L"1 local m = getmetatable(\"\") if type(m) == \"table\" then m.__index = nil end");
    EXPECT_EQ(Evaluate(L"(\"b\"):upper()"), L"B");
    Evaluate(L"1 _G.Field = nil");
    EXPECT_EQ(Evaluate(L"Field(\"X\")", {{L"X", _variant_t(L"x")}}), L"x");
    Evaluate(L"1 setmetatable(_G, nil)");
    EXPECT_EQ(Evaluate(L"math.max(1, 2)"), L"2");
}

TEST(StyleScriptTest, ScriptsReachNoFilesNorTheSystem) {
    TempFolder folder;
    const std::string marker = (folder / "touched").string();
    const std::wstring path(marker.begin(), marker.end());
    const std::wstring scripts[] = {
        L"os.execute(\"touch " + path + L"\")",
        L"io.open(\"" + path + L"\", \"w\")",
        L"require(\"os\")",
        L"loadstring(\"return 1\")()",
        L"dofile(\"" + path + L"\")",
        L"loadfile(\"" + path + L"\")",
        L"load(function() return nil end)",
        L"getfenv(1)",
        L"debug.getinfo(1)",
        L"package.loaded",
        L"collectgarbage(\"count\")",
        L"newproxy(true)",
        L"coroutine.create(print)",
        L"print(\"x\")",
    };
    for (const std::wstring &script : scripts)
        EXPECT_EQ(Evaluate(script), L"") << platform::WideToUtf8(script);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(StyleScriptTest, EndlessLoopsAndHugeStringsEndWithTheEmptyText) {
    EXPECT_EQ(Evaluate(L"1 while true do end"), L"");
    EXPECT_EQ(Evaluate(L"1 while true do pcall(function() while true do end end) end"), L"");
    EXPECT_EQ(Evaluate(L"string.rep(\"x\", 2^30)"), L"");
    EXPECT_EQ(Evaluate(L"(\"x\"):rep(2^30)"), L"");
    EXPECT_EQ(Evaluate(L"#string.rep(\"\", 2^40)"), L"0");
    EXPECT_EQ(Evaluate(L"1 local t = {} for i = 1, 1e7 do t[i] = i .. \"abc\" end"), L"");
    EXPECT_EQ(Evaluate(L"1 local function f() return 1 + f() end f()"), L"");
    // The sandbox keeps working afterwards.
    EXPECT_EQ(Evaluate(L"#string.rep(\"ab\", 1000)"), L"2000");
}

// Pattern matching backtracks inside the library, where the instruction
// budget cannot stop it: nested repetitions over a long subject would run
// for hours. Such calls fail at once; the patterns styles use still match.
TEST(StyleScriptTest, CostlyPatternsFailAndCommonOnesMatch) {
    const struct {
        const wchar_t *script;
        const wchar_t *result;
    } cases[] = {
        {L"(string.find(string.rep(\"a\", 5000), string.rep(\"a-\", 8) .. \"b\"))", L""},
        {L"(string.rep(\"a\", 5000)):match(string.rep(\"a*\", 6) .. \"b\")", L""},
        {L"select(2, string.gsub(string.rep(\"a\", 3000), \"a-a-a-b\", \"\"))", L""},
        {L"1 for w in string.gmatch(string.rep(\"a\", 3000), \"%ba-a-b\") do end", L""},
        // No repetition at all, yet every start compares the whole pattern:
        // a long literal pattern over a long subject.
        {L"(string.find(string.rep(\"a\", 600000), string.rep(\"a\", 1000) .. \"b\"))", L""},
        // Past the length caps, whatever the pattern.
        {L"(string.find(\"a\", string.rep(\"a\", 1025)))", L""},
        {L"(string.find(string.rep(\"a\", 2^20 + 1), \"b\"))", L""},
        {L"(string.find(string.rep(\"a\", 2^20) .. \"b\", \"b\", 1, true))", L"1048577"},
        {L"(string.find(\"xab\", string.rep(\"[ab]\", 2)))", L"2"},
        // A plain find is linear whatever the pattern says.
        {L"(string.find(string.rep(\"a\", 5000) .. \"a-a-b\", \"a-a-b\", 1, true))", L"5001"},
        {L"(string.gsub(\"Main  Street 12\", \"%s+\", \" \"))", L"Main Street 12"},
        {L"string.match(\"Road 66\", \"%d+\")", L"66"},
        {L"(string.gsub(string.rep(\"x \", 2000), \"%s+\", \"\")):len()", L"2000"},
        {L"(\"[a-]\"):find(\"[%-]\")", L"3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.script));
        EXPECT_EQ(Evaluate(c.script), c.result);
    }
}

TEST(StyleScriptTest, EachThreadHasItsOwnSandbox) {
    std::wstring onThread;
    std::thread worker([&] {
        onThread = Evaluate(L"Field(\"H\")+1", {{L"H", _variant_t(int32_t(41))}});
    });
    worker.join();
    EXPECT_EQ(onThread, L"42");
}

} // namespace
