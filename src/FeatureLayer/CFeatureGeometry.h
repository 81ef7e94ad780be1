#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <stdexcept>
#include <vector>

#include "FeatureLayer/CStyleClassification.h"
#include "core/Vector3D.h"

// One feature of a feature-block record as the block kinds receive it. The
// kinds read it while they build and keep copies only: it is released right
// after the block is made.
struct CFeatureGeometry {
    uint32_t featureId = 0;
    // (longitude degrees, latitude degrees, altitude metres), whatever form
    // the record held the coordinates in.
    std::vector<kmt::Vector3D> points;
    // Mean longitude and latitude in radians, mean altitude in metres.
    kmt::Vector3D centroid;
    // The start of every part, then the point count: part k spans entries
    // k to k + 1.
    std::vector<int32_t> partStarts;
    StyleAttributeMap attributes;
};

// The features a kind builds from, by id in ascending order; not owned.
using FeatureGeometryMap = std::map<unsigned, CFeatureGeometry *>;
// The features read from one record, owned, one per id in ascending id
// order. One array rather than a tree of separately allocated features: a
// record of a thousand features is read many times a second while moving.
class OwnedFeatureGeometries {
public:
    using const_iterator = std::vector<CFeatureGeometry>::const_iterator;
    using iterator = std::vector<CFeatureGeometry>::iterator;

    size_t size() const { return m_features.size(); }
    bool empty() const { return m_features.empty(); }
    iterator begin() { return m_features.begin(); }
    iterator end() { return m_features.end(); }
    const_iterator begin() const { return m_features.begin(); }
    const_iterator end() const { return m_features.end(); }
    // Null when no feature has the id.
    const CFeatureGeometry *Find(uint32_t featureId) const;
    // Throws std::out_of_range when no feature has the id.
    const CFeatureGeometry &at(uint32_t featureId) const;
    size_t count(uint32_t featureId) const { return Find(featureId) ? 1 : 0; }

    // Filling, for the record reader: features in record order, then Settle.
    void Reserve(size_t count) { m_features.reserve(count); }
    void Append(CFeatureGeometry &&feature) { m_features.push_back(std::move(feature)); }
    // Sorts by id; of features sharing an id the one appended last stays,
    // as a later entry of a record replaces an earlier one.
    void Settle();

private:
    std::vector<CFeatureGeometry> m_features;
};

inline const CFeatureGeometry *OwnedFeatureGeometries::Find(uint32_t featureId) const {
    const auto found = std::lower_bound(
        m_features.begin(), m_features.end(), featureId,
        [](const CFeatureGeometry &feature, uint32_t id) { return feature.featureId < id; });
    return found != m_features.end() && found->featureId == featureId ? &*found : nullptr;
}

inline const CFeatureGeometry &OwnedFeatureGeometries::at(uint32_t featureId) const {
    if (const CFeatureGeometry *feature = Find(featureId))
        return *feature;
    throw std::out_of_range("OwnedFeatureGeometries: no feature with this id");
}

inline void OwnedFeatureGeometries::Settle() {
    const auto notAscending = [](const CFeatureGeometry &a, const CFeatureGeometry &b) {
        return a.featureId >= b.featureId;
    };
    if (std::adjacent_find(m_features.begin(), m_features.end(), notAscending) ==
        m_features.end())
        return;
    std::stable_sort(m_features.begin(), m_features.end(),
                     [](const CFeatureGeometry &a, const CFeatureGeometry &b) {
                         return a.featureId < b.featureId;
                     });
    auto kept = m_features.begin();
    for (auto run = m_features.begin(); run != m_features.end();) {
        auto last = run;
        while (std::next(last) != m_features.end() && std::next(last)->featureId == run->featureId)
            ++last;
        if (kept != last)
            *kept = std::move(*last);
        ++kept;
        run = std::next(last);
    }
    m_features.erase(kept, m_features.end());
}
