#pragma once

#include <cstdint>
#include <string>

#include "FeatureLayer/CStyleClassification.h"
#include "core/ClonePtr.h"
#include "platform/oleaut/OleAuto.h"

class CStyleValue;
// Evaluates a script value for one feature into the value's m_vtResult.
using StyleEvaluator = void (*)(StyleAttributeMap &attributes, CStyleValue &value);

// One style parameter: a constant, a script or a classification. Results
// are texts (constants and classification results as the style wrote them,
// script results as the script produced them); consumers convert them with
// StyleValueToDouble and HexStringToColor.
class CStyleValue {
public:
    enum Type : int32_t { Constant = 0, Script = 1, Classification = 2 };

    explicit CStyleValue(const platform::_variant_t &constant);
    explicit CStyleValue(const std::wstring &script);
    // Takes the classification over.
    explicit CStyleValue(CStyleClassification *classification);
    CStyleValue(const CStyleValue &other) = default;
    CStyleValue &operator=(const CStyleValue &) = delete;

    // The value for one feature. A script without evaluator gives an empty
    // value; the evaluator's and the classification's conversion errors
    // (VariantConversionError) pass through.
    platform::_variant_t GetValue(StyleAttributeMap &attributes);
    // The constant; the integer -1 for scripts and classifications.
    platform::_variant_t GetValue() const;

    int32_t m_nType;
    StyleEvaluator m_pfnEvaluate = nullptr;
    platform::_variant_t m_vtValue;
    std::wstring m_strScript;
    platform::_variant_t m_vtResult;
    ClonePtr<CStyleClassification> m_pClassification;
};

// The number of a value result: `defaultValue` for an empty text or an empty
// value (nothing was given), else the OLE Automation conversion, which throws
// VariantConversionError for a text that is no number.
double StyleValueToDouble(const platform::_variant_t &value, double defaultValue);

// A colour from hexadecimal digits, most significant first, keeping the low
// 32 bits (alpha in the top byte: "ff00ff00" is opaque green); 0 for an
// empty text or any character that is no hexadecimal digit.
uint32_t HexStringToColor(const std::wstring &text);

using StyleValuePtr = ClonePtr<CStyleValue>;

// A style value evaluated for one feature: its number (`fallback` when the
// style holds no such value or it gives empty text), its text (empty when
// none) and its colour (`fallback` for no or empty text). A text that is no
// number raises the conversion error to the block builder's caller.
double StyleNumber(const StyleValuePtr &value, StyleAttributeMap &attributes, double fallback);
std::wstring StyleText(const StyleValuePtr &value, StyleAttributeMap &attributes);
uint32_t StyleColour(const StyleValuePtr &value, StyleAttributeMap &attributes, uint32_t fallback);
