#include "FeatureLayer/CStyleValue.h"
#include "FeatureLayer/StyleScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/text/Utf16.h"
#include "support/ReportLogCapture.h"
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
    EXPECT_EQ(Evaluate(L"(\"a\"):upper()"), L"A");
    Evaluate(L"1 _G.Field = nil");
    EXPECT_EQ(Evaluate(L"Field(\"X\")", {{L"X", _variant_t(L"x")}}), L"x");
    EXPECT_EQ(Evaluate(L"math.max(1, 2)"), L"2");
}

// What could reach past a run's own globals or the read-only libraries is
// not there at all: no metatables to change, no raw writes, no coroutines.
TEST(StyleScriptTest, TheSandboxHasNoMetatableRawWriteNorCoroutineFunctions) {
    for (const wchar_t *name : {L"setmetatable", L"getmetatable", L"rawset", L"coroutine"})
        EXPECT_EQ(Evaluate(std::wstring(L"type(") + name + L")"), L"nil")
            << platform::WideToUtf8(name);
    EXPECT_EQ(Evaluate(L"type(rawget)"), L"function") << "the reads stay";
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
    // The budget holds inside error handlers too.
    EXPECT_EQ(Evaluate(L"1 xpcall(function() while true do end end, function(e) while true do end end)"),
              L"");
    EXPECT_EQ(Evaluate(L"1 while true do xpcall(function() while true do end end, function(e) "
                       L"while true do end end) end"),
              L"");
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
        // A plain find runs in linear time whatever the pattern says.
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

// Library functions that loop in C, out of the instruction budget's reach,
// charge their steps to the running script, so a loop of calls ends as an
// endless loop does; a position far before a table is refused. Each script
// below would hold the thread for minutes otherwise.
TEST(StyleScriptTest, LoopsInsideTheLibraryCountAgainstTheBudget) {
    const wchar_t *scripts[] = {
        L"1 table.insert({}, -2^31 + 2, 1)",
        L"1 local t = {} for i = 1, 1e5 do t[i] = i end for i = 1, 1e5 do table.insert(t, 1, i) end",
        L"1 local t = {} for i = 1, 2e5 do t[i] = i end while true do table.remove(t, 1) end",
        L"1 local s = string.rep(\"a\", 2^22) while true do s:find(\"b\", 1, true) end",
    };
    for (const wchar_t *script : scripts)
        EXPECT_EQ(Evaluate(script), L"") << platform::WideToUtf8(script);
}

TEST(StyleScriptTest, TableInsertAndRemoveGiveLuasResults) {
    const struct {
        const wchar_t *script;
        const wchar_t *result;
    } cases[] = {
        {L"1 local t = {1, 2, 3} table.insert(t, 2, 9) __r = table.concat(t, \",\")", L"1,9,2,3"},
        {L"1 local t = {1, 2, 3} table.insert(t, 4, 9) __r = table.concat(t, \",\")", L"1,2,3,9"},
        {L"1 local t = {1, 2, 3} table.insert(t, 9) __r = table.concat(t, \",\")", L"1,2,3,9"},
        {L"1 local t = {1, 2, 3} __r = table.remove(t, 1) .. table.concat(t, \",\")", L"12,3"},
        {L"1 local t = {1, 2, 3} __r = table.remove(t) .. table.concat(t, \",\")", L"31,2"},
        {L"select(\"#\", table.remove({}))", L"0"},
        {L"select(\"#\", table.remove({1}, 5))", L"0"},
        {L"tostring(pcall(table.insert, {}, 5, 1))", L"false"},
        {L"tostring(pcall(table.insert, {}, 1, 2, 3))", L"false"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.script));
        EXPECT_EQ(Evaluate(c.script), c.result);
    }
}

TEST(StyleScriptTest, ErrorHandlersGetTheErrorAndGiveTheResult) {
    const struct {
        const wchar_t *script;
        const wchar_t *result;
    } cases[] = {
        {L"select(2, xpcall(function() error(\"x\", 0) end, function(e) return e .. \"!\" end))",
         L"x!"},
        {L"select(\"#\", xpcall(function() return 1, 2 end, error))", L"3"},
        {L"select(3, xpcall(function() return 1, 2 end, error))", L"2"},
        {L"select(2, xpcall(function() error(\"x\") end, function(e) error(\"y\") end))",
         L"error in error handling"},
        {L"tostring(xpcall(function() error(\"x\") end, function(e) return e end))", L"false"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.script));
        EXPECT_EQ(Evaluate(c.script), c.result);
    }
}

