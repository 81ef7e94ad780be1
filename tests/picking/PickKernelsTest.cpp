#include "picking/PickKernels.h"

#include <gtest/gtest.h>

#include "picking/IntersectViewRayVisitor.h"

using kmt::Vector2D;
using kmt::Vector3D;

TEST(PointInPolygon2D, HalfOpenEvenOddRule) {
    const std::vector<Vector2D> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    struct Case {
        double x, y;
        bool inside;
    } cases[] = {
        {1, 1, true},   {3, 1, false}, {-1, 1, false}, {1, 3, false},
        // x on the left edge's x: that edge lies wholly at x >= px and never
        // counts; the right edge lies wholly at x > px: still one crossing.
        {0, 1, false},
        // x on the right edge: the bottom edge from x < 2 to x = 2 counts.
        {2, 1, true},
        {1.999, 1.999, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PointInPolygon2D(c.x, c.y, square), c.inside) << c.x << "," << c.y;
    EXPECT_FALSE(PointInPolygon2D(0, 0, {}));
    // Vertical edges alone never count.
    EXPECT_FALSE(PointInPolygon2D(1, 5, {{1, 0}, {1, 10}}));
}

TEST(ClosestPointRaySegment, ClampsToTheSegment) {
    const kmt::Ray ray({0, 0, 0}, {0, 0, 1});
    struct Case {
        Vector3D a, d, closest;
        double squared;
    } cases[] = {
        // Crossing the ray: closest point on the ray's line.
        {{-1, 1, 5}, {2, 0, 0}, {0, 1, 5}, 1.0},
        // Beyond the segment's end: the end point.
        {{-3, 1, 5}, {1, 0, 0}, {-2, 1, 5}, 5.0},
        // Behind the origin: measured to the origin.
        {{-1, 0, -4}, {2, 0, 0}, {0, 0, -4}, 16.0},
        // Parallel to the ray.
        {{1, 0, 2}, {0, 0, 3}, {1, 0, 2}, 1.0},
    };
    for (const Case &c : cases) {
        Vector3D p;
        EXPECT_NEAR(ClosestPointRaySegment(ray, c.a, c.d, p), c.squared, 1e-9);
        EXPECT_NEAR((p - c.closest).Length(), 0.0, 1e-9);
    }
}

TEST(IntersectViewRayVisitor, ToleranceAndRayDistance) {
    struct Case {
        int32_t pixels;
        float squared;
    } cases[] = {{-1, 1.0f}, {0, 1.0f}, {1, 4.0f}, {3, 16.0f}, {-7, 1.0f}};
    for (const Case &c : cases) {
        IntersectViewRayVisitor v({0, 0, 0}, {0, 0, 1}, 3, c.pixels, 90.0, 100, {0, 0, 1});
        EXPECT_FLOAT_EQ(v.squaredPixelTolerance, c.squared) << c.pixels;
        // 2 tan(45°) p / 100 per metre of depth.
        EXPECT_NEAR(v.PickToleranceAt({5, 5, 10}), 10 * 2.0 * std::sqrt(c.squared) / 100.0, 1e-9);
        EXPECT_EQ(v.PickToleranceAt({0, 0, 0}), 0.0);
    }
    IntersectViewRayVisitor v({0, 0, 0}, {0, 0, 1}, 3, 0, 60.0, 100, {0, 0, 1});
    EXPECT_NEAR(v.DistanceSqToRay({3, 4, 10}), 25.0, 1e-9);
    EXPECT_NEAR(v.DistanceSqToRay({3, 4, -10}), 125.0, 1e-9); // behind the eye
}
