/*
 * Checks polygon area and the test for simple polygons, then the segment and corner predicates of
 * SimplePolygonChecker on their own. Rings list their corners without repeating the first, so the
 * closing edge is implied. Tables of small shapes are run in both windings, since neither area nor
 * simplicity may depend on direction, and a seeded star-shaped ring covers the choice of start
 * point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/PolygonChecks.h"
#include "core/SimplePolygonChecker.h"

using kmt::Vector2D;
using Ring = std::vector<Vector2D>;

TEST(PolygonArea, ShoelaceInEitherWinding) {
    struct Case {
        const char *name;
        Ring ring;
        double area;
    };
    // Fewer than three points give area 0. The L shape is a 2 by 2 square less a unit square, so
    // 3. Near 1e6 the coordinate products are about 1e12, still exact integers in a double, so the
    // tight tolerance holds there too.
    const Case cases[] = {
        {"unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.0},
        {"two points", {{0, 0}, {5, 5}}, 0.0},
        {"empty", {}, 0.0},
        {"triangle", {{0, 0}, {4, 0}, {0, 3}}, 6.0},
        {"L shape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 3.0},
        {"collinear", {{0, 0}, {1, 0}, {2, 0}}, 0.0},
        {"far from the origin",
         {{1e6, 1e6}, {1e6 + 2, 1e6}, {1e6 + 2, 1e6 + 2}, {1e6, 1e6 + 2}},
         4.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(PolygonArea(c.ring), c.area, 1e-9);
        Ring reversed(c.ring.rbegin(), c.ring.rend());
        EXPECT_NEAR(PolygonArea(reversed), c.area, 1e-9);
    }
}

TEST(PolygonArea, InvariantUnderRotationOfTheStartPoint) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> radius(1, 10);
    Ring ring;
    for (int i = 0; i < 40; ++i) {
        // Angles rise in steps of 9 degrees and radii stay positive, so the edges cannot cross
        // whatever radii are drawn.
        const double a = 2 * 3.141592653589793 * i / 40;
        const double r = radius(rng);
        ring.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    const double area = PolygonArea(ring);
    EXPECT_GT(area, 0.0);
    for (int shift = 1; shift < 40; shift += 7) {
        Ring rotated = ring;
        std::rotate(rotated.begin(), rotated.begin() + shift, rotated.end());
        EXPECT_NEAR(PolygonArea(rotated), area, 1e-9 * area);
    }
    EXPECT_TRUE(IsSimplePolygon(ring)); // star-shaped around the origin
}

TEST(IsSimplePolygon, Cases) {
    struct Case {
        const char *name;
        Ring ring;
        bool simple;
    };
    // Touching is allowed, even a vertex visited twice as at (1, 1), but crossing or running back
    // along an edge is not. Two points are refused, while three are accepted even on one line. In
    // "folds back at the start" it is the closing edge that retraces the last one.
    const Case cases[] = {
        {"unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true},
        {"bow-tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, false},
        {"walks out and back", {{0, 0}, {2, 0}, {1, 0}, {1, 1}}, false},
        {"repeated point on an edge", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, true},
        {"three collinear points", {{0, 0}, {1, 0}, {2, 0}}, true},
        {"two points", {{0, 0}, {1, 0}}, false},
        {"touching at a vertex only", {{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}, true},
        {"closing edge crosses", {{0, 0}, {4, 0}, {4, 4}, {2, -1}}, false},
        {"folds back at the start", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 3}}, false},
        {"concave", {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}, true},
        {"overlapping collinear edges", {{0, 0}, {3, 0}, {3, 1}, {2, 0}, {1, 0}, {1, -1}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSimplePolygon(c.ring), c.simple);
        Ring reversed(c.ring.rbegin(), c.ring.rend());
        EXPECT_EQ(IsSimplePolygon(reversed), c.simple);
    }
}

TEST(SimplePolygonChecker, SegmentsAndCorners) {
    const SimplePolygonChecker checker;
    struct Case {
        const char *name;
        Vector2D p1, p2, p3, p4;
        bool intersect;
    };
    // Contact at a single point does not count as an intersection, whether at an end or in a T.
    // Collinear segments count only when they share a stretch of some length.
    const Case cases[] = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {"touching at an end", {0, 0}, {1, 1}, {1, 1}, {2, 0}, false},
        {"T touching", {0, 0}, {2, 0}, {1, 0}, {1, 1}, false},
        {"apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false},
        {"collinear overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, true},
        {"collinear end to end", {0, 0}, {1, 0}, {1, 0}, {2, 0}, false},
        {"vertical collinear overlapping", {0, 0}, {0, 2}, {0, 1}, {0, 3}, true},
        {"second inside the first", {3, 0}, {0, 0}, {1, 0}, {2, 0}, true},
        {"equal segments", {0, 0}, {2, 0}, {2, 0}, {0, 0}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checker.SegmentsIntersect(c.p1, c.p2, c.p3, c.p4), c.intersect);
    }
    // The middle argument is the corner. Going out to 2 and back to 1 folds over itself, while
    // going straight on to 2 does not.
    EXPECT_TRUE(checker.IsDegenerateCorner({0, 0}, {2, 0}, {1, 0}));
    EXPECT_FALSE(checker.IsDegenerateCorner({0, 0}, {1, 0}, {2, 0}));
    EXPECT_FALSE(checker.IsDegenerateCorner({0, 0}, {1, 0}, {1, 1}));
    // The tolerance is an area: a T poking 1e-4 past the other segment only
    // touches it at the default tolerance, but crosses at a finer one.
    const SimplePolygonChecker fine(1e-6);
    // The tip at depth 1e-4 under a base of length 1 spans a triangle of area 5e-5, which is above
    // the finer tolerance of 1e-6 but within the default one.
    EXPECT_FALSE(checker.SegmentsIntersect({0, 0}, {1, 0}, {0.5, -1e-4}, {0.5, 1}));
    EXPECT_TRUE(fine.SegmentsIntersect({0, 0}, {1, 0}, {0.5, -1e-4}, {0.5, 1}));
}
