#include "core/TriangulateWithHoles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/RandomPolygons.h"
#include "support/ThreadConsistency.h"

namespace {

using kmt::Vector2D;
using Ring = std::vector<Vector2D>;

struct Input {
    std::vector<Vector2D> points;
    std::vector<int> starts;
};

Input Rings(std::initializer_list<Ring> rings) {
    Input input;
    for (const Ring &ring : rings) {
        input.starts.push_back(static_cast<int>(input.points.size()));
        input.points.insert(input.points.end(), ring.begin(), ring.end());
    }
    return input;
}

double TwiceSignedArea(const Vector2D &a, const Vector2D &b, const Vector2D &c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

struct Summary {
    int result = -1;
    uint8_t reversed = 0;
    std::vector<int> triangles;
    double area = 0.0;
    bool allCounterClockwise = true;
    std::set<int> indices;
};

Summary Triangulate(const Input &input) {
    Summary s;
    s.result = TriangulateWithHoles(input.points, input.starts, s.triangles, s.reversed);
    for (size_t t = 0; t + 2 < s.triangles.size(); t += 3) {
        const Vector2D &a = input.points.at(s.triangles[t]);
        const Vector2D &b = input.points.at(s.triangles[t + 1]);
        const Vector2D &c = input.points.at(s.triangles[t + 2]);
        const double twice = TwiceSignedArea(a, b, c);
        s.area += 0.5 * twice;
        s.allCounterClockwise = s.allCounterClockwise && twice > 0;
        s.indices.insert(s.triangles.begin() + t, s.triangles.begin() + t + 3);
    }
    return s;
}

const Ring kSquareCw = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
const Ring kSquareCcw = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const Ring kSquareCwClosed = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
const Ring kSquareCcwClosed = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
const Ring kOuterCw = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};
const Ring kOuterCcw = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
const Ring kHoleCcw = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
const Ring kHoleCw = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};

