/*
 * Checks ray hits against Plane and Sphere, the memory layout of these types, and how Sphere and
 * BoundingSphere grow. The two sphere types follow different rules: Sphere::ExpandBy refits itself
 * to any point it is given, while BoundingSphere has an empty state and leaves itself alone when
 * the new point is already inside. Expected values are worked by hand for the small cases, and
 * seeded random points test that nothing added earlier falls outside.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/BoundingSphere.h"
#include "core/Plane.h"
#include "core/Sphere.h"

using kmt::Ray;
using kmt::Vector3D;

// The conditions are decided at compile time, so a reordered member stops the build. Note that
// Sphere puts its radius first and BoundingSphere its centre, which also sets the order of their
// constructor arguments below.
TEST(Layouts, MatchTheStoredOrder) {
    static_assert(sizeof(Plane) == 4 * sizeof(double));
    static_assert(offsetof(Sphere, radius) == 0 && offsetof(Sphere, center) == sizeof(double));
    static_assert(offsetof(BoundingSphere, center) == 0 &&
                  offsetof(BoundingSphere, radius) == sizeof(Vector3D));
    static_assert(offsetof(Ray, origin) == 0 && offsetof(Ray, direction) == sizeof(Vector3D));
    SUCCEED();
}

TEST(Plane, IntersectRay) {
    // The normal comes first, then a point on the plane: d = -(2 * 1) = -2, and 2z - 2 = 0 gives z
    // = 1.
    const Plane ground({0, 0, 2}, {0, 0, 1}); // z = 1, normal not normalised
    EXPECT_DOUBLE_EQ(ground.d, -2.0);
    struct Case {
        Ray ray;
        bool hit;
        Vector3D point;
    };
    const Case cases[] = {
        {{{3, 4, 10}, {0, 0, -1}}, true, {3, 4, 1}},
        {{{3, 4, 10}, {0, 0, 1}}, false, {0, 0, 0}},  // plane behind
        {{{0, 0, 1}, {1, 0, 0}}, true, {0, 0, 1}},    // lies in the plane
        {{{0, 0, 1.5}, {1, 0, 0}}, false, {0, 0, 0}}, // parallel, off the plane
        {{{0, 0, 1}, {0, 0, 1}}, true, {0, 0, 1}},    // starts on it
        {{{0, 0, 5}, {1, 0, -2}}, true, {2, 0, 1}},
    };
    for (const auto &c : cases) {
        const Plane::RayHit h = ground.IntersectRay(c.ray);
        EXPECT_EQ(h.hit, c.hit);
        // The point is compared on a miss too, so a miss must report the origin. In the last case
        // t = (1 - 5) / -2 = 2, which leads to (2, 0, 1).
        EXPECT_NEAR(kmt::Distance(h.point, c.point), 0.0, 1e-12);
    }
}

TEST(Sphere, IntersectRay) {
    const Sphere s(2.0, {10, 0, 0});
    struct Case {
        Ray ray;
        bool hit;
        double distance;
    };
    // The near side lies at 10 - 2 = 8. A direction of length 3 reaches it at parameter 8/3, but
    // the expected distance stays 8.
    const Case cases[] = {
        {{{10, 1, 0}, {1, 0, 0}}, true, 0.0},  // from inside
        {{{0, 0, 0}, {1, 0, 0}}, true, 8.0},   // entry point
        {{{0, 0, 0}, {3, 0, 0}}, true, 8.0},   // distance in world units
        {{{0, 0, 0}, {-1, 0, 0}}, false, 0.0}, // wholly behind
        {{{0, 2, 0}, {1, 0, 0}}, true, 10.0},  // tangent
        {{{0, 2.001, 0}, {1, 0, 0}}, false, 0.0},
    };
    for (const auto &c : cases) {
        const Sphere::RayHit h = s.IntersectRay(c.ray);
        EXPECT_EQ(h.hit, c.hit);
        EXPECT_NEAR(h.distance, c.distance, 1e-9);
    }
}

TEST(Sphere, ContainsAndExpandBy) {
    Sphere s(1.0, {0, 0, 0});
    EXPECT_TRUE(s.Contains({1, 0, 0}));
    EXPECT_FALSE(s.Contains({1.001, 0, 0}));
    // The new sphere spans from the far side, x = -1, to the point at x = 3, which gives radius 2
    // and centre 1.
    s.ExpandBy({3, 0, 0});
    EXPECT_DOUBLE_EQ(s.radius, 2.0);
    EXPECT_EQ(s.center, Vector3D(1, 0, 0));
    // No containment test: a point inside moves and shrinks the sphere.
    s.ExpandBy({1.5, 0, 0});
    EXPECT_DOUBLE_EQ(s.radius, 1.25);
    EXPECT_DOUBLE_EQ(s.center.x, 0.25); // spans -1 (far side) to 1.5
    // A point at the centre gives no direction to move in, so the sphere must stay as it is
    // instead of shrinking.
    s.ExpandBy(s.center);
    EXPECT_DOUBLE_EQ(s.radius, 1.25);
    EXPECT_DOUBLE_EQ(s.center.x, 0.25);
}

TEST(BoundingSphere, ExpandByPoints) {
    BoundingSphere b;
    EXPECT_TRUE(b.IsEmpty());
    // The first point turns the empty sphere into one of radius 0, which is a real sphere: the
    // next point, 2 away, gives radius 1 about the midpoint.
    b.ExpandBy({1, 1, 1});
    EXPECT_EQ(b.radius, 0.0f);
    EXPECT_EQ(b.center, Vector3D(1, 1, 1));
    b.ExpandBy({1, 3, 1});
    EXPECT_EQ(b.radius, 1.0f);
    EXPECT_EQ(b.center, Vector3D(1, 2, 1));
    b.ExpandBy({1, 2.5, 1}); // inside: nothing changes
    EXPECT_EQ(b.radius, 1.0f);
    EXPECT_EQ(b.center, Vector3D(1, 2, 1));

    // Comparisons with NaN are false, so an emptiness test written as radius < 0 alone would miss
    // this case.
    BoundingSphere nan({0, 0, 0}, std::nanf(""));
    EXPECT_TRUE(nan.IsEmpty());
}

TEST(BoundingSphere, ExpandedSphereContainsEveryPointSoFar) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    BoundingSphere b;
    std::vector<Vector3D> points;
    // Growing moves the centre, which could push out an older point, so the whole list is checked
    // again after each step.
    for (int i = 0; i < 300; ++i) {
        points.emplace_back(u(rng), u(rng), u(rng));
        b.ExpandBy(points.back());
        for (const auto &p : points)
            ASSERT_LE(kmt::Distance(p, b.center), b.radius * (1 + 1e-5));
    }
}

TEST(BoundingSphere, AroundBoxHoldsEveryCorner) {
    // Low z exceeds high z, and one inverted axis is enough to make the result empty.
    EXPECT_TRUE(BoundingSphere::AroundBox({0, 0, 1}, {1, 1, 0}).IsEmpty());
    const BoundingSphere point = BoundingSphere::AroundBox({2, 3, 4}, {2, 3, 4});
    EXPECT_EQ(point.center, Vector3D(2, 3, 4));
    EXPECT_EQ(point.radius, 0.0f);
    const BoundingSphere segment = BoundingSphere::AroundBox({-1, 0, 0}, {3, 0, 0});
    EXPECT_EQ(segment.center, Vector3D(1, 0, 0));
    EXPECT_FLOAT_EQ(segment.radius, 2.0f);
    // Geodetic triples (metres, then radians): a single-precision radius
    // rounded to nearest would leave corners outside.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> altitude(-500.0, 9000.0), angle(-3.1, 3.1);
    for (int i = 0; i < 1000; ++i) {
        Vector3D a(altitude(rng), angle(rng), angle(rng)), b(altitude(rng), angle(rng), angle(rng));
        const Vector3D low(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
        const Vector3D high(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
        const BoundingSphere s = BoundingSphere::AroundBox(low, high);
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3D p(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                             corner & 4 ? high.z : low.z);
            // There is no tolerance here, so the stored float radius itself must reach each
            // corner.
            ASSERT_LE(kmt::Distance(p, s.center), double(s.radius));
        }
    }
}

TEST(BoundingSphere, ExpandBySphere) {
    struct Case {
        const char *name;
        BoundingSphere self, other;
        Vector3D centre;
        float radius;
    };
    // The disjoint pair spans -1 to 11, giving centre 5 and radius 6; the overlapping pair spans
    // -2 to 4, giving centre 1 and radius 3. When one sphere contains the other, the larger is
    // kept unchanged.
    const Case cases[] = {
        {"empty other", {{1, 2, 3}, 4}, {}, {1, 2, 3}, 4},
        {"empty self", {}, {{1, 2, 3}, 4}, {1, 2, 3}, 4},
        {"other inside", {{0, 0, 0}, 5}, {{1, 0, 0}, 2}, {0, 0, 0}, 5},
        {"disjoint", {{0, 0, 0}, 1}, {{10, 0, 0}, 1}, {5, 0, 0}, 6},
        {"overlapping", {{0, 0, 0}, 2}, {{2, 0, 0}, 2}, {1, 0, 0}, 3},
        {"other contains self", {{1, 0, 0}, 1}, {{0, 0, 0}, 5}, {0, 0, 0}, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoundingSphere s = c.self;
        s.ExpandBySphere(c.other);
        EXPECT_NEAR(kmt::Distance(s.center, c.centre), 0.0, 1e-12);
        EXPECT_FLOAT_EQ(s.radius, c.radius);
    }
}
