/*
 * Checks the single-precision geometry kernels for containment, overlap, ray hits and closest
 * points, on shapes small enough to work out by hand. Tables of cases put inputs exactly on a
 * boundary and just past it, so they fix that touching counts as contact. Two small helpers build
 * the points and frustums. A ray that misses must leave its output parameter as it was, and the
 * random test that checks triangles against a box leans on this. The tests share only constants,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/GeometryKernelsF.h"

namespace {

// Sine of 45 degrees, which is also its cosine. A quaternion holds the half angle, so this one
// value fills both non-zero parts of a 90 degree turn.
const float kS45 = std::sin(0.25f * 3.14159265f);

Float4 P(float x, float y, float z) {
    return Float4(x, y, z);
}

// Builds a frustum symmetric about its axis, with half angles in radians. Each slope is a tangent,
// the sideways reach per unit of depth: a half angle of 45 degrees gives slope 1, so at depth 5
// the sides stand at -5 and 5. Without q or apex it sits at the origin, unturned, looking along
// +z.
FrustumF Frustum(float halfAngleX, float halfAngleY, float nearDistance, float farDistance,
                 const float q[4] = nullptr, const float apex[3] = nullptr) {
    FrustumF f{};
    for (int i = 0; i < 3; ++i)
        f.apex[i] = apex ? apex[i] : 0.0f;
    // Components run x, y, z, w, so the 1 comes last.
    const float identity[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i)
        f.orientation[i] = q ? q[i] : identity[i];
    f.xUpperSlope = std::tan(halfAngleX);
    f.xLowerSlope = -std::tan(halfAngleX);
    f.yUpperSlope = std::tan(halfAngleY);
    f.yLowerSlope = -std::tan(halfAngleY);
    f.nearDistance = nearDistance;
    f.farDistance = farDistance;
    return f;
}

} // namespace

TEST(KernelsF, PointContainment) {
    const BoxF box{{1, 2, 3}, {1, 1, 2}};
    struct Case {
        Float4 p;
        bool inside;
    };
    // The box is a centre with half extents, so it spans x 0 to 2, y 1 to 3 and z 1 to 5. The
    // point (0, 1, 1) is therefore its lowest corner, and z 5.5 lies past the top.
    const Case boxCases[] = {
        {P(1, 2, 3), true}, {P(2, 2, 3), true}, // on a face
        {P(0, 1, 1), true}, {P(2.001f, 2, 3), false}, {P(1, 2, 5.5f), false},
    };
    for (const auto &c : boxCases)
        EXPECT_EQ(BoxContainsPointF(box, c.p), c.inside) << c.p.x << "," << c.p.y << "," << c.p.z;

    const float quarter = 0.25f * 3.14159265f;
    const FrustumF f = Frustum(quarter, quarter, 1, 100);
    const Case frustumCases[] = {
        {P(0, 0, 1), true},   // on the near plane
        {P(0, 0, 100), true}, // on the far plane
        {P(0, 0, 0.99f), false}, {P(0, 0, 100.5f), false}, {P(4.9f, -4.9f, 5), true},
        {P(5.1f, 0, 5), false},  {P(0, -5.1f, 5), false},
    };
    for (const auto &c : frustumCases)
        EXPECT_EQ(FrustumContainsPointF(f, c.p), c.inside) << c.p.x << "," << c.p.y << "," << c.p.z;

    // Turned to look along world +x from (100, 0, 0).
    const float q[4] = {0, kS45, 0, kS45};
    const float apex[3] = {100, 0, 0};
    // The quaternion turns 90 degrees about y and takes +z to +x, so depth is now x - 100. The
    // first point below has depth 50 and is 10 off the axis both ways; the second has depth -50,
    // behind the apex; the third has depth 0, short of the near plane.
    const FrustumF turned = Frustum(quarter, quarter, 1, 100, q, apex);
    EXPECT_TRUE(FrustumContainsPointF(turned, P(150, 10, -10)));
    EXPECT_FALSE(FrustumContainsPointF(turned, P(50, 0, 0)));
    EXPECT_FALSE(FrustumContainsPointF(turned, P(100, 0, 50)));
}

TEST(KernelsF, SphereOverlaps) {
    const BoxF box{{0, 0, 0}, {1, 1, 1}};
    struct BoxCase {
        SphereF s;
        bool overlaps;
    };
    // From (2, 2, 0) the nearest box point is (1, 1, 0), at distance sqrt(2), about 1.4142. Radius
    // 1.415 just reaches it and 1.41 does not, although both spheres would overlap the box's faces
    // if each axis were tested alone.
    const BoxCase boxCases[] = {
        {{{3, 0, 0}, 2}, true},                                    // touching a face
        {{{3, 0, 0}, 1.99f}, false}, {{{2, 2, 0}, 1.415f}, true},  // near an edge
        {{{2, 2, 0}, 1.41f}, false}, {{{0.5f, 0, 0}, 0.1f}, true}, // inside
    };
    for (const auto &c : boxCases)
        EXPECT_EQ(BoxIntersectsSphereF(c.s, box), c.overlaps)
            << c.s.center[0] << " r " << c.s.radius;

    const float quarter = 0.25f * 3.14159265f;
    const FrustumF f = Frustum(quarter, quarter, 1, 100);
    struct FrustumCase {
        SphereF s;
        // 0 is apart, 1 is touching or straddling the boundary, 2 is wholly inside.
        int expected;
    };
    const FrustumCase frustumCases[] = {
        {{{0, 0, 50}, 1}, 2},      {{{0, 0, 1}, 0.5f}, 1}, // across the near plane
        {{{0, 0, 100}, 1}, 1},                             // across the far plane
        {{{0, 0, -5}, 1}, 0},                              // behind
        {{{20, 0, 10}, 1}, 0},                             // beside a side plane
        {{{10, 0, 10}, 1}, 1},                             // centre on a side plane
        {{{0, 0, 0.5f}, 0.5f}, 1},                         // touching the near plane from outside
    };
    for (const auto &c : frustumCases)
        EXPECT_EQ(FrustumIntersectsSphereF(c.s, f), c.expected)
            << c.s.center[0] << "," << c.s.center[2] << " r " << c.s.radius;
}

TEST(KernelsF, SphereAgainstTriangleIgnoresWinding) {
    const Float4 a = P(0, 0, 0), b = P(1, 0, 0), c = P(0, 1, 0);
    struct Case {
        SphereF s;
        bool overlaps;
    };
    // The corner cases use a 3-4-5 triangle: (-0.3, -0.4) is exactly 0.5 from the origin. The edge
    // case is sqrt(0.2² + 0.1²), about 0.224, from a-b, within its radius of 0.25.
    const Case cases[] = {
        {{{0.25f, 0.25f, 0.5f}, 0.5f}, true},
        {{{0.25f, 0.25f, 0.5f}, 0.49f}, false},
        {{{-0.3f, -0.4f, 0}, 0.5f}, true}, // touches the corner at the origin
        {{{-0.3f, -0.4f, 0}, 0.49f}, false},
        {{{0.5f, -0.2f, 0.1f}, 0.25f}, true}, // reaches the edge a-b
        {{{2, 2, 0}, 0.5f}, false},           // in the plane, away from it
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.s.center[0] << "," << k.s.center[1] << ","
                                        << k.s.center[2] << " r " << k.s.radius);
        EXPECT_EQ(SphereIntersectsTriangleF(k.s, a, b, c), k.overlaps);
        // Swapping two vertices reverses the winding; the call after it keeps the winding but
        // starts at another vertex.
        EXPECT_EQ(SphereIntersectsTriangleF(k.s, a, c, b), k.overlaps);
        EXPECT_EQ(SphereIntersectsTriangleF(k.s, b, c, a), k.overlaps);
    }
    // Zero area: the edges still decide, without NaNs.
    EXPECT_TRUE(SphereIntersectsTriangleF({{1, 0.2f, 0}, 0.3f}, a, b, P(2, 0, 0)));
    // The three corners lie on the x axis, so the triangle is a segment from 0 to 2 and the
    // sphere's distance to it is just its y: 0.2 is within radius 0.3, 0.4 is not.
    EXPECT_FALSE(SphereIntersectsTriangleF({{1, 0.4f, 0}, 0.3f}, a, b, P(2, 0, 0)));
}

TEST(KernelsF, RayAgainstTriangle) {
    const Float4 a = P(0, 0, 0), b = P(1, 0, 0), c = P(0, 1, 0);
    struct Case {
        const char *name;
        Float4 origin, dir;
        bool hit;
        float t;
    };
    // The parameter counts multiples of dir, which need not be unit length: from z = 3 with dir z
    // = -2 the plane is reached at 1.5. Both faces can be hit, and a ray lying in the plane is a
    // miss even where it would run through the triangle.
    const Case cases[] = {
        {"interior from the front", P(0.25f, 0.25f, 2), P(0, 0, -1), true, 2},
        {"interior from the back", P(0.25f, 0.25f, -2), P(0, 0, 1), true, 2},
        {"through a vertex", P(1, 0, 5), P(0, 0, -1), true, 5},
        {"through an edge", P(0.5f, 0.5f, 3), P(0, 0, -2), true, 1.5f},
        {"beside", P(0.6f, 0.6f, 3), P(0, 0, -1), false, 0},
        {"triangle behind the origin", P(0.25f, 0.25f, 2), P(0, 0, 1), false, 0},
        {"in the triangle's plane", P(-1, 0.25f, 0), P(1, 0, 0), false, 0},
        {"origin on the triangle", P(0.25f, 0.25f, 0), P(0, 0, 1), true, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // A marker no case expects as a hit, so the check below also shows that a miss leaves t
        // unwritten.
        float t = -123.0f;
        EXPECT_EQ(RayIntersectsTriangleF(k.origin, k.dir, a, b, c, t), k.hit);
        EXPECT_FLOAT_EQ(t, k.hit ? k.t : -123.0f);
    }
}

TEST(KernelsF, RayAgainstSphereAndBoxes) {
    const SphereF sphere{{0, 0, 0}, 2};
    struct Case {
        const char *name;
        Float4 origin, dir;
        bool hit;
        float t;
    };
    const Case sphereCases[] = {
        {"from inside: exit point", P(0, 0, 0), P(1, 0, 0), true, 2},
        {"from outside: entry point", P(-5, 0, 0), P(1, 0, 0), true, 3},
        {"looking away", P(5, 0, 0), P(1, 0, 0), false, 0},
        {"tangent", P(-5, 2, 0), P(1, 0, 0), true, 5},
        {"passing by", P(-5, 2.01f, 0), P(1, 0, 0), false, 0},
    };
    for (const auto &k : sphereCases) {
        SCOPED_TRACE(k.name);
        float t = -123.0f;
        EXPECT_EQ(RayIntersectsSphereF(k.origin, k.dir, sphere, t), k.hit);
        EXPECT_NEAR(t, k.hit ? k.t : -123.0f, 1e-5f);
    }

    const BoxF box{{0, 0, 0}, {1, 1, 1}};
    // Unlike the sphere, a ray starting inside the box reports where its line entered, behind the
    // origin: -1 here. A box wholly behind is still a miss. With a zero direction component the
    // origin alone decides that slab, bounds included.
    const Case boxCases[] = {
        {"from inside: negative entry", P(0, 0, 0), P(1, 0, 0), true, -1},
        {"parallel, outside the slab", P(2, 0, -5), P(0, 0, 1), false, 0},
        {"parallel, on the slab bound", P(1, 0, -5), P(0, 0, 1), true, 4},
        {"diagonal", P(-3, -3, 0), P(1, 1, 0), true, 2},
        {"box behind", P(0, 0, 5), P(0, 0, 1), false, 0},
        {"scaled direction", P(-5, 0, 0), P(2, 0, 0), true, 2},
    };
    for (const auto &k : boxCases) {
        SCOPED_TRACE(k.name);
        float t = -123.0f;
        EXPECT_EQ(RayIntersectsBoxF(k.origin, k.dir, box, t), k.hit);
        EXPECT_NEAR(t, k.hit ? k.t : -123.0f, 1e-6f);
    }

    // Half extents (2, 0.5, 0.5) turned 45 degrees about z, hit end-on
    // along the diagonal.
    const float s = std::sin(22.5f * 3.14159265f / 180), c = std::cos(22.5f * 3.14159265f / 180);
    const OrientedBoxF oriented{{0, 0, 0}, {2, 0.5f, 0.5f}, {0, 0, s, c}};
    const float r = 1.0f / std::sqrt(2.0f);
    float t = 0;
    // The ray starts 10 * sqrt(2) from the centre and its direction has unit length, so t is a
    // distance: about 14.14 less the half extent 2 gives 12.14.
    ASSERT_TRUE(RayIntersectsOrientedBoxF(P(-10, -10, 0), P(r, r, 0), oriented, t));
    EXPECT_NEAR(t, 10 * std::sqrt(2.0f) - 2, 1e-4f);
    // Beside the turned box, then through its middle.
    EXPECT_FALSE(RayIntersectsOrientedBoxF(P(-10, 3, 0), P(1, 0, 0), oriented, t));
    // The turned box reaches up to y = (2 + 0.5) / sqrt(2), about 1.77, so y = 1 hits and y = 3
    // passes over. Unturned it would end at 0.5.
    EXPECT_TRUE(RayIntersectsOrientedBoxF(P(-10, 1, 0), P(1, 0, 0), oriented, t));
    // The same ray hits the box unturned.
    const OrientedBoxF straight{{0, 0, 0}, {2, 0.5f, 0.5f}, {0, 0, 0, 1}};
    EXPECT_TRUE(RayIntersectsOrientedBoxF(P(-10, 0.4f, 0), P(1, 0, 0), straight, t));
    // From x = -10 to the face at x = -2.
    EXPECT_FLOAT_EQ(t, 8);
}

TEST(KernelsF, RayTriangleAgreesWithRayBoxOnRandomRays) {
    // Property: a ray hits a unit square (two triangles) exactly when the slab
    // test hits the flat box of the square, at the same parameter.
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-2, 2);
    const Float4 a = P(-1, -1, 0), b = P(1, -1, 0), c = P(1, 1, 0), d = P(-1, 1, 0);
    // With no thickness in z, the slab test enters and leaves at the square's plane, so its
    // parameter can be compared with the triangles'.
    const BoxF flat{{0, 0, 0}, {1, 1, 0}};
    for (int i = 0; i < 2000; ++i) {
        // Origins keep z at 3 or more and dir z is -1, so each ray crosses the plane z = 0 ahead
        // of it, at t equal to the origin's z.
        const Float4 origin = P(u(rng), u(rng), 5 + u(rng));
        const Float4 dir = P(u(rng) * 0.3f, u(rng) * 0.3f, -1);
        float t1 = 0, t2 = 0, tb = 0;
        const bool tri = RayIntersectsTriangleF(origin, dir, a, b, c, t1) ||
                         RayIntersectsTriangleF(origin, dir, a, c, d, t2);
        const bool slab = RayIntersectsBoxF(origin, dir, flat, tb);
        // For a slab hit this is the distance from the crossing point to the nearest side of the
        // square: a crossing at (0.9, 0.2) gives 0.1.
        const float edge =
            std::min({1 - std::fabs(origin.x + dir.x * tb), 1 - std::fabs(origin.y + dir.y * tb)});
        if (std::fabs(edge) < 1e-4f)
            continue; // too close to the border to compare float roundings
        ASSERT_EQ(tri, slab) << i;
        if (tri) {
            // The second triangle is tried only when the first misses, and a miss leaves its
            // parameter at 0. The larger of the two is thus the one from the triangle that was
            // hit.
            EXPECT_NEAR(std::max(t1, t2), tb, 1e-4f);
        }
    }
}

TEST(KernelsF, ClosestPointAndPointInTriangle) {
    const Float4 a = P(0, 0, 0), b = P(2, 0, 0);
    struct Case {
        Float4 p, expected;
    };
    // One point lies beside the segment and two lie past its ends. Projected on the line they fall
    // at x = 1, -1 and 3, and the last two must be held to the end points 0 and 2.
    const Case cases[] = {
        {P(1, 5, 0), P(1, 0, 0)}, {P(-1, 1, 0), P(0, 0, 0)}, {P(3, -1, 1), P(2, 0, 0)}};
    for (const auto &c : cases) {
        const Float4 q = ClosestPointOnSegmentF(a, b, c.p);
        EXPECT_FLOAT_EQ(q.x, c.expected.x);
        EXPECT_FLOAT_EQ(q.y, c.expected.y);
        EXPECT_FLOAT_EQ(q.z, c.expected.z);
    }
    // A segment of zero length has no direction to project on, so the answer has to be its one
    // point.
    const Float4 same = ClosestPointOnSegmentF(a, a, P(1, 1, 1));
    EXPECT_EQ(same.x, 0.0f);

    const Float4 t0 = P(0, 0, 0), t1 = P(1, 0, 0), t2 = P(0, 1, 0);
    EXPECT_TRUE(PointInTriangleF(P(0.2f, 0.2f, 0), t0, t1, t2));
    EXPECT_TRUE(PointInTriangleF(P(0.2f, 0.2f, 0), t0, t2, t1));
    EXPECT_TRUE(PointInTriangleF(P(1, 0, 0), t0, t1, t2));       // vertex
    EXPECT_TRUE(PointInTriangleF(P(0.5f, 0.5f, 0), t0, t1, t2)); // edge
    // The slanted edge is x + y = 1, and this point sums to 1.2.
    EXPECT_FALSE(PointInTriangleF(P(0.6f, 0.6f, 0), t0, t1, t2));
    EXPECT_FALSE(PointInTriangleF(P(-0.1f, 0.5f, 0), t2, t1, t0));
}
