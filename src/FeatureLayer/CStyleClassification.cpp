/*
 * Picks a style result for a feature from one attribute: GetValue tests the numeric ranges first,
 * then the exact keys, and falls back to m_vtOther. AddRange and AddExact fill the lists it walks,
 * and their order decides between overlapping entries.
 */
#include "FeatureLayer/CStyleClassification.h"

#include <cmath>

namespace {

bool InRange(double x, double lower, double upper, int32_t equality) {
    switch (equality) {
    case CStyleClassification::EqualityAll:
        return lower <= x && x <= upper;
    case CStyleClassification::EqualityUpper:
        return lower < x && x <= upper;
    case CStyleClassification::EqualityLower:
        return lower <= x && x < upper;
    case CStyleClassification::EqualityNone:
        return lower < x && x < upper;
    default:
        return false;
    }
}

} // namespace

void CStyleClassification::AddRange(double lower, double upper, platform::_variant_t result,
                                    int32_t equality) {
    // Both lists grow together, because GetValue pairs range and mode by position.
    m_lstRanges.push_back({lower, upper, std::move(result)});
    m_vecEquality.push_back(equality);
}

void CStyleClassification::AddExact(platform::_variant_t key, platform::_variant_t result) {
    m_lstExact.push_back({std::move(key), std::move(result)});
}

platform::_variant_t CStyleClassification::GetValue(StyleAttributeMap &attributes) const {
    const platform::_variant_t &x = attributes[m_strLookupField];
    const platform::_variant_t *match = nullptr;
    // Converts only when ranges exist, so a classification with text keys alone accepts any text.
    if (!m_lstRanges.empty()) {
        const double number = x.ToDouble();
        size_t index = 0;
        // Runs to the end without a break: with 0..10 and then 5..20, both including their bounds,
        // a 7 gets the second result.
        for (const Range &range : m_lstRanges) {
            const int32_t equality =
                index < m_vecEquality.size() ? m_vecEquality[index] : kNoEquality;
            ++index;
            if (!std::isnan(number) && InRange(number, range.lower, range.upper, equality))
                match = &range.result;
        }
    }
    for (const Exact &exact : m_lstExact)
        if (x == exact.key)
            match = &exact.result;
    return match ? *match : m_vtOther;
}
