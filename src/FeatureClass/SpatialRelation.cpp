#include "FeatureClass/SpatialRelation.h"

#include <ogr_api.h>
#include <ogr_geometry.h>

bool FeatureRelates(const OGRGeometry *feature, const OGRGeometry *filter,
                    SpatialRelType relation) {
    if (!feature || !filter)
        return false;
    switch (relation) {
    case SpatialRelEquals:
        return feature->Equals(filter);
    case SpatialRelDisjoint:
        return feature->Disjoint(filter);
    case SpatialRelTouches:
        return feature->Touches(filter);
    case SpatialRelWithin:
        return feature->Within(filter);
    case SpatialRelOverlaps:
        return feature->Overlaps(filter);
    case SpatialRelCrosses:
        return feature->Crosses(filter);
    case SpatialRelIntersects:
        return feature->Intersects(filter);
    case SpatialRelContains:
        return feature->Contains(filter);
    default:
        return false;
    }
}

namespace {

// GDAL's prepared geometries take handles; they do not change the geometry.
OGRGeometryH Handle(const OGRGeometry *geometry) {
    return OGRGeometry::ToHandle(const_cast<OGRGeometry *>(geometry));
}

} // namespace

SpatialRelationTest::SpatialRelationTest(const OGRGeometry *filter, SpatialRelType relation)
    : m_filter(filter), m_relation(relation) {
    const bool prepares = relation == SpatialRelWithin || relation == SpatialRelIntersects ||
                          relation == SpatialRelDisjoint;
    if (filter && prepares && OGRHasPreparedGeometrySupport())
        m_prepared = OGRCreatePreparedGeometry(Handle(filter));
}

SpatialRelationTest::~SpatialRelationTest() {
    OGRDestroyPreparedGeometry(m_prepared);
}

bool SpatialRelationTest::Passes(const OGRGeometry *feature) const {
    if (!m_prepared || !feature)
        return FeatureRelates(feature, m_filter, m_relation);
    switch (m_relation) {
    case SpatialRelWithin:
        return OGRPreparedGeometryContains(m_prepared, Handle(feature));
    case SpatialRelIntersects:
        return OGRPreparedGeometryIntersects(m_prepared, Handle(feature));
    default: // disjoint
        return !OGRPreparedGeometryIntersects(m_prepared, Handle(feature));
    }
}
