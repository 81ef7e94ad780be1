/*
 * Compares the polygon query with the OGR geometry predicates on random positions around a concave
 * ring. Each position is tested as a point and as a small square, whose four corner answers are
 * folded into one verdict per mode. The query receives world points while OGR receives the same
 * degrees, so the geographic coordinate system must be current before any conversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include <ogr_geometry.h>

#include "core/CCoordSystem.h"
#include "picking/Intersect2DPolygonVisitor.h"

namespace {

using kmt::Vector2D;
using kmt::Vector3D;

// A world point on the ground at (longitude, latitude) in degrees.
Vector3D Ground(double lon, double lat) {
    Vector3D p(lon, lat, 0.0);
    // Converts in place, reading the input in whichever coordinate system is current.
    CCoordSystem::SourceToWorld(p);
    return p;
}

// A concave star ring around (10°, 20°), a few degrees wide.
std::vector<Vector2D> StarRing() {
    std::vector<Vector2D> ring;
    for (int i = 0; i < 14; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 14.0;
        // Seven tips at 2.0° alternate with seven notches at 0.8°, so the ring has inward corners
        // all round.
        const double r = i % 2 ? 0.8 : 2.0;
        ring.emplace_back(10.0 + r * std::cos(a), 20.0 + r * std::sin(a));
    }
    return ring;
}

OGRPolygon ToOgr(const std::vector<Vector2D> &ring) {
    OGRLinearRing r;
    for (const Vector2D &p : ring)
        r.addPoint(p.x, p.y);
    r.closeRings();
    OGRPolygon polygon;
    // addRing stores a copy, so the local ring may go out of scope.
    polygon.addRing(&r);
    return polygon;
}

// Containment agrees with the feature classes' within, and intersection
// with intersects, on points and on small squares whose sides do not cross
// the boundary.
TEST(Intersect2DPolygonVisitor, AgreesWithGeosWithinAndIntersects) {
    CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    const std::vector<Vector2D> ring = StarRing();
    const OGRPolygon polygon = ToOgr(ring);
    Intersect2DPolygonVisitor containment(ring, 1), intersection(ring, 0);
    ASSERT_TRUE(containment.valid);
    std::mt19937 random(41);
    std::uniform_real_distribution<double> lon(7.5, 12.5), lat(17.5, 22.5);
    int squares = 0;
    for (int i = 0; i < 10000; ++i) {
        const double x = lon(random), y = lat(random);
        OGRPoint point(x, y);
        ASSERT_EQ(containment.IsInside(Ground(x, y)), bool(point.Within(&polygon))) << x << "," << y;

        const double h = 0.01;
        OGRLinearRing sq;
        const Vector2D corners[4] = {{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}};
        for (const Vector2D &c : corners)
            sq.addPoint(c.x, c.y);
        sq.closeRings();
        OGRPolygon square;
        square.addRing(&sq);
        const bool within = square.Within(&polygon), intersects = square.Intersects(&polygon);
        // Corners alone cannot settle such a square: a tip of the star may poke through one side
        // while all four corners stay outside.
        if (intersects && !within)
            continue; // across the boundary: left out
        ++squares;
        VolumeQueryVisitor::Verdict all = containment.NewVerdict(), any = intersection.NewVerdict();
        for (const Vector2D &c : corners) {
            all.Offer(containment.IsInside(Ground(c.x, c.y)));
            any.Offer(intersection.IsInside(Ground(c.x, c.y)));
        }
        ASSERT_EQ(all.Value(), within) << x << "," << y;
        ASSERT_EQ(any.Value(), intersects) << x << "," << y;
    }
    // Guards against the skip above leaving too little to compare.
    EXPECT_GT(squares, 9000);
}

} // namespace
