/*
 * Checks the ray, segment, sphere, cylinder and point-in-triangle queries against small shapes
 * whose answers can be worked out by hand. Larger tests walk a table of cases and tag each row, so
 * a failure says which one broke. The segment-triangle queries read a process-wide facing flag,
 * which their tests set through a scoped guard so that no value leaks into a later test. The float
 * triangle query takes its face mode as an argument instead.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/GeometryQueries.h"
#include "core/Sphere.h"

using kmt::Vector3D;

namespace {

// Restores the process-wide switch whatever a test does.
class SingleSidedSwitch {
public:
    // The initialiser list runs before the body, so the old value is saved before the flag is
    // overwritten.
    explicit SingleSidedSwitch(bool on) : m_saved(g_bSingleSidedTriangleTest) {
        g_bSingleSidedTriangleTest = on;
    }
    ~SingleSidedSwitch() { g_bSingleSidedTriangleTest = m_saved; }

private:
    bool m_saved;
};

// Triangle (0,0,0), (1,0,0), (0,1,0): counter-clockwise seen from +z.
const float kTriangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};

} // namespace

// Reads the flag as the program loaded it, which works only while every test that changes it puts
// it back.
TEST(GeometryQueries, SingleSidedSwitchIsOnAtLoad) {
    EXPECT_TRUE(g_bSingleSidedTriangleTest);
}

TEST(GeometryQueries, RayAgainstFloatTrianglesByFaceMode) {
    struct Case {
        const char *name;
        Vector3D origin, dir;
        int mode;
        bool hit;
        float distance;
    };
    // Distances count in lengths of dir, not in world units: "front, both" starts at z = 2 with
    // dir (0,0,-2) and expects 1, since 2 + 1 * -2 = 0. A ray starting on the plane hits at
    // distance 0 when both faces count, but misses in front mode. A mode outside the named ones,
    // here 7, acts as both.
    const Case cases[] = {
        {"front, front mode", {0.25, 0.25, 2}, {0, 0, -1}, kFrontFaces, true, 2},
        {"back, front mode", {0.25, 0.25, -2}, {0, 0, 1}, kFrontFaces, false, 0},
        {"back, back mode", {0.25, 0.25, -2}, {0, 0, 1}, kBackFaces, true, 2},
        {"front, back mode", {0.25, 0.25, 2}, {0, 0, -1}, kBackFaces, false, 0},
        {"front, both", {0.25, 0.25, 2}, {0, 0, -2}, kBothFaces, true, 1},
        {"back, both", {0.25, 0.25, -2}, {0, 0, 1}, kBothFaces, true, 2},
        {"unknown mode is both", {0.25, 0.25, -2}, {0, 0, 1}, 7, true, 2},
        {"in the plane", {-1, 0.25, 0}, {1, 0, 0}, kBothFaces, false, 0},
        {"origin on the face, front mode", {0.25, 0.25, 0}, {0, 0, -1}, kFrontFaces, false, 0},
        {"origin on the face, both", {0.25, 0.25, 0}, {0, 0, -1}, kBothFaces, true, 0},
        {"behind, both", {0.25, 0.25, 2}, {0, 0, 1}, kBothFaces, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no row expects, so a query that forgets to write its output fails on
        // hits and misses alike.
        float distance = -1;
        EXPECT_EQ(RayIntersectsTrianglesF(c.origin, c.dir, kTriangle, 1, c.mode, &distance), c.hit);
        // The distance argument may be left out, and the answer must not change when it is.
        EXPECT_EQ(RayIntersectsTrianglesF(c.origin, c.dir, kTriangle, 1, c.mode), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(distance, c.distance);
        } else {
            // A miss still writes the output: it becomes FLT_MAX instead of keeping the earlier
            // -1.
            EXPECT_EQ(distance, FLT_MAX);
        }
    }
}

TEST(GeometryQueries, NearestOfManyTriangles) {
    // Three stacked copies at z = 0, 3 and -1; the nearest from above is z = 3.
    float triangles[27];
    const float heights[3] = {0, 3, -1};
    for (int t = 0; t < 3; ++t)
        for (int v = 0; v < 3; ++v) {
            // Each triangle takes nine floats, three per vertex, so vertex 1 of triangle 2 starts
            // at 9 * 2 + 3 * 1 = 21. Only z differs from kTriangle.
            triangles[9 * t + 3 * v] = kTriangle[3 * v];
            triangles[9 * t + 3 * v + 1] = kTriangle[3 * v + 1];
            triangles[9 * t + 3 * v + 2] = heights[t];
        }
    float distance = 0;
    EXPECT_TRUE(
        RayIntersectsTrianglesF({0.2, 0.2, 10}, {0, 0, -1}, triangles, 3, kBothFaces, &distance));
    // From z = 10 down to z = 3 is 7. The nearest copy sits in the middle of the array, so
    // returning the first hit (10) or the last (11) would fail.
    EXPECT_FLOAT_EQ(distance, 7);
    // A count of zero or less means no triangles, so the ray that has just hit now misses.
    EXPECT_FALSE(
        RayIntersectsTrianglesF({0.2, 0.2, 10}, {0, 0, -1}, triangles, 0, kBothFaces, &distance));
    EXPECT_FALSE(RayIntersectsTrianglesF({0.2, 0.2, 10}, {0, 0, -1}, triangles, -3, kBothFaces));
}

TEST(GeometryQueries, SegmentAndSphere) {
    const Vector3D c(0, 0, 0);
    struct Case {
        const char *name;
        Vector3D a, b;
        bool hit;
    };
    // Contact is strict: a closest approach of exactly the radius misses. "Ends short" and "starts
    // beyond" lie on a line that does pierce the sphere, so they fail if the segment is treated as
    // endless. When a = b there is no direction, and the answer is whether that point lies inside.
    const Case cases[] = {
        {"a = b inside", {0.5, 0, 0}, {0.5, 0, 0}, true},
        {"a = b outside", {2, 0, 0}, {2, 0, 0}, false},
        {"ends exactly on the surface", {-5, 0, 0}, {-1, 0, 0}, false},
        {"passes through", {-5, 0.5, 0}, {5, 0.5, 0}, true},
        {"passes at exactly the radius", {-5, 1, 0}, {5, 1, 0}, false},
        {"ends short", {-5, 0, 0}, {-1.01, 0, 0}, false},
        {"starts beyond", {1.01, 0, 0}, {5, 0, 0}, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(SegmentIntersectsSphere(k.a, k.b, c, 1.0), k.hit);
        // Swapping the ends must not change the answer, and it runs each end condition from the
        // other side.
        EXPECT_EQ(SegmentIntersectsSphere(k.b, k.a, c, 1.0), k.hit);
    }
}

TEST(GeometryQueries, SphereAndCylinder) {
    // Cylinder of radius 1 from the origin up z for 10.
    const Vector3D base(0, 0, 0), axis(0, 0, 1);
    struct Case {
        const char *name;
        Vector3D centre;
        double radius;
        bool hit;
    };
    // The rim rows need the true distance to the edge of the cap. From (1.5,0,10.5) the nearest
    // point is (1,0,10), at sqrt(0.25 + 0.25) = 0.707, so radius 0.75 hits and 0.7 misses.
    // Checking side and cap separately would accept 0.7, because the centre is only 0.5 beyond
    // each.
    const Case cases[] = {
        {"beside the side", {2.5, 0, 5}, 1.0, false},
        {"touching the side", {2, 0, 5}, 1.0, false}, // strict
        {"into the side", {1.9, 0, 5}, 1.0, true},
        {"above the cap", {0, 0, 11.5}, 1.0, false},
        {"into the cap", {0, 0, 10.9}, 1.0, true},
        {"below the base", {0.5, 0, -0.9}, 1.0, true},
        {"near the rim", {1.5, 0, 10.5}, 0.75, true},
        {"off the rim", {1.5, 0, 10.5}, 0.7, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(SphereIntersectsCylinder(k.centre, k.radius, base, axis, 1.0, 10.0), k.hit);
    }
    // A cylinder without radius seen along its axis does not produce NaNs.
    EXPECT_TRUE(SphereIntersectsCylinder({0, 0, 10.5}, 1.0, base, axis, 0.0, 10.0));
}

TEST(GeometryQueries, RaysAndSpheresInDoubles) {
    EXPECT_TRUE(RayIntersectsSphere({0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 2)); // from inside
    EXPECT_TRUE(RayIntersectsSphere({-5, 0, 0}, {1, 0, 0}, {0, 0, 0}, 2));
    EXPECT_FALSE(RayIntersectsSphere({5, 0, 0}, {1, 0, 0}, {0, 0, 0}, 2)); // behind
    // Touching counts as a hit here, unlike in SegmentIntersectsSphere, where a line at exactly
    // the radius misses.
    EXPECT_TRUE(RayIntersectsSphere({-5, 2, 0}, {1, 0, 0}, {0, 0, 0}, 2)); // tangent
    EXPECT_FALSE(RayIntersectsSphere({-5, 2.1, 0}, {1, 0, 0}, {0, 0, 0}, 2));

    const Sphere s(2.0, {0, 0, 0});
    EXPECT_TRUE(s.Intersects({{-5, 0, 0}, {1, 0, 0}}));
    EXPECT_FALSE(s.Intersects({{5, 0, 0}, {1, 0, 0}}));
    const Sphere::RayHit inside = s.IntersectRay({{0.5, 0, 0}, {0, 1, 0}});
    EXPECT_TRUE(inside.hit);
    // From inside, the hit is at the ray's own origin, not at the exit point, which would be
    // sqrt(4 - 0.25) = 1.94 away.
    EXPECT_EQ(inside.distance, 0.0);

    // The centre is 0.5 above the triangle's interior, so radius 0.5 touches at a single point and
    // counts, while 0.49 falls short.
    const Sphere t(0.5, {0.25, 0.25, 0.5});
    EXPECT_TRUE(t.IntersectsTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_FALSE(
        Sphere(0.49, {0.25, 0.25, 0.5}).IntersectsTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
}

TEST(GeometryQueries, SegmentAgainstTriangle) {
    const Vector3D p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    struct Case {
        const char *name;
        Vector3D origin, dir;
        bool singleSided;
        bool hit;
        Vector3D point;
    };
    // The second argument is a direction with no end: from z = 200 with dir (0,0,-0.5) the plane
    // is 400 lengths away and is still hit. Only what lies behind the origin is left out. A corner
    // counts as part of the triangle.
    const Case cases[] = {
        {"front, single-sided", {0.25, 0.25, 2}, {0, 0, -1}, true, true, {0.25, 0.25, 0}},
        {"back, single-sided", {0.25, 0.25, -2}, {0, 0, 1}, true, false, {}},
        {"back, two-sided", {0.25, 0.25, -2}, {0, 0, 1}, false, true, {0.25, 0.25, 0}},
        {"slanted", {0, 0, 1}, {0.5, 0.25, -1}, true, true, {0.5, 0.25, 0}},
        {"through a vertex", {1, 0, 3}, {0, 0, -1}, true, true, {1, 0, 0}},
        {"beside", {0.75, 0.75, 2}, {0, 0, -1}, true, false, {}},
        {"behind the origin", {0.25, 0.25, 2}, {0, 0, 1}, false, false, {}},
        {"parallel to the plane", {0.25, 0.25, 0}, {1, 0, 0}, false, false, {}},
        {"length does not bound it", {0.25, 0.25, 200}, {0, 0, -0.5}, true, true, {0.25, 0.25, 0}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        SingleSidedSwitch sided(k.singleSided);
        // Starts far from every expected point, so a hit that leaves the output unwritten is
        // caught. Its value after a miss is not checked.
        Vector3D hit(-9, -9, -9);
        EXPECT_EQ(SegmentIntersectsTriangle(k.origin, k.dir, p0, p1, p2, hit), k.hit);
        if (k.hit) {
            EXPECT_NEAR(kmt::Distance(hit, k.point), 0.0, 1e-12);
        }
    }
    Vector3D hit;
    // Two equal corners leave a triangle with no area and no normal. Each call collapses a
    // different edge from p0, and both must report a miss.
    EXPECT_FALSE(SegmentIntersectsTriangle({0, 0, 1}, {0, 0, -1}, p0, p0, p2, hit));
    EXPECT_FALSE(SegmentIntersectsTriangle({0, 0, 1}, {0, 0, -1}, p0, p1, p0, hit));
}

// The slack lets a ray passing just outside a triangle (by a fraction of
// its extent) hit it, on the plane where the ray meets it.
TEST(GeometryQueries, SegmentAgainstTriangleWithSlack) {
    const Vector3D p0(0, 0, 0), p1(2, 0, 0), p2(0, 2, 0);
    struct Case {
        const char *name;
        Vector3D origin, dir;
        double slack;
        bool singleSided;
        bool hit;
    };
    // With legs of 2, y = 1 + 1e-6 at x = 1 is outside by 1e-6 / 2 = 5e-7 of the extent, within
    // 1e-5, while 1 + 1e-3 gives 5e-4 and misses. The slack widens only the outline: facing and
    // the side of the origin are still enforced.
    const Case cases[] = {
        {"through a vertex's rounded copy, no slack",
         {-1e-7, -1e-7, 1},
         {0, 0, -1},
         0.0,
         true,
         false},
        {"through a vertex's rounded copy", {-1e-7, -1e-7, 1}, {0, 0, -1}, 1e-5, true, true},
        {"beyond an edge by a micrometre", {1, 1 + 1e-6, 1}, {0, 0, -1}, 1e-5, true, true},
        {"beyond the slack", {1, 1 + 1e-3, 1}, {0, 0, -1}, 1e-5, true, false},
        {"beyond the first edge", {1, -1e-6, 1}, {0, 0, -1}, 1e-5, true, true},
        {"back face, single-sided", {-1e-7, -1e-7, -1}, {0, 0, 1}, 1e-5, true, false},
        {"back face, two-sided", {-1e-7, -1e-7, -1}, {0, 0, 1}, 1e-5, false, true},
        {"inside, behind the origin", {0.5, 0.5, -1}, {0, 0, -1}, 1e-5, false, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        SingleSidedSwitch sided(k.singleSided);
        Vector3D hit(-9, -9, -9);
        EXPECT_EQ(SegmentIntersectsTriangleWithin(k.origin, k.dir, p0, p1, p2, k.slack, hit),
                  k.hit);
        if (k.hit) {
            // The rays run along z, so the hit keeps the origin's x and y. A point pulled back
            // onto the triangle would be off by at least 1e-7 and fail.
            EXPECT_NEAR(hit.x, k.origin.x, 1e-12);
            EXPECT_NEAR(hit.y, k.origin.y, 1e-12);
            EXPECT_NEAR(hit.z, 0.0, 1e-12);
        }
    }
}

TEST(GeometryQueries, SignAndPointInTriangle2D) {
    EXPECT_EQ(Sign(3.5), 1);
    // No tolerance around zero: the smallest magnitudes keep their sign.
    EXPECT_EQ(Sign(-1e-300), -1);
    EXPECT_EQ(Sign(0.0), 0);
    // NaN is neither above nor below zero, so it gives 0.
    EXPECT_EQ(Sign(std::nan("")), 0);

    // The same triangle in both windings, stored as x, y pairs; the answer must not depend on the
    // order of the corners.
    const double ccw[6] = {0, 0, 4, 0, 0, 4};
    const double cw[6] = {0, 0, 0, 4, 4, 0};
    struct Case {
        double x, y;
        bool inside;
    };
    const Case cases[] = {
        {1, 1, true},
        {0, 0, true},
        {2, 2, true},            // vertex, hypotenuse
        {2, 2.0000000001, true}, // within 1e-8 of the edge's line
        {3, 3, false},
        {-0.1, 1, false},
        {1, -1, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PointInTriangle2D(c.x, c.y, ccw), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(PointInTriangle2D(c.x, c.y, cw), c.inside) << c.x << "," << c.y;
    }
}
