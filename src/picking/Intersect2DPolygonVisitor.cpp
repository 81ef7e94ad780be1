#include "picking/Intersect2DPolygonVisitor.h"

#include <algorithm>
#include <cmath>

#include "core/BoundingSphere.h"
#include "core/CCoordSystem.h"
#include "core/EarClipTriangulator.h"
#include "core/SimplePolygonChecker.h"
#include "picking/PickKernels.h"
#include "scene/CRenderable.h"

using kmt::Vector3D;

namespace {
constexpr double kEarthRadius = 6378137.0;

} // namespace

Intersect2DPolygonVisitor::Intersect2DPolygonVisitor(const std::vector<kmt::Vector2D> &source,
                                                     uint8_t queryMode)
    : VolumeQueryVisitor(queryMode) {
    BoundingSphere sphere;
    std::vector<kmt::Vector2D> metres;
    for (const kmt::Vector2D &p : source) {
        Vector3D world(p.x, p.y, 0.0);
        CCoordSystem::SourceToWorld(world);
        sphere.ExpandBy(world);
        Vector3D g = world;
        WorldToGeodetic(g);
        ring.emplace_back(g.z, g.y);
        metres.emplace_back(g.z * kEarthRadius, g.y * kEarthRadius);
    }
    if (!metres.empty())
        metres.push_back(metres.front());
    valid = SimplePolygonChecker(0.001).IsSimple(metres);
    if (valid) {
        radius = sphere.radius;
        center = sphere.center;
        centerDirection = center;
        centerDirection.Normalize();
    }
}

bool Intersect2DPolygonVisitor::IsPointInside(double longitude, double latitude) const {
    return PointInPolygon2D(longitude, latitude, ring);
}

bool Intersect2DPolygonVisitor::IntersectsSegment(double lon0, double lat0, double lon1,
                                                  double lat1) const {
    const double R = kEarthRadius;
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        const kmt::Vector2D &a = ring[i], &b = ring[(i + 1) % n];
        if (SegmentsIntersect2D(lon0 * R, lat0 * R, lon1 * R, lat1 * R, a.x * R, a.y * R, b.x * R,
                          b.y * R))
            return true;
    }
    return false;
}

bool Intersect2DPolygonVisitor::IsInside(const Vector3D &world) const {
    Vector3D g = world;
    WorldToGeodetic(g);
    return IsPointInside(g.z, g.y);
}

long Intersect2DPolygonVisitor::TestSphere(CInfoTreeItem &, uint8_t objectMask, const Vector3D &objectCenter, float r) {
    if (!valid || !PassesMask(objectMask))
        return 1;
    const double s = GroundArcDistance(objectCenter, centerDirection);
    if (s < 0.0)
        return 1;
    return r + radius < s ? 1 : 0;
}

long Intersect2DPolygonVisitor::apply(CRenderable &node) {
    if (!valid)
        return 1;
    ScopedLock lock(node);
    return TestSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius());
}