TEST(TriangulateWithHolesTest, CaseTable) {
    struct Case {
        std::string name;
        Input input;
        size_t triangles;
        double area;
        uint8_t reversed;
        std::set<int> indices; // empty: not checked
    };
    const Case cases[] = {
        {"clockwise square", Rings({kSquareCw}), 2, 1.0, 0, {0, 1, 2, 3}},
        {"counter-clockwise square", Rings({kSquareCcw}), 2, 1.0, 1, {0, 1, 2, 3}},
        {"closed clockwise square", Rings({kSquareCwClosed}), 2, 1.0, 0, {0, 1, 2, 3}},
        {"closed counter-clockwise square", Rings({kSquareCcwClosed}), 2, 1.0, 1, {0, 1, 2, 3}},
        {"clockwise outer, counter-clockwise hole", Rings({kOuterCw, kHoleCcw}), 8, 15.0, 0, {}},
        {"counter-clockwise outer, clockwise hole", Rings({kOuterCcw, kHoleCw}), 8, 15.0, 1, {}},
        {"two disjoint clockwise rings",
         Rings({kSquareCw, {{5, 0}, {5, 2}, {7, 2}, {7, 0}}}),
         4,
         5.0,
         0,
         {}},
        {"clockwise ring inside a clockwise ring is filled twice",
         Rings({kOuterCw, {{1, 1}, {1, 2}, {2, 2}, {2, 1}}}),
         4,
         17.0,
         0,
         {}},
        {"hole touching its outer ring along an edge is cut out",
         Rings({kOuterCw, {{0, 1}, {2, 1}, {2, 2}, {0, 2}}}),
         6,
         14.0,
         0,
         {}},
        {"largest ring counter-clockwise decides the outer rings",
         Rings({{{1, 1}, {1, 2}, {2, 2}, {2, 1}}, {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}}),
         8,
         99.0,
         1,
         {}},
        {"two-point ring encloses nothing", Rings({{{0, 0}, {1, 1}}}), 0, 0.0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Summary s = Triangulate(c.input);
        EXPECT_EQ(s.result, 0);
        EXPECT_EQ(s.triangles.size(), 3 * c.triangles);
        EXPECT_NEAR(s.area, c.area, 1e-12);
        EXPECT_EQ(s.reversed, c.reversed);
        if (!c.indices.empty()) {
            EXPECT_EQ(s.indices, c.indices);
        }
        if (c.area > 0) {
            EXPECT_TRUE(s.allCounterClockwise);
        }
    }
}

TEST(TriangulateWithHolesTest, NoTriangleCoversTheHole) {
    for (const Input &input : {Rings({kOuterCw, kHoleCcw}), Rings({kOuterCcw, kHoleCw})}) {
        const Summary s = Triangulate(input);
        ASSERT_EQ(s.result, 0);
        for (size_t t = 0; t < s.triangles.size(); t += 3) {
            double cx = 0, cy = 0;
            for (int k = 0; k < 3; ++k) {
                cx += input.points[s.triangles[t + k]].x / 3;
                cy += input.points[s.triangles[t + k]].y / 3;
            }
            EXPECT_FALSE(cx > 1 && cx < 2 && cy > 1 && cy < 2) << cx << ", " << cy;
        }
    }
}

TEST(TriangulateWithHolesTest, AppendsToTheCallersListAndEmptyInputFails) {
    std::vector<int> triangles = {7, 8, 9};
    uint8_t reversed = 0;
    const Input square = Rings({kSquareCw});
    ASSERT_EQ(TriangulateWithHoles(square.points, square.starts, triangles, reversed), 0);
    ASSERT_EQ(triangles.size(), 9u);
    EXPECT_EQ(triangles[0], 7);
    EXPECT_EQ(triangles[2], 9);

    EXPECT_EQ(TriangulateWithHoles(square.points, {}, triangles, reversed), 1);
    EXPECT_EQ(triangles.size(), 9u);
}

TEST(TriangulateWithHolesTest, BadInputFailsWithoutTriangles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        Input input;
    };
    const Case cases[] = {
        {"single point", Rings({{{1, 1}}})},
        {"point and its duplicate", Rings({{{1, 1}, {1, 1}}})},
        {"NaN coordinate", Rings({{{0, 0}, {0, nan}, {1, 1}, {1, 0}}})},
        {"infinite coordinate", Rings({{{0, 0}, {0, 1}, {inf, 1}, {1, 0}}})},
        {"ring starts out of order", Input{kOuterCw, {2, 0}}},
        {"ring start past the points", Input{kOuterCw, {0, 9}}},
        {"negative ring start", Input{kOuterCw, {-1}}},
        {"bow-tie", Rings({{{0, 0}, {0, 4}, {4, 0}, {4, 4}}})},
        {"square crossed by a spike", Rings({{{0, 0}, {0, 6}, {6, 6}, {6, 0}, {3, 8}, {3, -2}}})},
        {"zigzag crossed by a spike",
         Rings({{{0, 0}, {1, 5}, {2, 0}, {3, 5}, {4, 0}, {2, -3}, {2, 8}}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Summary s = Triangulate(c.input);
        EXPECT_EQ(s.result, 1);
        EXPECT_TRUE(s.triangles.empty());
    }
}

// Rings at the ends of the doubles' range: a bow-tie (split at its
// crossing) and a square with a hole, a few of the smallest steps across
// (grids over them are finer than any double) and spanning nearly all
// doubles (their widths overflow). Each is filled or refused, never read
// out of its grids; the fill's triangles name its points or the crossing
// points it added.
TEST(TriangulateWithHolesTest, RingsAtTheEndsOfTheRangeAreFilledOrRefused) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double huge = std::numeric_limits<double>::max() / 2;
    struct Case {
        std::string name;
        Input input;
    };
    auto bowTie = [](double low, double high) {
        return Rings({{{low, low}, {low, high}, {high, low}, {high, high}}});
    };
    auto squareWithHole = [](double low, double step) {
        auto at = [&](int k) { return low + k * step; };
        return Rings({{{at(0), at(0)}, {at(0), at(4)}, {at(4), at(4)}, {at(4), at(0)}},
                      {{at(1), at(1)}, {at(2), at(1)}, {at(2), at(2)}, {at(1), at(2)}}});
    };
    const Case cases[] = {
        {"bow-tie four steps of the smallest double wide", bowTie(0, 4 * tiny)},
        {"bow-tie across nearly all doubles", bowTie(-huge, huge)},
        {"bow-tie from the largest doubles' half to their end", bowTie(huge, 2 * huge)},
        {"square with a hole in steps of the smallest double", squareWithHole(0, tiny)},
        {"square with a hole across nearly all doubles", squareWithHole(-huge, huge / 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> triangles;
        std::vector<Vector2D> crossingPoints;
        uint8_t reversed = 0;
        const int result = TriangulateWithHoles(c.input.points, c.input.starts, triangles,
                                                reversed, &crossingPoints);
        ASSERT_TRUE(result == 0 || result == 1) << result;
        const size_t named = c.input.points.size() + crossingPoints.size();
        for (int index : triangles) {
            ASSERT_GE(index, 0);
            ASSERT_LT(static_cast<size_t>(index), named);
        }
        EXPECT_EQ(triangles.size() % 3, 0u);
    }
}

TEST(TriangulateWithHolesTest, RepeatedPointsDoNotBreakTheFill) {
    const Input input = Rings({{{0, 0}, {0, 0}, {0, 2}, {2, 2}, {2, 2}, {2, 0}}});
    const Summary s = Triangulate(input);
    ASSERT_EQ(s.result, 0);
    EXPECT_NEAR(s.area, 4.0, 1e-12);
    for (int index : s.triangles)
        EXPECT_LT(index, 6);
}

struct RandomCase {
    testpoly::Polygon polygon;
    bool counterClockwiseOuter;
};

std::vector<RandomCase> RandomCases(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> outer(8, 60), holes(0, 6), holeVertices(3, 9), coin(0, 1);
    std::vector<RandomCase> cases;
    for (int i = 0; i < count; ++i) {
        const bool ccw = coin(rng) == 1;
        const bool closed = coin(rng) == 1;
        const int h = holes(rng);
        cases.push_back({testpoly::MakePolygon(rng, outer(rng), h, holeVertices(rng), ccw, closed,
                                               std::pow(10.0, coin(rng) * 3)),
                         ccw});
    }
    return cases;
}

TEST(TriangulateWithHolesTest, RandomPolygonsWithHolesKeepCountAreaAndWinding) {
    for (const RandomCase &c : RandomCases(300, 20260722)) {
        const testpoly::Polygon &p = c.polygon;
        SCOPED_TRACE(testing::Message() << p.vertexCount << " vertices, " << p.holeCount
                                        << " holes, ccw outer " << c.counterClockwiseOuter);
        const Summary s = Triangulate({p.points, p.ringStarts});
        ASSERT_EQ(s.result, 0);
        EXPECT_EQ(s.triangles.size() / 3, static_cast<size_t>(p.vertexCount - 2 + 2 * p.holeCount));
        EXPECT_NEAR(s.area, p.area, 1e-9 * p.area);
        EXPECT_TRUE(s.allCounterClockwise);
        EXPECT_EQ(s.reversed, c.counterClockwiseOuter ? 1 : 0);
    }
}

TEST(TriangulateWithHolesTest, ConcurrentCallsMatchASingleThread) {
    const std::vector<RandomCase> cases = RandomCases(120, 77);
    auto runAll = [&](std::vector<std::vector<int>> *out) {
        for (const RandomCase &c : cases) {
            std::vector<int> triangles;
            uint8_t reversed = 0;
            TriangulateWithHoles(c.polygon.points, c.polygon.ringStarts, triangles, reversed);
            out->push_back(std::move(triangles));
        }
    };
    test::ExpectSameResultOnThreads<std::vector<std::vector<int>>>(runAll);
}

// Cleaning keeps the indices of the ring without repeated points and
// spikes, the removal of one spike uncovering the next, across the seam too.
TEST(TriangulateWithHolesTest, CleanRingIndicesDropsRepeatsAndSpikes) {
    struct Case {
        std::string name;
        Ring ring;
        std::vector<int> kept;
    };
    const std::vector<Case> cases = {
        {"square", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {0, 1, 2, 3}},
        {"repeated point", {{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}}, {0, 1, 3, 4}},
        {"spike out of an edge",
         {{0, 0}, {0, 4}, {2, 4}, {2, 7}, {2, 4}, {4, 4}, {4, 0}},
         {0, 1, 2, 5, 6}},
        {"spike two steps deep",
         {{0, 0}, {0, 4}, {2, 4}, {2, 6}, {2, 8}, {2, 6}, {2, 4}, {4, 4}, {4, 0}},
         {0, 1, 2, 7, 8}},
        {"spike coming back past its foot",
         {{0, 0}, {0, 4}, {2, 4}, {2, 8}, {2, 2}, {4, 4}, {4, 0}},
         {0, 1, 2, 4, 5, 6}},
        {"spike across the seam",
         {{2, -3}, {2, 0}, {0, 0}, {0, 4}, {4, 4}, {4, 0}, {2, 0}},
         {1, 2, 3, 4, 5}},
        {"straight run on an edge", {{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}}, {0, 1, 2, 3, 4}},
        {"ring doubling back on itself", {{0, 0}, {1, 0}, {2, 0}, {1, 0}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> kept = {99};
        CleanRingIndices(c.ring, 0, static_cast<int>(c.ring.size()) - 1, kept);
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(RingPredicatesTest, OrientationContainmentAndTouching) {
    const std::vector<Vector2D> pts = {{0, 0}, {0, 4}, {4, 4}, {4, 0}, {1, 1}, {2, 1}, {2, 2}};
    EXPECT_FALSE(IsRingCounterClockwise(pts, 0, 3));
    EXPECT_TRUE(IsRingCounterClockwise(pts, 4, 6));

    struct PointCase {
        Vector2D p;
        bool inside;
    };
    const PointCase points[] = {{{2, 2}, true},   {{5, 2}, false}, {{-0.5, 2}, false},
                                {{2, -1}, false}, {{0, 2}, true},  {{4, 2}, false}};
    for (const PointCase &c : points)
        EXPECT_EQ(PointInRing(c.p, pts, 0, 3), c.inside) << c.p.x << ", " << c.p.y;

    struct SegmentCase {
        Vector2D a, b, c, d;
        bool touch;
    };
    const SegmentCase segments[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},  // crossing
        {{0, 0}, {1, 1}, {1, 1}, {2, 0}, true},  // shared end point
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true},  // collinear overlap
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false}, // collinear apart
        {{0, 0}, {1, 1}, {0, 1}, {0.4, 0.6}, false},
    };
    for (const SegmentCase &c : segments)
        EXPECT_EQ(SegmentsTouch2D(c.a, c.b, c.c, c.d), c.touch);

    double cx = 0, cy = 0, r = 0;
    RingBoundingCircle(pts, 0, 3, cx, cy, r);
    EXPECT_DOUBLE_EQ(cx, 2);
    EXPECT_DOUBLE_EQ(cy, 2);
    EXPECT_DOUBLE_EQ(r, std::sqrt(8.0));
}

} // namespace
