/*
 * Pins down how a variant converts between text, numbers, truth values and the empty state, and
 * when two variants count as equal. Several tests are tables of input and expected result run
 * through one loop, so a new case is a new row. Text that cannot be converted must throw
 * VariantConversionError instead of giving a fallback value, while the empty variant converts
 * quietly to 0, false or empty text.
 */
#include "platform/oleaut/OleAuto.h"

#include <gtest/gtest.h>

#include <cmath>

using platform::_variant_t;
using platform::VariantConversionError;

namespace {

struct TextToNumber {
    const wchar_t *text;
    double expected;
};

TEST(VariantTest, TextBecomesANumberWithBlanksAround) {
    const TextToNumber cases[] = {
        {L"2.5", 2.5}, {L"  30 ", 30.0}, {L"\t-5\n", -5.0}, {L"1e3", 1000.0},
        {L"+.5", 0.5}, {L"7.", 7.0},     {L"0", 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(_variant_t(c.text).ToDouble(), c.expected) << std::string(c.text, c.text + wcslen(c.text));
}

TEST(VariantTest, TextThatIsNoNumberThrowsTheConversionError) {
    // "inf", "nan" and "0x10" are forms that the C library's wcstod accepts, so a conversion built
    // on it has to refuse them itself. "1 2" and "3a" start with a valid number, which shows that
    // the whole text must be used up.
    const wchar_t *cases[] = {L"", L"abc", L"1 2", L"inf", L"nan", L"0x10", L"1e", L".", L"3a"};
    for (const wchar_t *text : cases) {
        EXPECT_THROW(_variant_t(text).ToDouble(), VariantConversionError);
        EXPECT_THROW(_variant_t(text).ToInt(), VariantConversionError);
    }
    // The loop above already demands that "abc" throws; catching it here gives access to the code
    // the exception carries.
    try {
        _variant_t(L"abc").ToDouble();
    } catch (const VariantConversionError &error) {
        EXPECT_EQ(error.Code(), platform::DISP_E_TYPEMISMATCH);
    }
    // Both inputs are well-formed numbers that fail by range: a double ends near 1.8e308, and 3e9
    // is past 2147483647, the largest 32-bit integer.
    EXPECT_THROW(_variant_t(L"1e400").ToDouble(), VariantConversionError);
    EXPECT_THROW(_variant_t(3e9).ToInt(), VariantConversionError);
}

TEST(VariantTest, TruthValuesFromWordsInAnyCaseOrNumbers) {
    struct Case {
        _variant_t value;
        bool expected;
    };
    const Case cases[] = {
        {_variant_t(L"True"), true},  {_variant_t(L"FALSE"), false}, {_variant_t(L" true "), true},
        {_variant_t(L"1"), true},     {_variant_t(L"0"), false},     {_variant_t(L"-2.5"), true},
        {_variant_t(int32_t(0)), false}, {_variant_t(7.0), true},    {_variant_t(), false},
        {_variant_t(true), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value.ToBool(), c.expected);
    EXPECT_THROW(_variant_t(L"yes").ToBool(), VariantConversionError);
    EXPECT_THROW(_variant_t(L"").ToBool(), VariantConversionError);
    // True counts as -1, all bits set, not as the 1 a C++ cast from bool would give.
    EXPECT_EQ(_variant_t(true).ToInt(), -1);
}

TEST(VariantTest, NumbersBecomeTextWithFifteenDigitsAndNoTrailingZeros) {
    struct Case {
        _variant_t value;
        const wchar_t *expected;
    };
    // In doubles 0.1 + 0.2 is 0.30000000000000004; rounding to fifteen digits gives
    // 0.300000000000000, and dropping the zeros leaves 0.3. Negative zero loses its sign.
    const Case cases[] = {
        {_variant_t(30.0), L"30"},          {_variant_t(2.5), L"2.5"},
        {_variant_t(int32_t(-15)), L"-15"}, {_variant_t(0.1 + 0.2), L"0.3"},
        {_variant_t(1.0 / 3.0), L"0.333333333333333"},
        {_variant_t(1e20), L"1E+20"},       {_variant_t(-0.0), L"0"},
        {_variant_t(), L""},                {_variant_t(L"abc"), L"abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value.ToText(), c.expected);
}

TEST(VariantTest, IntegersRoundHalfToEven) {
    // 2.5 and 3.5 are both ties, and each goes to its even neighbour, so one falls to 2 and the
    // other rises to 4.
    EXPECT_EQ(_variant_t(2.5).ToInt(), 2);
    EXPECT_EQ(_variant_t(3.5).ToInt(), 4);
    EXPECT_EQ(_variant_t(L"-1.5").ToInt(), -2);
    EXPECT_EQ(_variant_t().ToInt(), 0);
}

TEST(VariantTest, EqualityNeedsTheSameKindAndContent) {
    EXPECT_EQ(_variant_t(L"3"), _variant_t(L"3"));
    EXPECT_NE(_variant_t(L"3"), _variant_t(int32_t(3)));
    EXPECT_NE(_variant_t(int32_t(3)), _variant_t(3.0));
    EXPECT_NE(_variant_t(L"03"), _variant_t(L"3"));
    EXPECT_NE(_variant_t(L"a"), _variant_t(L"A"));
    EXPECT_EQ(_variant_t(), _variant_t());
    EXPECT_NE(_variant_t(), _variant_t(L""));
}

} // namespace
