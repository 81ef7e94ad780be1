#pragma once

#include "core/CCoordSystem.h"
#include "core/Vector3D.h"

namespace test {

// The world point of (longitude, latitude) degrees at an altitude (metres).
inline kmt::Vector3D WorldPoint(double longitude, double latitude, double altitude = 0.0) {
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    kmt::Vector3D p(altitude, latitude * kRadiansPerDegree, longitude * kRadiansPerDegree);
    GeodeticToWorld(p);
    return p;
}

// The unit vector from the world centre through a point.
inline kmt::Vector3D UpAt(const kmt::Vector3D &point) {
    kmt::Vector3D up = point;
    up.Normalize();
    return up;
}

} // namespace test
