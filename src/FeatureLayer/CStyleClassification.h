#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "platform/oleaut/OleAuto.h"

// A feature's attributes by field name: 32-bit integers, doubles, texts or
// empty values.
using StyleAttributeMap = std::map<std::wstring, platform::_variant_t>;

// A value chosen by one attribute field: numeric ranges, exact text keys and
// a result for everything else.
class CStyleClassification {
public:
    // Range modes: which bounds belong to the range.
    enum Equality : int32_t {
        EqualityAll = 0,   // lower <= x <= upper
        EqualityUpper = 1, // lower < x <= upper
        EqualityLower = 2, // lower <= x < upper
        EqualityNone = 3,  // lower < x < upper
    };
    // A range whose style gave no known mode: it keeps its place and never
    // matches.
    static constexpr int32_t kNoEquality = -1;

    struct Range {
        double lower = 0.0;
        double upper = 0.0;
        platform::_variant_t result;
    };
    struct Exact {
        platform::_variant_t key;
        platform::_variant_t result;
    };

    // The range with its mode, kept in step with m_vecEquality.
    void AddRange(double lower, double upper, platform::_variant_t result, int32_t equality);
    void AddExact(platform::_variant_t key, platform::_variant_t result);

    // The result for one feature: the last matching range, then the last
    // matching exact key (exact keys win), else m_vtOther. A missing field is
    // entered into the map as an empty value. A field value that is no number
    // throws VariantConversionError when there is at least one range.
    platform::_variant_t GetValue(StyleAttributeMap &attributes) const;

    std::wstring m_strLookupField;
    std::list<Range> m_lstRanges;
    // One mode per range, in the same order (kNoEquality for none).
    std::vector<int32_t> m_vecEquality;
    std::list<Exact> m_lstExact;
    platform::_variant_t m_vtOther;
};
