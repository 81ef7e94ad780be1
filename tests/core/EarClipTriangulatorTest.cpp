#include "core/EarClipTriangulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/PolygonOracle.h"
#include "support/RandomPolygons.h"
#include "support/RingFingerprint.h"
#include "support/ThreadConsistency.h"

namespace {

using kmt::Vector2D;
using Ring = std::vector<Vector2D>;

double TwiceArea(const Ring &p, const std::vector<int> &t, size_t i) {
    const Vector2D &a = p[t[i]], &b = p[t[i + 1]], &c = p[t[i + 2]];
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

struct Outcome {
    int load = -1;
    int result = -1;
    std::vector<int> triangles;
    double area = 0; // signed sum
    int counterClockwise = 0;
    int clockwise = 0;
};

Outcome Clip(const Ring &ring) {
    Outcome o;
    EarClipTriangulator triangulator;
    o.load = triangulator.SetPolygon(ring);
    o.result = triangulator.TriangulateEarClip(o.triangles);
    for (size_t i = 0; i + 2 < o.triangles.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(o.triangles[i + k], 0);
            EXPECT_LT(o.triangles[i + k], static_cast<int>(ring.size()));
        }
        const double twice = TwiceArea(ring, o.triangles, i);
        o.area += twice / 2;
        (twice > 0 ? o.counterClockwise : o.clockwise) += 1;
    }
    return o;
}

TEST(EarClipTriangulatorTest, CaseTable) {
    struct Case {
        std::string name;
        Ring ring;
        size_t triangles;
        double signedArea;              // > 0: counter-clockwise triangles, < 0: clockwise
        std::vector<int> firstTriangle; // empty: not checked
    };
    const Case cases[] = {
        {"closed clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, 2, 1.0, {}},
        {"closed counter-clockwise square falls back to ear clipping",
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},
         2,
         -1.0,
         {}},
        {"open clockwise square cuts the leftmost ear first",
         {{0, 0}, {0, 1}, {1, 1}, {1, 0}},
         2,
         1.0,
         {3, 1, 0}},
        {"closed ring with one reflex vertex is fanned from it",
         {{0, 0}, {0, 4}, {4, 4}, {1, 3}, {0, 0}},
         2,
         4.0,
         {1, 0, 3}},
        {"three-point clockwise ring", {{0, 0}, {0, 1}, {1, 0}}, 1, 0.5, {2, 1, 0}},
        {"three-point counter-clockwise ring", {{0, 0}, {1, 0}, {0, 1}}, 1, -0.5, {2, 1, 0}},
        {"closed three-point ring", {{0, 0}, {0, 1}, {1, 0}, {0, 0}}, 1, 0.5, {2, 1, 0}},
        {"empty ring", {}, 0, 0.0, {}},
        {"one point", {{1, 1}}, 0, 0.0, {}},
        {"two points", {{1, 1}, {2, 2}}, 0, 0.0, {}},
        {"point and its duplicate", {{1, 1}, {1, 1}}, 0, 0.0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Clip(c.ring);
        EXPECT_EQ(o.load, 0);
        EXPECT_EQ(o.result, 0);
        ASSERT_EQ(o.triangles.size(), 3 * c.triangles);
        EXPECT_NEAR(o.area, c.signedArea, 1e-12);
        if (c.signedArea > 0) {
            EXPECT_EQ(o.clockwise, 0);
        }
        if (c.signedArea < 0) {
            EXPECT_EQ(o.counterClockwise, 0);
        }
        if (!c.firstTriangle.empty()) {
            EXPECT_EQ(std::vector<int>(o.triangles.begin(), o.triangles.begin() + 3),
                      c.firstTriangle);
        }
    }
}

TEST(EarClipTriangulatorTest, ClosedClockwiseSquareUsesTheFirstFourIndices) {
    const Outcome o = Clip({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}});
    EXPECT_EQ(std::set<int>(o.triangles.begin(), o.triangles.end()), (std::set<int>{0, 1, 2, 3}));
}

TEST(EarClipTriangulatorTest, SizeLimitAndUnloadedTriangulator) {
    Ring ring(65535);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = Vector2D(std::cos(i * 1e-4), std::sin(i * 1e-4));
    EarClipTriangulator accepted;
    EXPECT_EQ(accepted.SetPolygon(ring), 0);

    ring.emplace_back(5.0, 5.0);
    EarClipTriangulator refused;
    EXPECT_EQ(refused.SetPolygon(ring), EarClipTriangulator::kTooManyPoints);
    EXPECT_FALSE(refused.IsClosed());
    std::vector<int> triangles;
    EXPECT_EQ(refused.TriangulateEarClip(triangles), 1);
    EXPECT_TRUE(triangles.empty());
}

TEST(EarClipTriangulatorTest, BadRingsFailOrStayBounded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Clip({{0, 0}, {0, nan}, {1, 1}, {1, 0}, {0, 0}}).result, 1);
    EXPECT_EQ(Clip({{0, 0}, {0, 1}, {nan, 1}, {1, 0}}).result, 1);

