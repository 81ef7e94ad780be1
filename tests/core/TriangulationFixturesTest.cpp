// One small polygon per kind of trouble real map data holds, each judged by
// the GLU tessellator (odd winding rule) and the even-odd inside test.
#include "core/TriangulateWithHoles.h"

#include <gtest/gtest.h>

#include <array>
#include <iomanip>
#include <string>
#include <vector>

#include "support/PolygonOracle.h"

namespace {

using kmt::Vector2D;
using Ring = std::vector<Vector2D>;

struct Fixture {
    std::string name;
    std::vector<Ring> rings;
    // Edges cross: without a list for the crossing points the call answers 1
    // (or fills the fixture without needing any).
    bool crosses = false;
};

Ring Square(double x, double y, double size, bool clockwise) {
    Ring r = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
    if (clockwise)
        return {r[0], r[3], r[2], r[1]};
    return r;
}

std::vector<Ring> ManyHoles() {
    std::vector<Ring> rings = {Square(0, 0, 21, true)};
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            rings.push_back(Square(1 + 2 * i, 1 + 2 * j, 1, false));
    return rings;
}

std::vector<Fixture> Fixtures() {
    const Ring outer = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};
    return {
        {"repeated point at the start", {{{0, 0}, {0, 0}, {0, 4}, {4, 4}, {4, 0}}}},
        {"repeated point in the middle", {{{0, 0}, {0, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 0}}}},
        {"repeated point at the end", {{{0, 0}, {0, 4}, {4, 4}, {4, 0}, {4, 0}}}},
        {"repeated closing point", {{{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}, {0, 0}}}},
        {"repeated points in a notched ring",
         {{{0, 0}, {0, 4}, {2, 2}, {2, 2}, {4, 4}, {4, 0}, {2, 1}, {2, 1}}}},
        {"spike out of an edge", {{{0, 0}, {0, 4}, {2, 4}, {2, 7}, {2, 4}, {4, 4}, {4, 0}}}},
        {"spike into the ring", {{{0, 0}, {0, 4}, {2, 4}, {2, 1}, {2, 4}, {4, 4}, {4, 0}}}},
        {"spike at the ring's seam", {{{2, 0}, {2, -3}, {2, 0}, {0, 0}, {0, 4}, {4, 4}, {4, 0}}}},
        {"hole touching the outer ring at a vertex", {outer, {{0, 0}, {2, 1}, {1, 2}}}},
        {"hole touching the outer ring inside an edge", {outer, {{0, 2}, {2, 1}, {2, 3}}}},
        {"hole touching the outer ring along an edge", {outer, {{0, 1}, {2, 1}, {2, 3}, {0, 3}}}},
        {"holes touching each other at a vertex",
         {outer, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}}},
        {"holes sharing an edge",
         {outer, {{1, 1}, {2, 1}, {2, 3}, {1, 3}}, {{2, 1}, {3, 1}, {3, 3}, {2, 3}}}},
        // A first fill of this ring has the right area but lays a triangle
        // outside it and leaves as much inside bare: only the test of the
        // fill's edges against the ring's turns it down.
        {"ring touching itself where an edge runs through a vertex",
         {{{-5, 14}, {0, 0}, {0, 0}, {0, 0}, {2, 0}, {0, -5}, {-3, -7}, {7, 7}, {0, 0}, {0, 0},
           {0, 0}}}},
        {"ring touching itself at one vertex (inverted hole)",
         {{{0, 0}, {0, 4}, {4, 4}, {4, 0}, {2, 0}, {3, 2}, {1, 2}, {2, 0}}}},
        {"many holes in one ring", ManyHoles()},
        {"hole listed before its outer ring", {{{1, 1}, {3, 1}, {3, 3}, {1, 3}}, outer}},
        {"bow tie", {{{0, 0}, {0, 4}, {4, 0}, {4, 4}}}, true},
        {"collinear edges on a diagonal",
         {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {4, 2}, {4, 0}, {3, 0}, {2, 0}}}},
        {"coordinates near 180 degrees with 1e-9 differences",
         {{{179.999999997, -16.5},
           {179.999999997, -16.499999996},
           {179.999999999, -16.499999995},
           {180.0, -16.499999998},
           {179.999999999, -16.5}},
          {{179.9999999985, -16.4999999985},
           {179.9999999992, -16.4999999985},
           {179.9999999992, -16.4999999978}}}},
        // Found by the fuzz target: a loop touching its ring at a vertex and
        // turning the same way wraps its inside twice (a hole by the even-odd
        // rule), also where a vertex closes it on the ring's own edge, and
        // two rings of one turn that cross each other.
        {"loop inside its ring turning the same way",
         {{{2, 1}, {8, 1}, {0, 0}, {1, 15}, {12, 15}, {15, 0}, {0, 0}}},
         true},
        {"loop closed by a vertex on its own edge, turning the same way",
         {{{0, 2}, {15, 12}, {15, -10}, {-12, 0}, {0, 1}, {4, 0}, {0, 0}}},
         true},
        {"rings of one turn crossing each other",
         {{{1, 0}, {11, 6}, {4, 13}}, {{13, 5}, {0, 5}, {0, 0}}},
         true},
        // Also found by the fuzz target: edges running along each other in
        // the same direction, once with a loop wrapping a stretch twice and
        // once with two loops of opposite turn whose signed areas cancel.
        {"ring running back along its own edge the same way",
         {{{0, 1}, {1, 4}, {0, 0}, {0, 5}, {4, 4}, {1, 4}, {4, 0}, {0, 0}}},
         true},
        {"loops of opposite turn sharing an edge",
         {{{-5, 11}, {-5, 0}, {0, 0}, {-5, -11}, {-5, 0}, {0, 0}}},
         true},
        // From the Natural Earth coastlines: a loop of three vertices so
        // thin that its area (1.3e-16) lies below what the doubles resolve
        // at its size and place; its fill must pass on that rounding.
        {"sliver loop far from the origin",
         {{{28.128881288812892, 70.46995225699456}, {28.114481144811464, 70.463197947915006},
           {28.1108811088111, 70.461509370645132}, {28.128881288812892, 70.46995225699456},
           {28.2, 70.47}, {28.2, 70.6}, {28.12, 70.6}}},
         true},
        // And rings of opposite turns where neither holds the other: one
        // sticks out of the other, running along its edge.
        {"ring sticking out of a ring of the other turn",
         {{{1, 0}, {0, -4}, {0, 2}, {0, 1}},
          {{7, 0}, {0, 0}, {0, 0}, {0, -13}, {10, 0}, {4, 0}, {0, 0}, {0, 0}, {0, 0}}},
         true},
        {"ring touching itself at its top, with a ring of the other turn along its edge",
         {{{-9, -9}, {-9, 0}, {0, 0}, {2, 0}, {0, 0}},
          {{-9, -2}, {-9, -9}, {-9, 4}, {-9, -9}, {0, 0}, {0, -12}, {1, -5}, {4, -5}, {0, 0}}},
         true},
        // Random rings on a small grid where three edges pass through one
        // crossing point.
        {"three edges through one crossing point",
         {{{4, 3}, {5, 4}, {0, 4}, {1, 3}, {1, 0}, {5, 6}, {5, 5}, {1, 2}, {4, 6}},
          {{2, 3}, {6, 2}, {6, 5}, {0, 3}, {5, 3}, {3, 1}}},
         true},
        {"single-point hole (a Steiner point)", {outer, {{1, 1}}}},
        {"single-point hole with its closing duplicate", {outer, {{3, 1}, {3, 1}}, {{1, 1}}}},
        {"Steiner point on the outer ring's edge", {outer, {{0, 2}}}},
        {"hole sharing two vertices with the outer ring",
         {outer, {{0, 0}, {2, 1}, {4, 4}, {1, 2}}}},
        {"holes touching in a chain",
         {outer,
          {{1, 1}, {2, 1}, {2, 2}, {1, 2}},
          {{2, 2}, {3, 2}, {3, 3}, {2, 3}},
          {{2, 1}, {3, 1}, {2, 2}}}},
        {"three holes round one point",
         {outer,
          {{2, 2}, {3, 2.5}, {2.5, 3}},
          {{2, 2}, {1.5, 3}, {1, 2}},
          {{2, 2}, {1.5, 1}, {2.5, 1}}}},
        {"hole touching the outer ring and another hole",
         {outer, {{0, 0}, {2, 1}, {2, 2}, {1, 2}}, {{2, 2}, {3, 2}, {3, 3}}}},
        {"ring touching itself at two vertices",
         {{{0, 0}, {3, 0}, {2, 3}, {3, 6}, {4, 3}, {3, 0}, {6, 0}, {6, 6}, {3, 6}, {0, 6}}}},
        {"island in a lake",
         {Square(0, 0, 10, true), Square(2, 2, 6, false), Square(4, 4, 2, true)}},
        {"figure eight through one vertex",
         {{{0, 0}, {0, 2}, {2, 2}, {4, 4}, {4, 2}, {2, 2}, {2, 0}}}},
        // Three or more loops meeting at one point: a face of the partition
        // runs in along one loop's edge and out along another's.
        {"three holes at one point, two touching the outer ring's edges",
         {Square(0, 0, 6, true),
          {{3, 3}, {6, 2}, {3, 2}},
          {{3, 3}, {1, 5}, {0, 5}},
          {{3, 3}, {1, 2}, {0, 1}, {1, 1}}}},
        {"three holes at one point, one touching the outer ring's corner",
         {Square(0, 0, 6, true),
          {{3, 3}, {3, 4}, {5, 3}, {3, 1}},
          {{3, 3}, {0, 6}, {1, 4}},
          {{3, 3}, {2, 0}, {0, 2}}}},
        {"two holes at one point, each touching two edges of the outer ring",
         {Square(0, 0, 6, true), {{3, 3}, {6, 3}, {3, 6}}, {{3, 3}, {2, 1}, {2, 5}}}},
        {"two holes at one point, each touching the outer ring once",
         {Square(0, 0, 6, true), {{3, 3}, {6, 4}, {5, 4}}, {{3, 3}, {4, 6}, {4, 4}}}},
        {"three holes at one point, one lying along a diagonal of the partition",
         {Square(0, 0, 6, true),
          {{3, 3}, {2, 4}, {1, 4}},
          {{3, 3}, {0, 4}, {1, 1}, {2, 3}},
          {{3, 3}, {2, 5}, {5, 3}}}},
        {"four loops at one point",
         {Square(0, 0, 6, true),
          {{3, 3}, {5, 3}, {4, 5}, {2, 6}},
          {{3, 3}, {1, 1}, {0, 2}},
          {{3, 3}, {3, 2}, {3, 0}, {6, 1}}}},
        // Random rings on a small grid whose loops, split at the crossings,
        // meet three or more at a point.
        {"ring whose loops meet at a point it passes twice",
         {{{5, 5}, {0, 3}, {4, 2}, {0, 6}, {0, 4}, {6, 2}, {1, 1}, {2, 6}, {4, 2}}},
         true},
        {"ring whose loops meet where an edge cut at crossings runs on in line",
         {{{2, 1}, {6, 5}, {2, 5}, {2, 0}, {3, 4}, {0, 1}, {3, 0}, {3, 4}}},
         true},
        {"two rings whose loops meet at crossing points",
         {{{2, 4}, {6, 3}, {6, 4}, {1, 6}, {0, 6}, {5, 1}, {3, 3}, {3, 2}, {1, 6}, {4, 4}, {1, 2},
           {0, 6}},
          {{0, 4}, {1, 0}, {1, 5}}},
         true},
    };
}

