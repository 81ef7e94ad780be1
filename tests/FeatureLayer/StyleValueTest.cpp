/*
 * Checks how style values become colours, line patterns, numbers and per-feature results, with
 * every style built in code rather than read from XML. The simple conversions run through tables
 * of input and expected output. The classification tests feed attribute maps to GetValue, most of
 * them on one shared sample, to pin down which entry wins and what a lookup does to the map. The
 * last tests check that copied styles own their values and that new styles start with the expected
 * settings.
 */
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/CStyleValue.h"
#include "FeatureLayer/StyleScript.h"
#include "FeatureLayer/StyleXmlReader.h"

#include <gtest/gtest.h>

using platform::_variant_t;
using platform::VariantConversionError;

namespace {

// The whole text must be hex digits: one bad letter or a leading blank gives 0, not a partial
// colour. Short text is a small number, and of nine digits the low 32 bits stay, so 1ff00ff00
// becomes ff00ff00.
TEST(StyleValueTest, HexStringToColor) {
    struct Case {
        const wchar_t *text;
        uint32_t color;
    };
    const Case cases[] = {
        {L"ff00ff00", 0xFF00FF00u}, {L"FF00FF00", 0xFF00FF00u}, {L"", 0u},
        {L"ff00ff0g", 0u},          {L"1ff00ff00", 0xFF00FF00u}, {L"ffffffff", 0xFFFFFFFFu},
        {L" ff", 0u},               {L"7f", 0x7Fu},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexStringToColor(c.text), c.color) << std::wstring(c.text).size();
}

// A word that is not matched exactly, case included, falls back to 0xFFFF, which is also the
// pattern of Solid. A misspelt name therefore draws as a solid line instead of failing.
TEST(StyleValueTest, LineStyleFromNameIsExact) {
    struct Case {
        const wchar_t *word;
        int32_t pattern;
    };
    const Case cases[] = {{L"Dots", 0xAAAA},        {L"dots", 0xFFFF},
                          {L"MdediumDash", 0xF8F8}, {L"MediumDash", 0xFFFF},
                          {L"Solid", 0xFFFF},       {L"DashDotDotDash", 0xE667},
                          {L"", 0xFFFF}};
    for (const Case &c : cases)
        EXPECT_EQ(LineStyleFromName(c.word), c.pattern);
}

// The default of 7.0 stands in only for a missing value, be it an empty variant or an empty text.
// Text that is present but no number throws, so callers must be ready for the exception.
TEST(StyleValueTest, StyleValueToDouble) {
    EXPECT_EQ(StyleValueToDouble(_variant_t(L""), 7.0), 7.0);
    EXPECT_EQ(StyleValueToDouble(_variant_t(), 7.0), 7.0);
    EXPECT_EQ(StyleValueToDouble(_variant_t(L"2.5"), 7.0), 2.5);
    EXPECT_EQ(StyleValueToDouble(_variant_t(int32_t(4)), 7.0), 4.0);
    EXPECT_THROW(StyleValueToDouble(_variant_t(L"abc"), 7.0), VariantConversionError);
}

TEST(StyleValueTest, GetValueWithoutAttributes) {
    // The argument's type picks the kind: a std::wstring makes a script, a _variant_t a constant.
    CStyleValue script(std::wstring(L"Field('A')"));
    EXPECT_EQ(script.GetValue(), _variant_t(int32_t(-1)));
    CStyleValue constant(_variant_t(L"12"));
    EXPECT_EQ(constant.GetValue(), _variant_t(L"12"));
    StyleAttributeMap attributes;
    EXPECT_TRUE(script.GetValue(attributes).IsEmpty()) << "no evaluator: an empty value";
    script.m_pfnEvaluate = &EvaluateStyleScript;
    // The map has no field A, and the evaluator then gives an empty text, which is not the same as
    // the empty variant above.
    EXPECT_EQ(script.GetValue(attributes), _variant_t(L""));
}

// LookupField V; Range 1-10 "All" -> A; Range 10-20 "Lower" -> B; Exact "3" -> X; Other O.
CStyleClassification SampleClassification() {
    CStyleClassification classification;
    classification.m_strLookupField = L"V";
    // Both ranges touch 10: All counts it in the first and Lower in the second, so 10 lies in
    // both.
    classification.AddRange(1, 10, _variant_t(L"A"), CStyleClassification::EqualityAll);
    classification.AddRange(10, 20, _variant_t(L"B"), CStyleClassification::EqualityLower);
    classification.AddExact(_variant_t(L"3"), _variant_t(L"X"));
    classification.m_vtOther = _variant_t(L"O");
    return classification;
}

// Exact keys compare with their type, ranges compare as numbers. Text 03 differs from the key 3
// but reads as 3, lies within 1 to 10 and gives A.
TEST(StyleValueTest, ClassificationCases) {
    struct Case {
        const char *name;
        _variant_t field;
        const wchar_t *expected;
    };
    const Case cases[] = {
        {"int 10: both ranges match, the later wins", _variant_t(int32_t(10)), L"B"},
        {"int 3: the text key never equals an integer", _variant_t(int32_t(3)), L"A"},
        {"text 3: the exact key wins over the range", _variant_t(L"3"), L"X"},
        {"text 03", _variant_t(L"03"), L"A"},
        {"text blank 3", _variant_t(L" 3"), L"A"},
        {"double 19.5", _variant_t(19.5), L"B"},
        {"int 20: upper bound left out", _variant_t(int32_t(20)), L"O"},
    };
    const CStyleClassification classification = SampleClassification();
    for (const Case &c : cases) {
        StyleAttributeMap attributes{{L"V", c.field}};
        EXPECT_EQ(classification.GetValue(attributes), _variant_t(c.expected)) << c.name;
    }
}

TEST(StyleValueTest, MissingFieldGivesOtherAndEntersAnEmptyEntry) {
    const CStyleClassification classification = SampleClassification();
    StyleAttributeMap attributes{{L"W", _variant_t(int32_t(5))}};
    EXPECT_EQ(classification.GetValue(attributes), _variant_t(L"O"));
    // The count is checked before the next line, because operator[] would itself insert the
    // missing key.
    ASSERT_EQ(attributes.count(L"V"), 1u);
    EXPECT_TRUE(attributes[L"V"].IsEmpty());
}

// abc misses the key 3, and testing the ranges then needs a number. Without ranges nothing is
// converted, so any text can serve as a key.
TEST(StyleValueTest, TextThatIsNoNumberThrowsOnlyWithRanges) {
    const CStyleClassification classification = SampleClassification();
    StyleAttributeMap attributes{{L"V", _variant_t(L"abc")}};
    EXPECT_THROW(classification.GetValue(attributes), VariantConversionError);

    CStyleClassification exactOnly;
    exactOnly.m_strLookupField = L"V";
    exactOnly.AddExact(_variant_t(L"abc"), _variant_t(L"hit"));
    EXPECT_EQ(exactOnly.GetValue(attributes), _variant_t(L"hit"));
}

// The first range must keep its slot in the list of modes, or it would take over the second one's
// None. At 50 only the first range could match, and as no Other is set the result is empty.
TEST(StyleValueTest, RangeWithoutModeNeverMatchesAndLeavesLaterModesInPlace) {
    CStyleClassification classification;
    classification.m_strLookupField = L"V";
    classification.AddRange(0, 100, _variant_t(L"first"), CStyleClassification::kNoEquality);
    classification.AddRange(0, 10, _variant_t(L"second"), CStyleClassification::EqualityNone);
    StyleAttributeMap attributes{{L"V", _variant_t(int32_t(50))}};
    EXPECT_TRUE(classification.GetValue(attributes).IsEmpty());
    attributes[L"V"] = _variant_t(int32_t(0));
    EXPECT_TRUE(classification.GetValue(attributes).IsEmpty()) << "None leaves the bound out";
    attributes[L"V"] = _variant_t(int32_t(5));
    EXPECT_EQ(classification.GetValue(attributes), _variant_t(L"second"));
}

TEST(StyleValueTest, CopiesOwnTheirValues) {
    CFeatureStylePolyline original;
    original.m_pLineColor = std::make_unique<CStyleValue>(_variant_t(L"ff0000ff"));
    original.m_pAnnotation = std::make_unique<CFeatureStyleAnnotation>();
    original.m_pAnnotation->m_pText = std::make_unique<CStyleValue>(new CStyleClassification(SampleClassification()));
    CFeatureStylePolyline copy(original);
    ASSERT_TRUE(copy.m_pLineColor);
    EXPECT_NE(copy.m_pLineColor.get(), original.m_pLineColor.get());
    EXPECT_NE(copy.m_pAnnotation->m_pText->m_pClassification.get(),
              original.m_pAnnotation->m_pText->m_pClassification.get());
    EXPECT_EQ(copy.m_pLineColor->GetValue(), _variant_t(L"ff0000ff"));
}

TEST(StyleValueTest, DefaultsOfTheKinds) {
    EXPECT_EQ(CFeatureStyleArrow2D().m_nArrowStyle, 3);
    EXPECT_EQ(CFeatureStyleArrow3D().m_nArrowStyle, 0);
    EXPECT_EQ(CFeatureStyleArrow3D().m_eFeatureType, CFeatureStyle::Arrow3D);
    EXPECT_EQ(CFeatureStyleArc().m_eFeatureType, CFeatureStyle::Arc);
    EXPECT_EQ(CFeatureStyleImageLabel().m_eHAlign, 3);
    EXPECT_EQ(CFeatureStylePolyline().m_eAltitudeMode, AltitudeRelativeToGround);
    // These are the constructor's settings. The XML reader replaces some of them when it reads an
    // Annotation, for example the scale with 0 if Scale is absent.
    CFeatureStyleAnnotation annotation;
    EXPECT_EQ(annotation.m_clrColor, 0xFFFFFFFFu);
    EXPECT_EQ(annotation.m_nFontSize, 20);
    EXPECT_EQ(annotation.m_dScale, 10000.0);
}

} // namespace
