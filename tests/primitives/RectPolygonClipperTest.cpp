/*
 * Clips polygons and open lines to one fixed rectangle and compares the resulting points in order,
 * so a correct outline with another starting point would fail. Polygon cases come from a table and
 * get a new clipper each, while the lines share one clipper and one output to show that nothing
 * carries over.
 */
#include "primitives/RectPolygonClipper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kmt::Vector2D;
using Points = std::vector<Vector2D>;

struct ClipCase {
    const char *name;
    Points input;
    Points expected;
};

void ExpectPoints(const Points &actual, const Points &expected) {
    // A wrong size ends this helper before the loop could index past the shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-12) << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-12) << i;
    }
}

// The rectangle (0, 0)-(10, 10).
TEST(RectPolygonClipper, Polygons) {
    const ClipCase cases[] = {
        {"four points inside come back unchanged",
         {{1, 1}, {9, 1}, {9, 9}, {1, 9}},
         {{1, 1}, {9, 1}, {9, 9}, {1, 9}}},
        {"six points inside start at the fifth",
         {{1, 1}, {5, 0.5}, {9, 1}, {9, 9}, {5, 9.5}, {1, 9}},
         {{5, 9.5}, {1, 9}, {1, 1}, {5, 0.5}, {9, 1}, {9, 9}}},
        {"outside gives nothing", {{11, 1}, {19, 1}, {19, 9}, {11, 9}}, {}},
        {"points on the boundary are inside",
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"a square over the right edge is cut there",
         {{5, 2}, {15, 2}, {15, 8}, {5, 8}},
         {{5, 2}, {10, 2}, {10, 8}, {5, 8}}},
    };
    for (const ClipCase &c : cases) {
        SCOPED_TRACE(c.name);
        RectPolygonClipper clipper(0, 0, 10, 10);
        // The stray point must disappear, even when the clipped result is empty.
        Points output = {{99, 99}};
        clipper.ClipPolygon(c.input, output);
        ExpectPoints(output, c.expected);
    }
}

TEST(RectPolygonClipper, PolylinesOneAfterAnother) {
    RectPolygonClipper clipper(0, 0, 10, 10);
    Points output;
    // Starts inside, leaves through the right edge and comes back.
    clipper.ClipPolyline({{2, 2}, {14, 2}, {14, 6}, {6, 6}}, output);
    // The corner (14, 2) to (14, 6) lies outside and is replaced by the crossings at x = 10, which
    // are joined along the edge.
    ExpectPoints(output, {{2, 2}, {10, 2}, {10, 6}, {6, 6}});
    // The same clipper takes the next line from a clean start.
    clipper.ClipPolyline({{-5, 5}, {5, 5}, {5, -5}}, output);
    ExpectPoints(output, {{0, 5}, {5, 5}, {5, 0}});
    clipper.ClipPolyline({{3, 3}, {4, 4}}, output);
    ExpectPoints(output, {{3, 3}, {4, 4}});
}

} // namespace