// Each edge cut into `parts` straight pieces: the same polygon, large enough
// for the indexed paths that small rings skip.
std::vector<Ring> Subdivided(const std::vector<Ring> &rings, int parts) {
    std::vector<Ring> out;
    for (const Ring &ring : rings) {
        Ring r;
        for (size_t i = 0; i < ring.size(); ++i) {
            const Vector2D &a = ring[i], &b = ring[(i + 1) % ring.size()];
            for (int k = 0; k < (ring.size() > 1 ? parts : 1); ++k)
                r.push_back({a.x + (b.x - a.x) * k / parts, a.y + (b.y - a.y) * k / parts});
        }
        out.push_back(r);
    }
    return out;
}

std::vector<Fixture> FixturesAndSubdivisions() {
    std::vector<Fixture> all = Fixtures();
    const size_t plain = all.size();
    for (size_t i = 0; i < plain; ++i)
        all.push_back({all[i].name + ", edges cut in 16", Subdivided(all[i].rings, 16),
                       all[i].crosses});
    return all;
}

TEST(TriangulationFixturesTest, EachFixtureMatchesTheOracle) {
    for (const Fixture &f : FixturesAndSubdivisions()) {
        SCOPED_TRACE(f.name);
        std::vector<Vector2D> points;
        std::vector<int> starts;
        for (const Ring &ring : f.rings) {
            starts.push_back(static_cast<int>(points.size()));
            points.insert(points.end(), ring.begin(), ring.end());
        }
        std::vector<int> triangles;
        uint8_t reversed = 0;
        const int result = TriangulateWithHoles(points, starts, triangles, reversed);
        if (!(f.crosses && result == 1)) {
            ASSERT_EQ(result, 0);
            const testpoly::OracleVerdict verdict =
                testpoly::JudgeTriangulation(points, starts, triangles);
            EXPECT_GT(verdict.oracleArea, 0.0);
            EXPECT_TRUE(verdict.Matches()) << verdict.Describe();
        }
        // Given a list for crossing points, every fixture is filled.
        std::vector<int> split;
        std::vector<Vector2D> crossings;
        const int splitResult = TriangulateWithHoles(points, starts, split, reversed, &crossings);
        ASSERT_EQ(splitResult, 0);
        const testpoly::OracleVerdict verdict =
            testpoly::JudgeTriangulation(points, starts, split, crossings);
        // GLU places crossing points less precisely than doubles allow (on
        // the two crossing triangles its area is 3e-9 off the exact one,
        // ours matches it; on the cut sliver loop far from the origin 4e-8):
        // more room where points were added.
        EXPECT_TRUE(verdict.Matches(crossings.empty() ? 1e-9 : 1e-6)) << "split at crossings: " << verdict.Describe() << " area " << std::setprecision(17) << verdict.area << " oracle " << verdict.oracleArea;
        // The plain call fills all that needs no crossing points.
        EXPECT_EQ(result, crossings.empty() ? 0 : 1);
    }
}

