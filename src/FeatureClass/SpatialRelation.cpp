/*
 * Tests features against a filter geometry, either one pair at a time or many features against one
 * prepared filter. The constructor prepares the filter and measures its box; Passes then tries the
 * boxes first, asks the prepared geometry when they leave the answer open, and falls back to
 * FeatureRelates when nothing was prepared. The boxes are consulted only with a prepared filter,
 * so both paths rest on what the constructor set up.
 */
#include "FeatureClass/SpatialRelation.h"

#include <ogr_api.h>
#include <ogr_geometry.h>

#include <cmath>
#include <cstring>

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

// A polygon without holes whose ring runs round the four corners of its
// bounding box along upright edges: then it is that box.
bool IsUprightRectangle(const OGRGeometry &geometry, const OGREnvelope &box) {
    if (wkbFlatten(geometry.getGeometryType()) != wkbPolygon ||
        std::strcmp(geometry.getGeometryName(), "POLYGON") != 0)
        return false;
    const OGRPolygon *polygon = geometry.toPolygon();
    if (polygon->IsEmpty() || polygon->getNumInteriorRings() != 0)
        return false;
    const OGRLinearRing *ring = polygon->getExteriorRing();
    // Four corners and the closing point make five. A box without width or height is refused, as
    // its minimum and maximum could not tell opposite corners apart.
    if (ring->getNumPoints() != 5 || !(box.MinX < box.MaxX) || !(box.MinY < box.MaxY))
        return false;
    for (int i = 0; i < 5; ++i) {
        const double x = ring->getX(i), y = ring->getY(i);
        if ((x != box.MinX && x != box.MaxX) || (y != box.MinY && y != box.MaxY))
            return false;
        if (i > 0) {
            const bool sameX = x == ring->getX(i - 1), sameY = y == ring->getY(i - 1);
            // Exactly one coordinate must change from point to point: (0,0) to (10,0) passes,
            // while a diagonal step changes both and a repeated point neither.
            if (sameX == sameY)
                return false;
        }
    }
    return true;
}

} // namespace

SpatialRelationTest::SpatialRelationTest(const OGRGeometry *filter, SpatialRelType relation)
    : m_filter(filter), m_relation(relation) {
    const bool prepares = relation == SpatialRelWithin || relation == SpatialRelIntersects ||
                          relation == SpatialRelDisjoint;
    if (filter && prepares && OGRHasPreparedGeometrySupport())
        m_prepared = OGRCreatePreparedGeometry(Handle(filter));
    if (m_prepared && !filter->IsEmpty()) {
        filter->getEnvelope(&m_filterBox);
        m_filterIsBox = IsUprightRectangle(*filter, m_filterBox);
    }
}

int SpatialRelationTest::DecideByBox(const OGRGeometry &feature) const {
    if (!m_filterBox.IsInit() || feature.IsEmpty())
        return -1;
    OGREnvelope box;
    feature.getEnvelope(&box);
    // Boxes with NaN coordinates are left to GEOS.
    if (std::isnan(box.MinX + box.MaxX + box.MinY + box.MaxY))
        return -1;
    const bool inside = m_filterBox.Contains(box);
    if (m_relation == SpatialRelWithin) {
        // If the feature's box reaches outside the filter's box, some part of the feature itself
        // lies outside the filter.
        if (!inside)
            return 0;
        // Strictly inside an upright rectangle: inside its interior.
        const bool strictlyInside = box.MinX > m_filterBox.MinX && box.MaxX < m_filterBox.MaxX &&
                                    box.MinY > m_filterBox.MinY && box.MaxY < m_filterBox.MaxY;
        // With a rectangle of 0 to 10 on both axes, a feature box of 2 to 3 gives 1, while one
        // starting at 0 gives -1: a line along the edge lies on the boundary only and is not
        // within.
        return m_filterIsBox && strictlyInside ? 1 : -1;
    }
    if (!m_filterBox.Intersects(box))
        return 0;
    // Touching the edge is enough to intersect, so the box need not be strictly inside here. Boxes
    // that merely overlap prove nothing, as the shapes in them may still miss each other.
    return m_filterIsBox && inside ? 1 : -1;
}

SpatialRelationTest::~SpatialRelationTest() {
    OGRDestroyPreparedGeometry(m_prepared);
}

bool SpatialRelationTest::Passes(const OGRGeometry *feature) const {
    // A null feature takes this way too and fails every relation, disjoint included.
    if (!m_prepared || !feature)
        return FeatureRelates(feature, m_filter, m_relation);
    // For disjoint the box answer tells whether the geometries meet, so it is read inverted: 0
    // passes and 1 fails.
    if (const int decided = DecideByBox(*feature); decided >= 0)
        return m_relation == SpatialRelDisjoint ? decided == 0 : decided == 1;
    switch (m_relation) {
    case SpatialRelWithin:
        // Only the filter is prepared, so within is asked from its side, with the operands
        // swapped.
        return OGRPreparedGeometryContains(m_prepared, Handle(feature));
    case SpatialRelIntersects:
        return OGRPreparedGeometryIntersects(m_prepared, Handle(feature));
    default: // disjoint
        return !OGRPreparedGeometryIntersects(m_prepared, Handle(feature));
    }
}
