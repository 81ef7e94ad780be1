#pragma once

#include <memory>

#include "FeatureClass/CSpatialFitler.h"

class OGRGeometry;
struct _OGRPreparedGeometry;

// Whether a feature's geometry stands in the relation to the filter geometry,
// read as SQL (ST_Within) and OGC filters read it: the feature is the subject,
// so "within" keeps the features inside a filter polygon and "contains" the
// features around a filter point. False without either geometry or for a
// relation outside 1-8.
bool FeatureRelates(const OGRGeometry *feature, const OGRGeometry *filter,
                    SpatialRelType relation);

// FeatureRelates of many features against one filter geometry. Where GEOS
// answers the relation from a prepared geometry (within: the filter
// contains the feature; intersects; disjoint: no intersection), the filter
// is prepared once instead of being converted again for every feature.
// The filter geometry must outlive the test.
class SpatialRelationTest {
public:
    SpatialRelationTest(const OGRGeometry *filter, SpatialRelType relation);
    ~SpatialRelationTest();
    SpatialRelationTest(const SpatialRelationTest &) = delete;
    SpatialRelationTest &operator=(const SpatialRelationTest &) = delete;

    bool Passes(const OGRGeometry *feature) const;

private:
    const OGRGeometry *m_filter;
    SpatialRelType m_relation;
    _OGRPreparedGeometry *m_prepared = nullptr;
};