    // Self-intersecting and repeated-point rings end with indices inside the
    // ring (checked by Run) whatever they answer.
    const Ring bad[] = {
        {{0, 0}, {0, 4}, {4, 0}, {4, 4}, {0, 0}},
        {{0, 0}, {0, 4}, {4, 0}, {4, 4}},
        {{0, 0}, {2, 4}, {4, 0}, {0, 3}, {4, 3}, {0, 0}},
        {{0, 0}, {0, 0}, {0, 2}, {2, 2}, {2, 2}, {2, 0}, {0, 0}},
        {{0, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 0}},
    };
    for (const Ring &ring : bad) {
        const Outcome o = Clip(ring);
        EXPECT_TRUE(o.result == 0 || o.result == 1);
        EXPECT_LE(o.triangles.size(), 3 * ring.size());
    }
}

TEST(EarClipTriangulatorTest, RandomStarRingsAreCoveredExactly) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> vertices(3, 80), coin(0, 1);
    for (int i = 0; i < 300; ++i) {
        const int n = vertices(rng);
        Ring ring = testpoly::StarRing(rng, n, 0, 0, 10.0, 100.0);
        const double area = std::abs(testpoly::SignedArea(ring));
        std::reverse(ring.begin(), ring.end()); // clockwise
        const bool closed = coin(rng) == 1;
        if (closed)
            ring.push_back(ring.front());
        SCOPED_TRACE(testing::Message() << n << " vertices, closed " << closed);
        const Outcome o = Clip(ring);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.triangles.size(), 3u * (n - 2));
        EXPECT_NEAR(o.area, area, 1e-9 * area);
        EXPECT_EQ(o.clockwise, 0);
    }
}

