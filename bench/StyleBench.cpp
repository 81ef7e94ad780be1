// Style values evaluated per feature, as a block build evaluates them.
//   build/bench/orbelune_bench --benchmark_filter=Style
// The script figure is compared with a plain C++ function doing the same work
// on the same attribute map (look the field up, its text back to a number,
// times 2, written with "%.14g" as Lua writes numbers), and with the way of a
// fresh Lua state with every library per value.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include <lua5.1/lua.hpp>

#include "FeatureLayer/CStyleValue.h"
#include "FeatureLayer/StyleScript.h"
#include "platform/text/Utf16.h"

using platform::_variant_t;

namespace {

// Times one evaluation of a style value against a feature's attribute map: a script, a constant
// and a classification, with two baselines for the script. Each benchmark builds its own copy of
// this four-attribute map before its loop, and each iteration produces one value, so items per
// second means values per second. The script run and its two baselines compare the result with 30
// inside the loop, so all three figures carry that cost alike. The constant and classification
// runs check once after the loop instead.
StyleAttributeMap Feature() {
    return {{L"ID", _variant_t(int32_t(7))},
            {L"HEIGHT", _variant_t(int32_t(15))},
            {L"NAME", _variant_t(L"tower")},
            {L"RATIO", _variant_t(2.5)}};
}

void StyleScriptValue(benchmark::State &state) {
    CStyleValue value(std::wstring(L"Field(\"HEIGHT\")*2"));
    value.m_pfnEvaluate = &EvaluateStyleScript;
    StyleAttributeMap feature = Feature();
    for (auto _ : state) {
        const _variant_t result = value.GetValue(feature);
        // HEIGHT is 15, and the doubled number is compared as text, so it must be written "30" and
        // not "30.0".
        if (result.Text() != L"30") {
            state.SkipWithError("the script did not give 30");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StyleScriptValue);

// The same work without Lua.
std::wstring HeightTimesTwo(StyleAttributeMap &feature) {
    const auto found = feature.find(L"HEIGHT");
    // An absent field gives an empty string, which the caller's comparison with 30 reports as a
    // failure.
    if (found == feature.end())
        return {};
    const std::string text = platform::WideToUtf8(found->second.ToText());
    const double number = std::strtod(text.c_str(), nullptr);
    // "%.14g" needs at most 21 characters (sign, 14 digits, point, four- or five-character
    // exponent), so 32 leaves room for the terminator.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.14g", number * 2);
    return platform::Utf8ToWide(buffer);
}

void StylePlainCppPeer(benchmark::State &state) {
    StyleAttributeMap feature = Feature();
    for (auto _ : state) {
        const _variant_t result(HeightTimesTwo(feature));
        if (result.Text() != L"30") {
            state.SkipWithError("the peer did not give 30");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StylePlainCppPeer);

// A lua_CFunction receives only the state, so the map reaches FreshField through this pointer,
// which must be set before the script runs.
StyleAttributeMap *g_freshFeature = nullptr;

int FreshField(lua_State *L) {
    const auto found = g_freshFeature->find(platform::Utf8ToWide(lua_tostring(L, 1)));
    // Returning 0 results makes Field yield nil; multiplying nil then raises an error, lua_pcall
    // fails and the result stays empty.
    if (found == g_freshFeature->end())
        return 0;
    // The number goes over as text, "15", which Lua's arithmetic converts back; lua_pushstring
    // copies it, so the temporary may die here.
    lua_pushstring(L, platform::WideToUtf8(found->second.ToText()).c_str());
    return 1;
}

// A new state with all libraries for every value.
void StyleScriptFreshStatePerValue(benchmark::State &state) {
    StyleAttributeMap feature = Feature();
    g_freshFeature = &feature;
    for (auto _ : state) {
        lua_State *L = luaL_newstate();
        luaL_openlibs(L);
        lua_pushcfunction(L, FreshField);
        lua_setglobal(L, "Field");
        std::wstring result;
        // The call asks for no results, so the chunk leaves its value in the global __r, read back
        // next.
        if (luaL_loadstring(L, "__r=Field(\"HEIGHT\")*2") == 0 && lua_pcall(L, 0, 0, 0) == 0) {
            lua_getglobal(L, "__r");
            if (const char *text = lua_tostring(L, -1))
                result = platform::Utf8ToWide(text);
        }
        // Closing comes after the conversion to a wide string, because the text from lua_tostring
        // belongs to the state.
        lua_close(L);
        if (result != L"30") {
            state.SkipWithError("the script did not give 30");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StyleScriptFreshStatePerValue);

void StyleConstantValue(benchmark::State &state) {
    CStyleValue value(_variant_t(L"ff00ff00"));
    StyleAttributeMap feature = Feature();
    for (auto _ : state) {
        const _variant_t result = value.GetValue(feature);
        benchmark::DoNotOptimize(result);
    }
    if (value.GetValue(feature).Text() != L"ff00ff00")
        state.SkipWithError("wrong constant");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StyleConstantValue);

void StyleClassificationValue(benchmark::State &state) {
    auto *classification = new CStyleClassification;
    classification->m_strLookupField = L"HEIGHT";
    // HEIGHT 15 falls in the 10 to 20 range and also equals the exact entry "15"; the check after
    // the loop expects the range's ff00ff00, so ranges must win over exact entries.
    classification->AddRange(0, 10, _variant_t(L"ff0000ff"), CStyleClassification::EqualityAll);
    classification->AddRange(10, 20, _variant_t(L"ff00ff00"), CStyleClassification::EqualityLower);
    classification->AddExact(_variant_t(L"15"), _variant_t(L"ffffffff"));
    classification->m_vtOther = _variant_t(L"80808080");
    CStyleValue value(classification);
    StyleAttributeMap feature = Feature();
    for (auto _ : state) {
        const _variant_t result = value.GetValue(feature);
        benchmark::DoNotOptimize(result);
    }
    if (value.GetValue(feature).Text() != L"ff00ff00")
        state.SkipWithError("wrong classification result");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StyleClassificationValue);

} // namespace