// A ring group that cannot be triangulated fails the whole call, whatever the
// other groups did: the caller must not draw a fill with a gap in it.
// Rings of grid points laid at `offset + point * step` and filled split at
// their crossings; the crossing points are carried back to the grid, where
// the oracle judges the fill against the rings as drawn on it.
struct GridFill {
    int result = 1;
    std::vector<Vector2D> unit;
    std::vector<int> starts;
    testpoly::OracleVerdict verdict;
};

GridFill FillOnGrid(const std::vector<std::vector<std::array<int, 2>>> &grid, double offset,
                    double step) {
    GridFill fill;
    std::vector<Vector2D> points;
    for (const auto &ring : grid) {
        fill.starts.push_back(static_cast<int>(points.size()));
        for (const auto &g : ring) {
            points.emplace_back(offset + g[0] * step, offset + g[1] * step);
            fill.unit.emplace_back(g[0], g[1]);
        }
    }
    std::vector<int> triangles;
    std::vector<Vector2D> crossings;
    uint8_t reversed = 0;
    fill.result = TriangulateWithHoles(points, fill.starts, triangles, reversed, &crossings);
    if (fill.result != 0)
        return fill;
    for (Vector2D &c : crossings)
        c = Vector2D((c.x - offset) / step, (c.y - offset) / step);
    fill.verdict = testpoly::JudgeTriangulation(fill.unit, fill.starts, triangles, crossings);
    return fill;
}