// Rectilinear footprints: in an L of three equal squares the inner corner
// lies exactly on the diagonal of the ear at the opposite outer corner. The
// fill must neither cut that ear across the notch nor leave a triangle over
// it, in unit coordinates as in local metres some way from the origin.
// Open rings are cut at their leftmost vertex; closed ones are fanned or,
// counter-clockwise, clipped ear by ear.
TEST(EarClipTriangulatorTest, LOfThreeSquaresIsFilledWithoutOverlap) {
    const Ring unitL = {{0, 0}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}}; // clockwise
    struct Placement {
        double scale, x, y, turn; // turn in radians: footprints rarely follow the axes
    };
    std::vector<Placement> placements = {
        {1, 0, 0, 0}, {1, 1000.3, 2000.7, 0}, {7.3, 812.25, -433.1, 0}, {1, 0, 0, 0.3}};
    std::mt19937 rng(34);
    std::uniform_real_distribution<double> scale(0.5, 40.0), offset(-5000.0, 5000.0),
        turn(0.0, 6.3);
    for (int i = 0; i < 60; ++i) {
        placements.push_back({scale(rng), offset(rng), offset(rng), turn(rng)});
        placements.push_back({scale(rng) / 40, 0, 0, turn(rng)});
    }
    for (const Placement &at : placements) {
        for (int quarter = 0; quarter < 4; ++quarter) {     // the notch in each corner
            for (int start = 0; start < 6; ++start) {       // any vertex first
                for (const int variant : {0, 1, 2, 3}) {
                    const bool reversed = variant % 2 == 1; // either winding
                    const bool closed = variant >= 2;
                    Ring ring;
                    for (int k = 0; k < 6; ++k) {
                        Vector2D p = unitL[static_cast<size_t>((k + start) % 6)];
                        for (int q = 0; q < quarter; ++q)
                            p = Vector2D(2 - p.y, p.x);
                        const double c = std::cos(at.turn), s = std::sin(at.turn);
                        ring.emplace_back(at.x + at.scale * (c * p.x - s * p.y),
                                          at.y + at.scale * (s * p.x + c * p.y));
                    }
                    if (reversed)
                        std::reverse(ring.begin(), ring.end());
                    if (closed)
                        ring.push_back(ring.front());
                    SCOPED_TRACE(testing::Message()
                                 << "scale " << at.scale << " at " << at.x << ", " << at.y
                                 << " turned " << at.turn << ", quarter " << quarter << ", start " << start
                                 << ", reversed " << reversed << ", closed " << closed);
                    const Outcome o = Clip(ring);
                    ASSERT_EQ(o.result, 0);
                    // A closed ring may leave out the flat last triangle
                    // of an ear cut on either side of the inner corner.
                    if (!closed) {
                        EXPECT_EQ(o.triangles.size(), 12u);
                    }
                    const testpoly::OracleVerdict verdict =
                        testpoly::JudgeTriangulation(ring, {0}, o.triangles);
                    EXPECT_TRUE(verdict.Matches()) << verdict.Describe();
                    EXPECT_NEAR(std::abs(o.area), 3 * at.scale * at.scale,
                                1e-9 * at.scale * at.scale);
                }
            }
        }
    }
}

TEST(EarClipTriangulatorTest, ConcurrentTriangulatorsMatchASingleThread) {
    std::mt19937 rng(5);
    std::vector<Ring> rings;
    for (int i = 0; i < 100; ++i) {
        Ring ring = testpoly::StarRing(rng, 5 + i % 40, 0, 0, 1.0, 10.0);
        std::reverse(ring.begin(), ring.end());
        if (i % 2)
            ring.push_back(ring.front());
        rings.push_back(std::move(ring));
    }
    auto runAll = [&](std::vector<std::vector<int>> *out) {
        for (const Ring &ring : rings) {
            EarClipTriangulator triangulator;
            std::vector<int> triangles;
            triangulator.SetPolygon(ring);
            triangulator.TriangulateEarClip(triangles);
            out->push_back(std::move(triangles));
        }
    };
    test::ExpectSameResultOnThreads<std::vector<std::vector<int>>>(runAll);
}

// FNV-1a over the load and triangulation results of each ring; the one-call
// form must answer and cut alike.
void AddClipResults(test::Fingerprint &fingerprint, const Ring &ring) {
    EarClipTriangulator triangulator;
    std::vector<int> triangles;
    const int loaded = triangulator.SetPolygon(ring);
    const int cut = triangulator.TriangulateEarClip(triangles);
    fingerprint.Add(loaded);
    fingerprint.Add(cut);
    fingerprint.Add(triangles);
    std::vector<int> inOneCall;
    EXPECT_EQ(EarClipTriangulator::Triangulate(ring, inOneCall), loaded != 0 ? loaded : cut);
    EXPECT_EQ(inOneCall, triangles);
}

