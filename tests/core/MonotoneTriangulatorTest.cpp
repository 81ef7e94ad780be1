#include "core/MonotoneTriangulator.h"
#include "core/EdgeCrossingSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/PolygonOracle.h"
#include "support/RandomPolygons.h"
#include "support/RingFingerprint.h"

namespace {

using kmt::Vector2D;

double TwiceArea(const std::vector<Vector2D> &p, const std::vector<int> &t, size_t i) {
    const Vector2D &a = p[t[i]], &b = p[t[i + 1]], &c = p[t[i + 2]];
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

RingSpan Span(int first, int last) {
    RingSpan span;
    span.first = first;
    span.last = last;
    return span;
}

TEST(MonotoneTriangulatorTest, NotchedSquareHasOneSplitVertexAndTwoMonotonePolygons) {
    // Clockwise square with a V-shaped notch cut into its bottom edge.
    const std::vector<Vector2D> points = {{0, 0}, {0, 4}, {4, 4}, {4, 0}, {3, 0}, {2, 2}, {1, 0}};
    const RingSpan ring = Span(0, 6);
    MonotoneTriangulator triangulator(points.data(), 7, &ring, 1);
    std::vector<int> triangles;
    ASSERT_EQ(triangulator.Run(triangles), 0);

    const VertexKind expected[] = {VertexKind::Regular, VertexKind::Start,   VertexKind::Regular,
                                   VertexKind::End,     VertexKind::Regular, VertexKind::Split,
                                   VertexKind::End};
    for (int v = 0; v < 7; ++v)
        EXPECT_EQ(triangulator.KindOf(v), expected[v]) << "vertex " << v;
    EXPECT_TRUE(triangulator.NeedsPartition());
    EXPECT_EQ(triangulator.DiagonalCount(), 1);
    EXPECT_EQ(triangulator.MonotonePolygonCount(), 2);

    ASSERT_EQ(triangles.size(), 15u);
    double area = 0;
    for (size_t i = 0; i < triangles.size(); i += 3) {
        const double twice = TwiceArea(points, triangles, i);
        EXPECT_GT(twice, 0) << "triangle " << i / 3 << " is not counter-clockwise";
        area += twice / 2;
    }
    EXPECT_NEAR(area, 14.0, 1e-12);
}

TEST(MonotoneTriangulatorTest, ConvexRingIsOneMonotonePolygonWithoutSweep) {
    // Clockwise hexagon with a collinear vertex and a repeated vertex.
    const std::vector<Vector2D> points = {{0, 0}, {-1, 1}, {-1, 1}, {0, 2},
                                          {1, 2}, {2, 2},  {3, 1},  {2, 0}};
    const RingSpan ring = Span(0, 7);
    MonotoneTriangulator triangulator(points.data(), 8, &ring, 1);
    std::vector<int> triangles;
    ASSERT_EQ(triangulator.Run(triangles), 0);
    EXPECT_FALSE(triangulator.NeedsPartition());
    EXPECT_EQ(triangulator.DiagonalCount(), 0);
    EXPECT_EQ(triangulator.MonotonePolygonCount(), 1);
    EXPECT_EQ(triangulator.KindOf(4), VertexKind::Regular) << "collinear vertex";
    EXPECT_EQ(triangulator.KindOf(1), VertexKind::Regular) << "neighbour at its own position";
    EXPECT_EQ(triangulator.KindOf(2), VertexKind::Regular) << "neighbour at its own position";
    double area = 0;
    for (size_t i = 0; i < triangles.size(); i += 3)
        area += TwiceArea(points, triangles, i) / 2;
    EXPECT_NEAR(area, 6.0, 1e-12);
}

TEST(MonotoneTriangulatorTest, TwoPointRingGivesOneDegenerateTriangle) {
    const std::vector<Vector2D> points = {{0, 0}, {1, 1}};
    const RingSpan ring = Span(0, 1);
    MonotoneTriangulator triangulator(points.data(), 2, &ring, 1);
    std::vector<int> triangles;
    ASSERT_EQ(triangulator.Run(triangles), 0);
    ASSERT_EQ(triangles.size(), 3u);
    EXPECT_EQ(TwiceArea(points, triangles, 0), 0.0);
}

TEST(MonotoneTriangulatorTest, UnsupportedGroupsAreRefusedWithoutTriangles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Vector2D> square = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const std::vector<Vector2D> withNan = {{0, 0}, {0, nan}, {1, 1}, {1, 0}};
    struct Case {
        std::string name;
        const std::vector<Vector2D> *points;
        std::vector<RingSpan> rings;
    };
    const Case cases[] = {
        {"single-point ring", &square, {Span(0, 0)}},
        {"ring past the points", &square, {Span(0, 4)}},
        {"negative index", &square, {Span(-1, 3)}},
        {"overlapping rings", &square, {Span(0, 3), Span(2, 3)}},
        {"no rings", &square, {}},
        {"NaN coordinate", &withNan, {Span(0, 3)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MonotoneTriangulator triangulator(c.points->data(), static_cast<int>(c.points->size()),
                                          c.rings.data(), static_cast<int>(c.rings.size()));
        std::vector<int> triangles = {42};
        EXPECT_EQ(triangulator.Run(triangles), 1);
        EXPECT_EQ(triangles, std::vector<int>{42});
    }
}

// A comb: a base strip under `teeth` triangular teeth of jittered heights,
// clockwise as the triangulator takes an outer ring. Upright, a sweep line
// under the tips cuts one edge of every tooth (past some hundreds, the
// sweep keeps them in blocks); turned a quarter, it cuts only a few.
std::vector<Vector2D> SawtoothRing(int teeth, double height, double jitter, bool turned,
                                   unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Vector2D> ring = {{0, -1}, {2.0 * teeth, -1}};
    for (int i = teeth - 1; i >= 0; --i) {
        ring.emplace_back(2.0 * i + 2, 0);
        ring.emplace_back(2.0 * i + 1, height + jitter * unit(rng));
    }
    ring.emplace_back(0, 0);
    std::reverse(ring.begin(), ring.end()); // drawn counter-clockwise
    if (turned)
        for (Vector2D &p : ring)
            p = Vector2D(-p.y, p.x);
    return ring;
}

// Rings that hold many edges on the sweep line at once are filled exactly:
// every triangle inside, their areas summing to the ring's.
TEST(MonotoneTriangulatorTest, RingsWithManyTeethAreFilledExactly) {
    struct Case {
        std::string name;
        testpoly::Polygon polygon;
    };
    std::vector<Case> cases;
    for (const int teeth : {300, 2000})
        for (const bool turned : {false, true})
            for (const double jitter : {0.0, 0.5}) {
                testpoly::Polygon comb;
                testpoly::AppendRing(comb, SawtoothRing(teeth, 10.0, jitter, turned, teeth), true,
                                     false);
                comb.area = std::abs(testpoly::SignedArea(comb.points));
                cases.push_back({std::to_string(teeth) + " teeth" + (turned ? ", turned" : "") +
                                     (jitter > 0 ? ", jittered heights" : ", one height"),
                                 std::move(comb)});
            }
    // A star with a jagged crown: near its top and bottom a sweep line cuts
    // a share of its 20000 edges; with holes in it.
    std::mt19937 rng(47);
    cases.push_back({"star of 20000 vertices with holes",
                     testpoly::MakePolygon(rng, 20000, 16, 12, false, false)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const testpoly::Polygon &p = c.polygon;
        std::vector<RingSpan> rings;
        for (size_t r = 0; r < p.ringStarts.size(); ++r) {
            const int end = r + 1 < p.ringStarts.size() ? p.ringStarts[r + 1]
                                                        : static_cast<int>(p.points.size());
            rings.push_back(Span(p.ringStarts[r], end - 1));
        }
        MonotoneTriangulator triangulator(p.points.data(), static_cast<int>(p.points.size()),
                                          rings.data(), static_cast<int>(rings.size()));
        std::vector<int> triangles;
        ASSERT_EQ(triangulator.Run(triangles), 0);
        EXPECT_EQ(triangles.size() / 3,
                  static_cast<size_t>(p.vertexCount - 2 + 2 * p.holeCount));
        double area = 0;
        for (size_t i = 0; i < triangles.size(); i += 3)
            area += TwiceArea(p.points, triangles, i) / 2;
        EXPECT_NEAR(area, p.area, 1e-9 * p.area);
        const testpoly::OracleVerdict verdict =
            testpoly::JudgeTriangulation(p.points, p.ringStarts, triangles);
        EXPECT_TRUE(verdict.Matches()) << verdict.Describe();
    }
}

// The sweep's triangles, diagonals and monotone polygons over seeded random
// rings are pinned by a fingerprint per family of rings: a change of the
// sweep's working structures must give exactly the same output.
TEST(MonotoneTriangulatorTest, TrianglesMatchTheirPinnedFingerprints) {
    struct Group {
        std::vector<Vector2D> points;
        std::vector<RingSpan> rings;
        void Add(std::vector<Vector2D> ring, bool clockwise) {
            if (clockwise)
                std::reverse(ring.begin(), ring.end());
            rings.push_back(Span(static_cast<int>(points.size()),
                                 static_cast<int>(points.size() + ring.size()) - 1));
            points.insert(points.end(), ring.begin(), ring.end());
        }
    };
    struct Family {
        const char *name;
        int count;
        // The fingerprint of the family's groups drawn from this seed.
        uint32_t seed;
        uint64_t expected;
        std::function<Group(test::RingSource &)> make;
    };
    auto withHoles = [](test::RingSource &g, int n, double cx, double cy, double scale) {
        Group group;
        group.Add(g.Star(n, cx, cy, scale), true);
        const int holes = g.Between(0, 9);
        for (int h = 0; h < holes; ++h)
            group.Add(g.Star(g.Between(3, 12), cx + scale * 0.05 * (h % 3 - 1),
                             cy + scale * 0.05 * (h / 3 - 1), scale * 0.015),
                      false);
        return group;
    };
    const Family families[] = {
        {"stars with holes", 4000, 11, 13863821657764682822ull,
         [&](test::RingSource &g) { return withHoles(g, g.Between(12, 80), 0, 0, 100); }},
        {"stars with holes near 180 degrees", 1500, 13, 7923830241366946546ull,
         [&](test::RingSource &g) {
             return withHoles(g, g.Between(12, 80), 179.9999, -16.5, 1e-6);
         }},
        {"large stars with holes", 500, 14, 10629690043898611568ull,
         [&](test::RingSource &g) { return withHoles(g, g.Between(300, 3000), 0, 0, 1000); }},
    };
    for (const Family &family : families) {
        test::RingSource source(family.seed);
        test::Fingerprint fingerprint;
        for (int i = 0; i < family.count; ++i) {
            const Group group = family.make(source);
            MonotoneTriangulator triangulator(
                group.points.data(), static_cast<int>(group.points.size()), group.rings.data(),
                static_cast<int>(group.rings.size()));
            std::vector<int> triangles;
            fingerprint.Add(triangulator.Run(triangles));
            fingerprint.Add(triangulator.DiagonalCount());
            fingerprint.Add(triangulator.MonotonePolygonCount());
            fingerprint.Add(triangles);
        }
        EXPECT_EQ(fingerprint.Value(), family.expected) << family.name;
    }
}

// Holes touching each other or the outer ring at a vertex: the vertices at
// one position are swept as if each lay a hair into its own ring's outside,
// so that every hole is cut out, whichever ring is listed first.
TEST(MonotoneTriangulatorTest, HolesTouchingAtAVertexAreCutOut) {
    struct Case {
        std::string name;
        std::vector<std::vector<Vector2D>> holes; // turned counter-clockwise below
    };
    // Clockwise, with a vertex at the top's middle for a hole to touch.
    const std::vector<Vector2D> outer = {{0, 0}, {0, 10}, {5, 10}, {10, 10}, {10, 0}};
    const Case cases[] = {
        {"bottom of a hole on the top of another", {{{5, 5}, {6, 7}, {4, 7}}, {{5, 5}, {4, 3}, {6, 3}}}},
        {"side by side", {{{5, 5}, {3, 4}, {3, 6}}, {{5, 5}, {7, 6}, {7, 4}}}},
        {"on a slant", {{{5, 5}, {7, 8}, {4, 6}}, {{5, 5}, {3, 2}, {6, 4}}}},
        {"a chain from the outer ring",
         {{{5, 10}, {4, 8}, {5, 7}, {6, 8}}, {{5, 7}, {6, 6}, {5, 5}, {4, 6}}, {{5, 5}, {4, 3}, {6, 3}}}},
    };
    for (const Case &c : cases)
        for (int listing = 0; listing < 2; ++listing) {
            SCOPED_TRACE(c.name + (listing ? ", holes listed in reverse" : ""));
            std::vector<std::vector<Vector2D>> holes = c.holes;
            if (listing)
                std::reverse(holes.begin(), holes.end());
            std::vector<Vector2D> points = outer;
            std::vector<RingSpan> rings = {Span(0, static_cast<int>(outer.size()) - 1)};
            std::vector<int> starts = {0};
            for (std::vector<Vector2D> &hole : holes) {
                double twice = 0.0;
                for (size_t k = 0, j = hole.size() - 1; k < hole.size(); j = k++)
                    twice += hole[j].x * hole[k].y - hole[k].x * hole[j].y;
                if (twice < 0)
                    std::reverse(hole.begin(), hole.end());
                starts.push_back(static_cast<int>(points.size()));
                rings.push_back(Span(static_cast<int>(points.size()),
                                     static_cast<int>(points.size() + hole.size()) - 1));
                points.insert(points.end(), hole.begin(), hole.end());
            }
            MonotoneTriangulator triangulator(points.data(), static_cast<int>(points.size()),
                                              rings.data(), static_cast<int>(rings.size()));
            std::vector<int> triangles;
            ASSERT_EQ(triangulator.Run(triangles), 0);
            const testpoly::OracleVerdict verdict =
                testpoly::JudgeTriangulation(points, starts, triangles);
            EXPECT_TRUE(verdict.Matches()) << verdict.Describe();
        }
}

// A given sweep order is taken only when it lists every vertex of the group
// once, top to bottom: any other list is passed over, and the triangles are
// those of the sweep's own sorted order.
TEST(MonotoneTriangulatorTest, GivenSweepOrderIsTakenOnlyWhenItListsEveryVertexOnceInOrder) {
    // A clockwise square and, after a point that belongs to no ring, two
    // counter-clockwise holes touching at (5, 5).
    const std::vector<Vector2D> points = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {20, -5},
                                          {5, 5}, {6, 7},  {4, 7},   {5, 5},  {4, 3}, {6, 3}};
    const std::vector<RingSpan> rings = {Span(0, 3), Span(5, 7), Span(8, 10)};
    const int gap = 4;
    std::vector<int> sorted;
    for (const RingSpan &ring : rings)
        for (int v = ring.first; v <= ring.last; ++v)
            sorted.push_back(v);
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        return points[a].y > points[b].y || (points[a].y == points[b].y && points[a].x < points[b].x);
    });
    auto run = [&](const std::vector<int> *order, std::vector<int> &triangles) {
        MonotoneTriangulator triangulator(points.data(), static_cast<int>(points.size()),
                                          rings.data(), static_cast<int>(rings.size()));
        if (order)
            triangulator.UseSweepOrder(order->data(), static_cast<int>(order->size()));
        return triangulator.Run(triangles);
    };
    std::vector<int> expected;
    ASSERT_EQ(run(nullptr, expected), 0);
    ASSERT_FALSE(expected.empty());

    const auto at55 = [&](size_t k) { return points[sorted[k]] == Vector2D(5, 5); };
    size_t first55 = 0;
    while (!at55(first55))
        ++first55;
    ASSERT_TRUE(at55(first55 + 1));
    struct Case {
        std::string name;
        std::function<void(std::vector<int> &)> spoil;
    };
    const Case cases[] = {
        {"as swept", [](std::vector<int> &) {}},
        {"a vertex twice where two share a position",
         [&](std::vector<int> &order) { order[first55 + 1] = order[first55]; }},
        {"two vertices out of order", [](std::vector<int> &order) { std::swap(order[0], order[5]); }},
        {"two at one height, right before left",
         [&](std::vector<int> &order) {
             ASSERT_EQ(points[order[2]].y, points[order[3]].y);
             std::swap(order[2], order[3]);
         }},
        {"one entry short", [](std::vector<int> &order) { order.pop_back(); }},
        {"an index past the group", [](std::vector<int> &order) { order.back() = 99; }},
        {"a point between the rings",
         [&](std::vector<int> &order) {
             // In the lowest vertex's place: the order still runs down.
             order.back() = gap;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> order = sorted;
        c.spoil(order);
        std::vector<int> triangles;
        ASSERT_EQ(run(&order, triangles), 0);
        EXPECT_EQ(triangles, expected);
    }
}

// Rings on a small grid repeat positions, touch, cross and run along each
// other. Vertices at one position are swept in an order of their own (the
// sweep reads each as moved a hair into its own wedge of the outside), so
// the triangles are not pinned: whatever the rings, a run either fails
// without triangles or appends counter-clockwise (or flat) triangles of the
// group's own points, and a simple clockwise ring is filled exactly.
TEST(MonotoneTriangulatorTest, RingsOnASmallGridGiveValidTriangles) {
    test::RingSource source(12);
    int judged = 0;
    for (int i = 0; i < 4000; ++i) {
        std::vector<Vector2D> points;
        std::vector<RingSpan> rings;
        std::vector<int> starts;
        const int count = source.Between(0, 3) == 0 ? 2 : 1;
        for (int r = 0; r < count; ++r) {
            std::vector<Vector2D> ring = source.Soup(source.Between(2, r == 0 ? 14 : 8));
            if (source.Between(0, 1) == 1)
                std::reverse(ring.begin(), ring.end());
            starts.push_back(static_cast<int>(points.size()));
            rings.push_back(Span(static_cast<int>(points.size()),
                                 static_cast<int>(points.size() + ring.size()) - 1));
            points.insert(points.end(), ring.begin(), ring.end());
        }
        SCOPED_TRACE("group " + std::to_string(i));
        MonotoneTriangulator triangulator(points.data(), static_cast<int>(points.size()),
                                          rings.data(), static_cast<int>(rings.size()));
        std::vector<int> triangles = {-7};
        const int result = triangulator.Run(triangles);
        ASSERT_TRUE(result == 0 || result == 1);
        ASSERT_EQ(triangles.front(), -7);
        triangles.erase(triangles.begin());
        if (result == 1) {
            ASSERT_TRUE(triangles.empty());
            continue;
        }
        for (int index : triangles)
            ASSERT_TRUE(index >= 0 && index < static_cast<int>(points.size()));
        for (size_t t = 0; t + 2 < triangles.size(); t += 3)
            ASSERT_GE(TwiceArea(points, triangles, t), 0.0);
        double twice = 0.0;
        for (size_t k = 0, j = points.size() - 1; k < points.size(); j = k++)
            twice += points[j].x * points[k].y - points[k].x * points[j].y;
        // As the triangulator takes an outer ring: clockwise.
        // A simple ring: its edges meet only their neighbours, at their
        // shared vertices.
        if (count == 1 && twice < 0 && FindEdgeContact(points, rings) == EdgeContact::None) {
            const testpoly::OracleVerdict verdict =
                testpoly::JudgeTriangulation(points, starts, triangles);
            ASSERT_TRUE(verdict.Matches()) << verdict.Describe();
            ++judged;
        }
    }
    EXPECT_GT(judged, 100);
}

} // namespace
