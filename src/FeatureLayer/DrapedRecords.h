#pragma once

#include <vector>

#include "core/BoundingSphere.h"
#include "core/CCoordSystem.h"
#include "core/Vector3D.h"

// What the draped records of the block kinds (lines, flat polygons, shapes)
// share: the circle around a record's points, radians, as (altitude,
// latitude, longitude) spheres hold it, with radius -1 for no point.
template <class Record> void SetDrapedCircle(Record &record, const BoundingSphere &circle) {
    record.centerLongitude = circle.center.z;
    record.centerLatitude = circle.center.y;
    record.radius = circle.IsEmpty() ? -1.0 : double(circle.radius);
}

// The world point at altitude 0 under the circle centre of a feature's first
// draped record; the zero vector when the feature has none.
template <class Record>
kmt::Vector3D DrapedFeatureCentre(const std::vector<Record> &records, unsigned featureId) {
    for (const Record &record : records) {
        if (record.featureId != featureId)
            continue;
        kmt::Vector3D world(0.0, record.centerLatitude, record.centerLongitude);
        GeodeticToWorld(world);
        return world;
    }
    return kmt::Vector3D();
}