// The ear search works from a spatial index and small pieces are cut in a
// block of their own; the triangles must be exactly those a scan over every
// vertex and edge of each piece gives. The fingerprints pin that output over
// seeded random rings, one per family so that a change points at the kind of
// ring it touches.
TEST(EarClipTriangulatorTest, TrianglesMatchTheirPinnedFingerprints) {
    struct Family {
        const char *name;
        int count;
        uint64_t expected;
        std::function<Ring(test::RingSource &)> make;
    };
    auto closed = [](Ring ring, bool clockwise) {
        if (clockwise)
            std::reverse(ring.begin(), ring.end());
        ring.push_back(ring.front());
        return ring;
    };
    // Where the clipping of a closed ring ends on three points on a line it
    // answers 0 with the same triangles (it gave up with 1 before): the
    // grid families below hold a few such rings.
    const Family families[] = {
        {"closed clockwise stars", 4000, 7433674703329443195ull,
         [&](test::RingSource &g) { return closed(g.Star(g.Between(4, 60), 0, 0, 100), true); }},
        {"closed counter-clockwise stars", 2000, 15459295624866886813ull,
         [&](test::RingSource &g) { return closed(g.Star(g.Between(4, 40), 0, 0, 100), false); }},
        {"closed rings on a small grid", 2000, 6207887990119402357ull,
         [&](test::RingSource &g) {
             return closed(g.Soup(g.Between(3, 14)), g.Between(0, 1) == 1);
         }},
        {"open stars", 1500, 8990759343796232890ull,
         [&](test::RingSource &g) {
             Ring ring = g.Star(g.Between(4, 60), 0, 0, 100);
             std::reverse(ring.begin(), ring.end());
             return ring;
         }},
        {"closed stars near 180 degrees", 400, 965976253155892077ull,
         [&](test::RingSource &g) {
             return closed(g.Star(g.Between(4, 60), 179.9999, -16.5, 1e-6), true);
         }},
        {"large closed stars", 100, 6803760139053484825ull,
         [&](test::RingSource &g) {
             return closed(g.Star(g.Between(300, 2000), 0, 0, 1000), true);
         }},
        {"large open stars", 60, 13189842132374764568ull,
         [&](test::RingSource &g) {
             Ring ring = g.Star(g.Between(48, 2000), 0, 0, 1000);
             std::reverse(ring.begin(), ring.end());
             return ring;
         }},
        // Many vertices share an x: the leftmost vertex is chosen among
        // ties by ring order from where the piece starts.
        {"large open stars on a coarse grid", 200, 5044249663190191758ull,
         [&](test::RingSource &g) {
             Ring ring = g.Star(g.Between(48, 600), 0, 0, 40);
             for (Vector2D &p : ring)
                 p = Vector2D(std::round(p.x), std::round(p.y));
             if (g.Between(0, 1) == 1)
                 std::reverse(ring.begin(), ring.end());
             return ring;
         }},
        {"large open rings on a small grid", 200, 12683855579712550651ull,
         [&](test::RingSource &g) { return g.Soup(g.Between(48, 300)); }},
        // Small pieces are cut from a list of their own: ties and rings
        // that cross themselves must give what the linked pieces gave.
        {"open rings on a small grid", 3000, 7372381361130423071ull,
         [&](test::RingSource &g) { return g.Soup(g.Between(3, 130)); }},
        {"open stars on a coarse grid", 1500, 2917191268912246413ull,
         [&](test::RingSource &g) {
             Ring ring = g.Star(g.Between(4, 130), 0, 0, 20);
             for (Vector2D &p : ring)
                 p = Vector2D(std::round(p.x), std::round(p.y));
             if (g.Between(0, 1) == 1)
                 std::reverse(ring.begin(), ring.end());
             return ring;
         }},
    };
    uint32_t seed = 1;
    for (const Family &family : families) {
        test::RingSource source(seed++);
        test::Fingerprint fingerprint;
        for (int i = 0; i < family.count; ++i)
            AddClipResults(fingerprint, family.make(source));
        EXPECT_EQ(fingerprint.Value(), family.expected) << family.name;
    }
}

