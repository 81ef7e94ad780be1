/*
 * Lays a flat coordinate frame at the start of a path and converts between it and the globe. Lay
 * must return true before the other methods are used: they read the scene, axes and base height it
 * stores.
 */
#include "viewer/BestPathFrame.h"

#include <cmath>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "scene/SceneTypes.h"
#include "viewer/CScene.h"

namespace {

kmt::Vector3D OnSphere(double longitude, double latitude) {
    // The vector holds height, latitude and longitude in x, y and z, and is converted in place.
    kmt::Vector3D point(0.0, latitude * kmt::math::kDegToRad, longitude * kmt::math::kDegToRad);
    GeodeticToWorld(point);
    return point;
}

double GroundHeightAt(const CScene &scene, kmt::Vector3D world) {
    WorldToGeodetic(world);
    return scene.GetGroundHeight(world.z, world.y, GroundHeightFinest);
}

} // namespace

bool BestPathFrame::Lay(const CScene &scene, double longitude1, double latitude1,
                        double longitude2, double latitude2) {
    if (!std::isfinite(longitude1) || !std::isfinite(latitude1) || !std::isfinite(longitude2) ||
        !std::isfinite(latitude2))
        return false;
    m_scene = &scene;
    m_longitude1 = longitude1, m_latitude1 = latitude1;
    m_longitude2 = longitude2, m_latitude2 = latitude2;
    m_origin = OnSphere(longitude1, latitude1);
    const kmt::Vector3D end = OnSphere(longitude2, latitude2);
    const kmt::Vector3D d = end - m_origin;
    kmt::Vector3D up = m_origin;
    up.Normalize();
    kmt::Vector3D r = d;
    if (r.Normalize() == 0.0)
        return false;
    // R turned by +45 degrees about the up axis (counter-clockwise seen from
    // above): then A = R x U and B = U x A hold the end on the diagonal.
    const double c = std::sqrt(0.5), s = std::sqrt(0.5);
    r = r * c + (up ^ r) * s + up * (up.Dot(r) * (1.0 - c));
    // The cross product drops the vertical part of r; a zero result means no horizontal direction
    // is left.
    m_axisA = r ^ up;
    if (m_axisA.Normalize() == 0.0)
        return false;
    m_axisB = up ^ m_axisA;
    // Uses d, not the unit vector r, to keep true lengths: a horizontal distance of 1000 gives
    // about 707.1 on both axes.
    m_endX = m_axisA.Dot(d);
    m_endY = m_axisB.Dot(d);
    m_baseHeight = GroundHeightAt(scene, m_origin);
    return true;
}

double BestPathFrame::TerrainHeight(double x, double y) const {
    return GroundHeightAt(*m_scene, At(x, y)) - m_baseHeight;
}

void BestPathFrame::AppendLonLat(const std::vector<kmt::Vector2D> &points,
                                 std::vector<double> &out) const {
    for (size_t i = 0; i < points.size(); ++i) {
        double longitude = 0.0, latitude = 0.0;
        // The ends are copied, not converted, because the frame is flat: an end a quarter of the
        // globe away would come back at 45 degrees. A single point counts as the start.
        if (i == 0) {
            longitude = m_longitude1, latitude = m_latitude1;
        } else if (i + 1 == points.size()) {
            longitude = m_longitude2, latitude = m_latitude2;
        } else {
            kmt::Vector3D world = At(points[i].x, points[i].y);
            WorldToGeodetic(world);
            longitude = world.z / kmt::math::kDegToRad;
            latitude = world.y / kmt::math::kDegToRad;
        }
        out.push_back(longitude);
        out.push_back(latitude);
        out.push_back(0.0);
    }
}
