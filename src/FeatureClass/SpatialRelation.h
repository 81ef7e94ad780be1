#pragma once

#include <ogr_core.h>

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
// For those three the feature's bounding box decides first where it can:
// a box outside the filter's box (or, for within, not inside it) settles
// the answer, and so does a box inside a filter that is an upright
// rectangle (strictly inside, for within). Only the rest goes to GEOS.
// The filter geometry must outlive the test.
class SpatialRelationTest {
public:
    SpatialRelationTest(const OGRGeometry *filter, SpatialRelType relation);
    ~SpatialRelationTest();
    SpatialRelationTest(const SpatialRelationTest &) = delete;
    SpatialRelationTest &operator=(const SpatialRelationTest &) = delete;

    bool Passes(const OGRGeometry *feature) const;

private:
    // Whether the filter contains (within) or meets (intersects and
    // disjoint) the feature, decided from boxes; -1 when the boxes leave it
    // open.
    int DecideByBox(const OGRGeometry &feature) const;

    const OGRGeometry *m_filter;
    SpatialRelType m_relation;
    _OGRPreparedGeometry *m_prepared = nullptr;
    // The filter's box; left unset for an empty filter or one GEOS does not
    // prepare, where boxes decide nothing.
    OGREnvelope m_filterBox;
    // The filter is a polygon whose one ring is its bounding box.
    bool m_filterIsBox = false;
};
