#pragma once

#include "core/CCoordSystem.h"
#include "core/Vector3D.h"

// The position forms the facades take: source coordinates (the current
// source coordinate system), world coordinates, and the sphere form
// (longitude and latitude in degrees, altitude in metres above the sphere of
// the earth's radius).
inline kmt::Vector3D SourcePointToWorld(double x, double y, double z) {
    kmt::Vector3D point(x, y, z);
    CCoordSystem::SourceToWorld(point);
    return point;
}

inline void WorldPointToSource(kmt::Vector3D point, double &x, double &y, double &z) {
    CCoordSystem::WorldToSource(point);
    x = point.x;
    y = point.y;
    z = point.z;
}

inline kmt::Vector3D SpherePointToWorld(double longitude, double latitude, double altitude) {
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    kmt::Vector3D point(altitude, latitude * kRadiansPerDegree, longitude * kRadiansPerDegree);
    GeodeticToWorld(point);
    return point;
}
