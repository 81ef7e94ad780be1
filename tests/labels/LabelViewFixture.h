#pragma once

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "core/Vector3D.h"
#include "labels/TextViewRecord.h"

namespace test {

// The world point at an altitude (metres) over a latitude and longitude in
// degrees.
inline kmt::Vector3D WorldAt(double altitude, double latitudeDeg, double longitudeDeg) {
    kmt::Vector3D p(altitude, latitudeDeg * kmt::math::kDegToRad,
                    longitudeDeg * kmt::math::kDegToRad);
    GeodeticToWorld(p);
    return p;
}

// The labels' test view: 100 m above (0, 0), level, looking north; the text
// origin at the eye. `metresAhead` gives the anchor that distance north.
inline void LookNorthFrom100m(TextViewRecord &view) {
    view.eye = WorldAt(100.0, 0.0, 0.0);
    view.forward = {0, 0, 1};
    view.up = {1, 0, 0};
    view.right = {0, 1, 0};
    view.textOrigin = view.eye;
    view.renderOffset = -view.eye;
}
inline kmt::Vector3D NorthAhead(double metresAhead) {
    return WorldAt(100.0, metresAhead / 6378137.0 / kmt::math::kDegToRad, 0.0);
}

} // namespace test
