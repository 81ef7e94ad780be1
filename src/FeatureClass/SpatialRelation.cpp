#include "FeatureClass/SpatialRelation.h"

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