// A ring running along y = 0 through two of its own crossing points (a fuzz
// finding): GLU covers 9e-3 more than the even-odd region here, so the fill
// is held to the exact area (by rational slabs) and to the oracle's slab
// area, near the origin and far from it with fine steps (where crossing
// points carry the rounding of the coordinates: 1e-6 of the area).
TEST(TriangulationFixturesTest, CollinearRunThroughCrossingsFillsTheExactEvenOddArea) {
    const std::vector<std::vector<std::array<int, 2>>> grid = {
        {{14, 12}, {-5, 4}, {5, 0}, {0, 2}, {-5, -3}, {-3, 7}, {8, 14}, {-16, 0}, {0, 0}, {0, 0},
         {0, 0}}};
    const double exact = 104.57292464878672;
    for (const double offset : {0.0, 179.5}) {
        for (const double step : {1.0, 1e-7}) {
            SCOPED_TRACE(testing::Message() << offset << " " << step);
            const GridFill fill = FillOnGrid(grid, offset, step);
            ASSERT_EQ(fill.result, 0);
            EXPECT_NEAR(fill.verdict.area, exact, 1e-6 * exact);
            EXPECT_LE(fill.verdict.outsideArea, 1e-6 * exact);
            EXPECT_NEAR(testpoly::EvenOddRegion(fill.unit, fill.starts).SlabArea(), exact,
                        1e-12 * exact);
        }
    }
}