TEST(PlanarPredicatesTest, SegmentsIntersect2D) {
    struct Case {
        double x1, y1, x2, y2, x3, y3, x4, y4;
        bool crosses;
    };
    const Case cases[] = {
        {0, 0, 2, 2, 0, 2, 2, 0, true},  // proper crossing
        {0, 0, 1, 1, 1, 1, 2, 0, false}, // shared end point
        {0, 0, 2, 0, 0, 1, 2, 1, false}, // parallel
        {0, 0, 2, 0, 1, 0, 3, 0, false}, // collinear overlap
        {0, 0, 2, 0, 1, 0, 1, 2, false}, // T: end point on the other segment
        {0, 0, 2, 2, 3, 0, 0, 3, true},  // crossing away from the ends
        {0, 0, 1, 1, 2, 0, 1.6, 0.5, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SegmentsIntersect2D(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4), c.crosses);
        EXPECT_EQ(SegmentsIntersect2D(c.x3, c.y3, c.x4, c.y4, c.x1, c.y1, c.x2, c.y2), c.crosses);
    }
    const Ring polyline = {{0, 1}, {2, 1}, {2, 3}, {0, 3}};
    EXPECT_TRUE(SegmentCrossesPolyline({1, 0}, {1, 2}, polyline));
    EXPECT_FALSE(SegmentCrossesPolyline({-1, 2}, {1, 2}, polyline)) << "last edge not tested";
    EXPECT_FALSE(SegmentCrossesPolyline({1, 0}, {1, 2}, Ring{{0, 1}, {2, 1}}));
}

TEST(PlanarPredicatesTest, TriangleDegenerateOrClockwise) {
    struct Case {
        Vector2D a, b, c;
        bool expected;
    };
    const Case cases[] = {
        {{0, 0}, {1, 0}, {0, 1}, false},   // proper counter-clockwise
        {{0, 0}, {0, 1}, {1, 0}, true},    // clockwise
        {{0, 0}, {1, 1}, {2, 2}, true},    // collinear
        {{0, 0}, {0, 5e-9}, {1, 0}, true}, // two corners within 1e-8
        {{0, 0}, {1, 0}, {0, 1e-9}, true}, // area below 1e-8
    };
    for (const Case &c : cases)
        EXPECT_EQ(TriangleDegenerateOrClockwise(c.a, c.b, c.c), c.expected);
}

TEST(PlanarPredicatesTest, PointInPolygonCountsVerticesAtItsHeightAsBelow) {
    const Ring square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
    // A ring with a horizontal edge and a vertex at the test point's height.
    const Ring notch = {{0, 0}, {4, 0}, {4, 2}, {3, 2}, {2, 3}, {1, 2}, {0, 2}, {0, 0}};
    struct Case {
        const Ring *ring;
        Vector2D point;
        bool inside;
    };
    const Case cases[] = {
        {&square, {2, 2}, true},   {&square, {5, 2}, false}, {&square, {-1, 2}, false},
        {&square, {2, 5}, false},  {&notch, {2, 1}, true},   {&notch, {-1, 2}, false},
        {&notch, {0.5, 2}, false}, {&notch, {2, 2.5}, true}, {&notch, {5, 3}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PointInPolygon(c.point, *c.ring), c.inside) << c.point.x << ", " << c.point.y;
}

TEST(PlanarPredicatesTest, SignOfDeterminantIsExact) {
    const double e = std::ldexp(1.0, -52);
    const double big = std::ldexp(1.0, 900), tiny = std::ldexp(1.0, -900);
    struct Case {
        double a, b, c, d;
        int sign;
    };
    const Case cases[] = {
        {2, 3, 1, 5, 1},
        {2, 3, 1, 6, 0},
        {2, 3, 1, 7, -1},
        {0, 5, 1, 2, -1},
        {0, 5, -1, 2, 1},
        {0, 5, 0, 2, 0},
        {3, -2, 0, 9, -1},
        {-3, -2, 0, 9, 1},
        {-2, 3, 1, 5, -1},
        {2, 3, -1, 5, 1},
        // (1 + e)(1 - e) = 1 - e^2 rounds to 1 in doubles.
        {1 + e, 1 - e, 1, 1, -1},
        {1, 1, 1 + e, 1 - e, 1},
        {big, big, big, big, 0},
        {big, 3, big, 2, 1},
        {tiny, tiny, tiny, 2 * tiny, -1},
        {big, tiny, 1, 1, 0},
        {big, 2 * tiny, 1, 1, 1},
        {-(1 + e), 1 - e, -1, 1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SignOfDeterminant2x2(c.a, c.b, c.c, c.d), c.sign)
            << c.a << " * " << c.b << " - " << c.c << " * " << c.d;
}

} // namespace
