/*
 * Evaluates style parameters for a feature and converts the results. GetValue branches on the kind
 * fixed at construction; StyleNumber, StyleText and StyleColour wrap it, adding the handling of
 * missing and empty values.
 */
#include "FeatureLayer/CStyleValue.h"

CStyleValue::CStyleValue(const platform::_variant_t &constant)
    : m_nType(Constant), m_vtValue(constant) {}

CStyleValue::CStyleValue(const std::wstring &script) : m_nType(Script), m_strScript(script) {}

CStyleValue::CStyleValue(CStyleClassification *classification)
    : m_nType(Classification), m_pClassification(classification) {}

platform::_variant_t CStyleValue::GetValue(StyleAttributeMap &attributes) {
    switch (m_nType) {
    case Constant:
        return m_vtValue;
    case Script:
        if (!m_pfnEvaluate)
            return {};
        // The evaluator answers through m_vtResult, so evaluating a script changes this object and
        // must not run on two threads at once.
        m_pfnEvaluate(attributes, *this);
        return m_vtResult;
    case Classification:
        return m_pClassification ? m_pClassification->GetValue(attributes)
                                 : platform::_variant_t();
    default:
        return {};
    }
}

platform::_variant_t CStyleValue::GetValue() const {
    if (m_nType == Constant)
        return m_vtValue;
    return platform::_variant_t(int32_t(-1));
}

double StyleValueToDouble(const platform::_variant_t &value, double defaultValue) {
    // Tested before the conversion, so that an omitted parameter takes the default instead of
    // raising an error.
    if (value.IsEmpty() || (value.vt() == platform::VT_BSTR && value.Text().empty()))
        return defaultValue;
    return value.ToDouble();
}

uint32_t HexStringToColor(const std::wstring &text) {
    uint32_t color = 0;
    for (wchar_t c : text) {
        uint32_t digit;
        if (c >= L'0' && c <= L'9')
            digit = uint32_t(c - L'0');
        else if (c >= L'a' && c <= L'f')
            digit = uint32_t(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F')
            digit = uint32_t(c - L'A' + 10);
        else
            return 0;
        // Each digit moves the earlier ones up four bits: "1a" gives 1, then 26. Beyond eight
        // digits the leading ones drop out, so "1ff00ff00" equals "ff00ff00".
        color = (color << 4) | digit;
    }
    return color;
}

double StyleNumber(const StyleValuePtr &value, StyleAttributeMap &attributes, double fallback) {
    return value ? StyleValueToDouble(value->GetValue(attributes), fallback) : fallback;
}

std::wstring StyleText(const StyleValuePtr &value, StyleAttributeMap &attributes) {
    if (!value)
        return std::wstring();
    const platform::_variant_t result = value->GetValue(attributes);
    return result.IsEmpty() ? std::wstring() : result.ToText();
}

// The fallback covers only absent or empty text; malformed text such as "#ff0000" gives 0.
uint32_t StyleColour(const StyleValuePtr &value, StyleAttributeMap &attributes, uint32_t fallback) {
    const std::wstring text = StyleText(value, attributes);
    return text.empty() ? fallback : HexStringToColor(text);
}