// string.find's plain search gives Lua's results: the same start rules,
// patterns without special characters searched plainly too.
TEST(StyleScriptTest, PlainFindGivesLuasResults) {
    const struct {
        const wchar_t *script;
        const wchar_t *result;
    } cases[] = {
        {L"(string.find(\"abc\", \"\", 10, true))", L"4"},
        {L"(string.find(\"abc\", \"\"))", L"1"},
        {L"select(2, string.find(\"abc\", \"\", 2, true))", L"1"},
        {L"(string.find(\"abc\", \"b\", -1, true))", L""},
        {L"(string.find(\"abc\", \"b\", -2, true))", L"2"},
        {L"(string.find(\"abc\", \"b\", -10, true))", L"2"},
        {L"(string.find(\"abc\", \"c\", 0, true))", L"3"},
        {L"(string.find(\"abc\", \"abcd\", 1, true))", L""},
        {L"(string.find(\"a.b\", \".\", 1, true))", L"2"},
        {L"(string.find(\"a.b\", \".\"))", L"1"},
        {L"(string.find(\"abab\", \"ab\", 2, true))", L"3"},
        {L"select(2, string.find(\"aaab\", \"aab\", 1, true))", L"4"},
        {L"(string.find(\"abcabd\", \"abd\"))", L"4"},
        {L"(string.find(\"xa\\0.\", \"a\\0.\"))", L"2"},
        {L"(string.find(string.rep(\"ab\", 200) .. \"c\", string.rep(\"ab\", 150) .. \"c\", 1, true))",
         L"101"},
        {L"(string.find(string.rep(\"ab\", 200), string.rep(\"ab\", 150) .. \"c\", 1, true))", L""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.script));
        EXPECT_EQ(Evaluate(c.script), c.result);
    }
}

// A plain search that compares the whole pattern at every start would take
// some twenty seconds for each call below (half a megabyte of starts, each
// comparing half a megabyte), so the loop would hold the thread for half an
// hour; searched in linear time it ends at once.
TEST(StyleScriptTest, PlainFindOfALongPatternEnds) {
    EXPECT_EQ(Evaluate(L"1 local s = string.rep(\"a\", 2^20) local p = string.rep(\"a\", 2^19) .. \"b\" "
                       L"local found = 0 for i = 1, 100 do if s:find(p, 1, true) then found = found + 1 end "
                       L"end __r = found"),
              L"0");
}

// Every thread has its sandbox: a new thread starts from a fresh one.
template <typename Body>
void OnFreshSandbox(Body body) {
    std::thread worker(body);
    worker.join();
}

// Compiled scripts are kept between evaluations, but neither the room they
// take nor the garbage earlier scripts left changes what a later script
// gives: each gives what it gives on a fresh sandbox.
TEST(StyleScriptTest, ResultsDoNotDependOnEarlierScripts) {
    OnFreshSandbox([] {
        // Four hundred distinct scripts of 40 KB: together far more than the
        // memory cap once compiled.
        const std::wstring filler(40000, L'x');
        int wrong = 0;
        for (int i = 0; i < 400; ++i)
            if (Evaluate(L"#\"" + filler + L"\" + " + std::to_wstring(i)) != std::to_wstring(40000 + i))
                ++wrong;
        EXPECT_EQ(wrong, 0);
        // Scripts that need most of the cap, one after the other, each
        // leaving its garbage behind.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Evaluate(L"#string.rep(\"ab\", 2^21)"), L"4194304");
    });
}

// A failing script is logged once, with its reason, however many features
// evaluate it; scripts that give no text without failing log nothing.
TEST(StyleScriptTest, AFailingScriptLogsOneWarningWithItsReason) {
    test::ReportLogCapture log;
    ASSERT_TRUE(log.IsOpen());
    // The log remembers the scripts it has reported for the whole process:
    // texts of this run only.
    static int run = 0;
    const std::wstring mark = L" --run " + std::to_wstring(++run) + L"\n";
    const struct {
        std::wstring script;
        const wchar_t *reason;
    } cases[] = {
        {L"1" + mark + L"while true do end", L"(instruction budget exhausted)"},
        {L"#string.rep(\"0123456789abcdef\", 2^20)" + mark, L"(out of memory)"},
        {L"1" + mark + L"error(\"broken on purpose\")", L": broken on purpose)"},
        {L"1 +" + mark, L"(does not compile: "},
    };
    for (const auto &c : cases)
        for (int32_t feature = 0; feature < 3; ++feature)
            EXPECT_EQ(Evaluate(c.script, {{L"ID", _variant_t(feature)}}), L"");
    for (const auto &c : cases)
        EXPECT_EQ(log.Count(c.reason), 1u) << platform::WideToUtf8(c.reason);
    EXPECT_EQ(log.Count(L"WARN"), 4u);
    EXPECT_EQ(log.Count(L"Style script fails"), 4u);
    // One line a record: the script's line breaks are shown as blanks.
    EXPECT_EQ(log.Count(L"\n"), 4u);

    EXPECT_EQ(Evaluate(L"1 < 2" + mark), L"");
    EXPECT_EQ(Evaluate(L"{}" + mark), L"");
    EXPECT_EQ(Evaluate(L"  "), L"");
    EXPECT_EQ(Evaluate(L"\"fine\"" + mark), L"fine");
    EXPECT_EQ(log.Count(L"Style script fails"), 4u);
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