// Two rings on a fine grid far from the origin (a fuzz finding): a
// crossing point lands exactly on an edge cut at other crossings, and the
// loop through it passes from one side of that edge to the other there, so
// the loops do not only touch. The fill must then be refused or match the
// even-odd region; taken from the split's roles it covered a sliver twice.
TEST(TriangulationFixturesTest, LoopPassingThroughAnotherLoopsEdgeIsNotTakenAsTouching) {
    const std::vector<std::vector<std::array<int, 2>>> grid = {
        {{10, 2}, {-2, 4}, {7, 10}, {-14, -2}, {6, 0}, {0, 3}},
        {{7, -2}, {-7, 14}, {12, 4}, {-4, 8}, {7, 14}, {-12, 5}, {8, 0}, {0, 6}, {0, 0},
         {0, 14}, {-16, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};
    for (const double offset : {0.0, 179.5}) {
        for (const double step : {1.0, 1e-7}) {
            SCOPED_TRACE(testing::Message() << offset << " " << step);
            const GridFill fill = FillOnGrid(grid, offset, step);
            if (fill.result != 0)
                continue;
            const double region = testpoly::EvenOddRegion(fill.unit, fill.starts).SlabArea();
            EXPECT_NEAR(fill.verdict.area, region, 1e-6 * region);
            EXPECT_LE(fill.verdict.outsideArea, 1e-6 * region);
        }
    }
}

TEST(TriangulationFixturesTest, AFailingGroupAmongMixedOrientationsAnswersOne) {
    const std::vector<Ring> rings = {
        Square(0, 0, 10, true), Square(2, 2, 2, false), {{20, 0}, {20, 4}, {24, 0}, {24, 4}}};
    std::vector<Vector2D> points;
    std::vector<int> starts;
    for (const Ring &ring : rings) {
        starts.push_back(static_cast<int>(points.size()));
        points.insert(points.end(), ring.begin(), ring.end());
    }
    std::vector<int> triangles;
    uint8_t reversed = 0;
    EXPECT_EQ(TriangulateWithHoles(points, starts, triangles, reversed), 1);
}

// Cleaning drops repeated points and spikes, but every index still names the
// caller's point with the coordinates the triangle was built from.
TEST(TriangulationFixturesTest, IndicesNameTheCallersPoints) {
    const std::vector<Vector2D> points = {{9, 9}, {0, 0}, {0, 0}, {0, 4}, {2, 4},
                                          {2, 6}, {2, 4}, {4, 4}, {4, 0}, {0, 0}};
    std::vector<int> triangles;
    uint8_t reversed = 0;
    ASSERT_EQ(TriangulateWithHoles(points, {1}, triangles, reversed), 0);
    ASSERT_FALSE(triangles.empty());
    for (int index : triangles) {
        EXPECT_GE(index, 1);
        EXPECT_LT(index, 9);
        EXPECT_NE(index, 5); // the spike's tip
    }
    EXPECT_TRUE(testpoly::JudgeTriangulation(points, {1}, triangles).Matches());
}

} // namespace
