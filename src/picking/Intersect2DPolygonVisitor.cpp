/*
 * Tests points, segments, boxes and bounding spheres against a polygon on the ground. The
 * constructor turns the source points into a ring of longitude and latitude for the finer tests
 * and a bounding sphere for the coarse one. An outline that is not simple leaves valid false, and
 * TestSphere then turns away every object.
 */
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
    // The checker gets a closed outline with the first point repeated; the ring stays open, and
    // the edge loops wrap round with (i + 1) % n.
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

// Expects lon0 <= lon1 and lat0 <= lat1. A box lying wholly inside the polygon meets no edge and
// gets false, so containment needs a point test besides.
bool Intersect2DPolygonVisitor::MayCrossBox(double lon0, double lat0, double lon1,
                                             double lat1) const {
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        const kmt::Vector2D &a = ring[i], &b = ring[(i + 1) % n];
        if (std::max(a.x, b.x) < lon0 || std::min(a.x, b.x) > lon1 ||
            std::max(a.y, b.y) < lat0 || std::min(a.y, b.y) > lat1)
            continue;
        // The edge's line passes the box when its corners are not all on
        // one side of it.
        const double dx = b.x - a.x, dy = b.y - a.y;
        // The sign tells the side of the edge. For an edge from (0, 0) to (4, 4) and a box from
        // (3, 0) to (4, 1) the corners give -12, -16, -12 and -8: all below, so the edge misses
        // the box although their extents overlap. A zero counts as contact.
        auto side = [&](double x, double y) { return dx * (y - a.y) - dy * (x - a.x); };
        const double s0 = side(lon0, lat0), s1 = side(lon1, lat0), s2 = side(lon1, lat1),
                     s3 = side(lon0, lat1);
        const bool allAbove = s0 > 0.0 && s1 > 0.0 && s2 > 0.0 && s3 > 0.0;
        const bool allBelow = s0 < 0.0 && s1 < 0.0 && s2 < 0.0 && s3 < 0.0;
        if (!allAbove && !allBelow)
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
    // The sphere can only rule an object out; it covers more ground than the polygon, so lying
    // within it proves nothing.
    return r + radius < s ? 1 : 0;
}

long Intersect2DPolygonVisitor::apply(CRenderable &node) {
    if (!valid)
        return 1;
    ScopedLock lock(node);
    return TestSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius());
}
