#include "viewer/CScene.h"

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"

namespace {

constexpr double kInnerRadius = CCoordSystem::kEarthRadius - 1000.0;

// Nearest hit in front of the origin of the ray (unit direction) with the
// sphere about the earth's centre; false when the ray misses or the sphere
// lies behind. From inside the sphere the far side counts.
bool RayHitsSphere(const kmt::Vector3D &origin, const kmt::Vector3D &direction, double radius,
                   kmt::Vector3D &hit, double *closestDistance = nullptr) {
    const double b = origin.Dot(direction);
    const double c = origin.LengthSquared() - radius * radius;
    const kmt::Vector3D closest = origin - direction * b;
    if (closestDistance)
        *closestDistance = closest.Length();
    const double discriminant = b * b - c;
    if (discriminant < 0.0)
        return false;
    const double root = std::sqrt(discriminant);
    double t = -b - root;
    if (t < 0.0)
        t = -b + root;
    if (t < 0.0)
        return false;
    hit = origin + direction * t;
    return true;
}

void LatitudeLongitude(const kmt::Vector3D &world, double &latitude, double &longitude) {
    kmt::Vector3D g = world;
    WorldToGeodetic(g);
    latitude = g.y;
    longitude = g.z;
}

} // namespace

void CScene::SetEye(const kmt::Vector3D &position) {
    eye[0] = position.x;
    eye[1] = position.y;
    eye[2] = position.z;
}

bool CScene::IntersectGlobe(const kmt::Vector3D &direction, double &latitude, double &longitude) {
    kmt::Vector3D hit;
    double d = 0.0;
    const double r = CCoordSystem::kEarthRadius;
    const bool found = RayHitsSphere(Eye(), direction, r, hit, &d);
    const double ratio = std::min(1.0, d * d / (r * r));
    globeHitGrazing = std::acos(ratio);
    if (!found)
        return false;
    LatitudeLongitude(hit, latitude, longitude);
    return true;
}

bool CScene::IntersectInnerGlobe(const kmt::Vector3D &direction, double &latitude,
                                 double &longitude) const {
    const kmt::Vector3D origin = Eye();
    // Only from outside the inner sphere and towards it.
    if (origin.LengthSquared() <= kInnerRadius * kInnerRadius || origin.Dot(direction) >= 0.0)
        return false;
    kmt::Vector3D hit;
    if (!RayHitsSphere(origin, direction, kInnerRadius, hit))
        return false;
    LatitudeLongitude(hit, latitude, longitude);
    return true;
}

bool CScene::IntersectRayFromEye(const kmt::Vector3D &direction, kmt::Vector3D &point) const {
    // TERRAIN: the terrain's ray query answers first once a terrain is open.
    return RayHitsSphere(Eye(), direction, CCoordSystem::kEarthRadius, point);
}

bool CScene::IntersectTerrainFromEye(const kmt::Vector3D &direction, kmt::Vector3D &point) const {
    // Without terrain only the inner sphere of a camera below the ground
    // can be hit.
    if (heightAboveGround >= 0.0)
        return false;
    const kmt::Vector3D origin = Eye();
    if (origin.LengthSquared() <= kInnerRadius * kInnerRadius)
        return false;
    return RayHitsSphere(origin, direction, kInnerRadius, point);
}
