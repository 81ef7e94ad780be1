#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/RingCrossingSplitter.h"
#include "core/TriangulateWithHoles.h"
#include "support/PolygonOracle.h"

namespace {

struct SplitCase {
    std::string name;
    std::vector<std::vector<kmt::Vector2D>> rings;
};

// The rings as one point list with ring starts, and the same rings as lists
// of indices into it, as the splitter takes them.
struct Laid {
    std::vector<kmt::Vector2D> points;
    std::vector<int> starts;
    std::vector<std::vector<int>> rings;
};

Laid Lay(const std::vector<std::vector<kmt::Vector2D>> &rings) {
    Laid laid;
    for (const std::vector<kmt::Vector2D> &ring : rings) {
        laid.starts.push_back(static_cast<int>(laid.points.size()));
        laid.rings.emplace_back();
        for (const kmt::Vector2D &p : ring) {
            laid.rings.back().push_back(static_cast<int>(laid.points.size()));
            laid.points.push_back(p);
        }
    }
    return laid;
}

// The points of each loop, read where they are kept: the rings' points or
// the crossing points the splitter added after them.
std::vector<std::vector<kmt::Vector2D>> LoopPoints(const Laid &laid,
                                                   const std::vector<RingLoop> &loops,
                                                   const std::vector<kmt::Vector2D> &crossings) {
    std::vector<std::vector<kmt::Vector2D>> own(loops.size());
    const size_t base = laid.points.size();
    for (size_t l = 0; l < loops.size(); ++l)
        for (int index : loops[l].indices)
            own[l].push_back(static_cast<size_t>(index) < base
                                 ? laid.points[static_cast<size_t>(index)]
                                 : crossings[static_cast<size_t>(index) - base]);
    return own;
}

// Calls `check` at sample points over the rings' box, at odd fractions of a
// grid so that they lie off every edge's line.
template <typename Check> void ForEachSamplePoint(const Laid &laid, Check check) {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const kmt::Vector2D &p : laid.points) {
        minX = std::min(minX, p.x), minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
    }
    const int steps = 40;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j)
            check(kmt::Vector2D(minX + (maxX - minX) * (i + 0.1234567) / (steps + 1),
                                minY + (maxY - minY) * (j + 0.3456789) / (steps + 1)));
}

// Where the splitter reports its roles exact, the outer loops less the holes
// wind once over the rings' even-odd region and nowhere else: the fill of
// the loops then needs no test of its area against that region.
void ExpectExactRolesWindOnce(const Laid &laid, const std::vector<RingLoop> &loops,
                              const std::vector<kmt::Vector2D> &crossings) {
    const std::vector<std::vector<kmt::Vector2D>> own = LoopPoints(laid, loops, crossings);
    std::vector<testpoly::EvenOddRegion> regions;
    for (const std::vector<kmt::Vector2D> &loop : own)
        regions.emplace_back(loop, std::vector<int>{0});
    const testpoly::EvenOddRegion rings(laid.points, laid.starts);
    ForEachSamplePoint(laid, [&](const kmt::Vector2D &p) {
        int winding = 0;
        for (size_t l = 0; l < loops.size(); ++l)
            if (regions[l].Contains(p))
                winding += loops[l].outer ? 1 : -1;
        ASSERT_EQ(winding, rings.Contains(p) ? 1 : 0) << p.x << ", " << p.y;
        // The loops holding the point nest in one chain, each held directly
        // by the next: the fill groups each hole with the loop it names.
        int holding = 0, outermost = 0;
        std::vector<int> named(loops.size(), 0);
        for (size_t l = 0; l < loops.size(); ++l) {
            if (!regions[l].Contains(p))
                continue;
            ++holding;
            const int e = loops[l].enclosing;
            if (e < 0) {
                ++outermost;
                continue;
            }
            ASSERT_TRUE(regions[static_cast<size_t>(e)].Contains(p)) << p.x << ", " << p.y;
            ASSERT_EQ(++named[static_cast<size_t>(e)], 1) << p.x << ", " << p.y;
        }
        ASSERT_EQ(outermost, holding > 0 ? 1 : 0) << p.x << ", " << p.y;
    });
}

// The loops must hold every piece of the cut rings: then their even-odd
// region is the rings'. The fill of split rings is only judged against the
// loops, so that must hold at every point off the edges.
void ExpectLoopsAreTheRings(const SplitCase &c) {
    SCOPED_TRACE(c.name);
    const Laid laid = Lay(c.rings);
    std::vector<kmt::Vector2D> crossings;
    bool everyPiece = false, exactRoles = false;
    const std::vector<RingLoop> loops =
        SplitRingsAtCrossings(laid.points, laid.rings, crossings, &everyPiece, &exactRoles);
    EXPECT_TRUE(everyPiece);
    if (exactRoles)
        ExpectExactRolesWindOnce(laid, loops, crossings);
    std::vector<kmt::Vector2D> loopPoints;
    std::vector<int> loopStarts;
    for (const std::vector<kmt::Vector2D> &loop : LoopPoints(laid, loops, crossings)) {
        loopStarts.push_back(static_cast<int>(loopPoints.size()));
        loopPoints.insert(loopPoints.end(), loop.begin(), loop.end());
    }
    const testpoly::EvenOddRegion rings(laid.points, laid.starts);
    const testpoly::EvenOddRegion loopRegion(loopPoints, loopStarts);
    ForEachSamplePoint(laid, [&](const kmt::Vector2D &p) {
        ASSERT_EQ(loopRegion.Contains(p), rings.Contains(p)) << p.x << ", " << p.y;
    });
}

TEST(RingCrossingSplitterTest, LoopsHoldEveryPieceAndBoundTheRingsEvenOddRegion) {
    const std::vector<SplitCase> cases = {
        {"bow tie", {{{0, 0}, {4, 4}, {4, 0}, {0, 4}}}},
        {"pentagram", {{{0, 10}, {6, -8}, {-9, 3}, {9, 3}, {-6, -8}}}},
        {"two crossing squares", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{2, 2}, {6, 2}, {6, 6}, {2, 6}}}},
        {"square crossing its hole", {{{0, 0}, {8, 0}, {8, 8}, {0, 8}}, {{2, 2}, {2, 10}, {6, 10}, {6, 2}}}},
        {"collinear run through crossings",
         {{{0, 0}, {6, 0}, {6, 3}, {3, -3}, {3, 0}, {1, 0}, {1, 2}, {0, 2}}}},
        {"crossing through a shared vertex",
         {{{0, 0}, {4, 4}, {8, 0}, {8, 8}, {4, 4}, {0, 8}}, {{4, 0}, {4, 8}, {5, 8}, {5, 0}}}},
        {"spiral crossing itself",
         {{{0, 0}, {10, 0}, {10, 10}, {2, 10}, {2, 3}, {7, 3}, {7, 12}, {5, 12}, {5, -2}, {0, -2}}}},
    };
    for (const SplitCase &c : cases)
        ExpectLoopsAreTheRings(c);
}

// A spike whose way back runs through the vertex before its tip: that
// vertex is cut into the edge back, and the ring goes there, to the tip and
// straight back. The tip is a position visited once, and its two pieces run
// along each other: they drop out as a pair, and every other piece is kept.
// The map-data ring is as the triangulation hands it over (its steps at the
// tip are not exactly opposite, so cleaning keeps the tip).
TEST(RingCrossingSplitterTest, SpikeTurningBackThroughItsBaseKeepsEveryPiece) {
    const std::vector<SplitCase> cases = {
        {"spike on a grid", {{{0, 0}, {6, 0}, {3, 3}, {4, 4}, {2, 2}, {0, 3}}}},
        {"spike from map data",
         {{{-34.907749077490763, -7.09315605779733},
           {-34.914949149491491, -7.0897789032575673},
           {-34.922149221492219, -7.0830245941780277},
           {-34.911349113491127, -7.09315605779733},
           {-34.907749077490763, -7.1049760986865067}}}},
    };
    for (const SplitCase &c : cases)
        ExpectLoopsAreTheRings(c);
    const std::vector<kmt::Vector2D> &mapRing = cases[1].rings[0];
    std::vector<int> kept;
    CleanRingIndices(mapRing, 0, static_cast<int>(mapRing.size()) - 1, kept);
    EXPECT_EQ(kept.size(), mapRing.size());
}

// A ring of three points on one line turns straight back along the edge it
// came by: only that edge and the one back meet, at the point past which
// the ring turns. Cut in there, the ring's pieces run along each other in
// pairs and drop out: no loop is left, and no piece is missed.
TEST(RingCrossingSplitterTest, RingFoldedOntoOneLineLeavesNoLoop) {
    const std::vector<std::vector<kmt::Vector2D>> cases = {
        {{0, 0}, {4, 0}, {2, 0}},
        {{0, 0}, {4, 0}, {-2, 0}},
        {{1, 1}, {3, 5}, {2, 3}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("ring " + std::to_string(c));
        const Laid laid = Lay({cases[c]});
        std::vector<kmt::Vector2D> crossings;
        bool everyPiece = false;
        const std::vector<RingLoop> loops =
            SplitRingsAtCrossings(laid.points, laid.rings, crossings, &everyPiece);
        EXPECT_TRUE(everyPiece);
        EXPECT_TRUE(loops.empty());
        EXPECT_TRUE(crossings.empty());
    }
}

// A long loop holding several loops cut from crossing rings answers for
// each of them in one pass over its edges.
TEST(RingCrossingSplitterTest, LongLoopHoldingCrossingRingsKeepsEveryPiece) {
    SplitCase c{"crossing squares in a long ring", {{}}};
    for (int k = 0; k < 400; ++k)
        c.rings[0].push_back(kmt::Vector2D(100 * std::cos(k * 0.0157079632679),
                                           100 * std::sin(k * 0.0157079632679)));
    c.rings.push_back({{-20, -20}, {20, -20}, {20, 20}, {-20, 20}});
    c.rings.push_back({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
    c.rings.push_back({{-50, -50}, {-30, -50}, {-30, -10}, {-50, -10}});
    c.rings.push_back({{-40, -60}, {-35, -60}, {-35, 0}, {-40, 0}});
    ExpectLoopsAreTheRings(c);
}

// Edges that each span the ring's whole width, crossed by one edge running
// back through all of them: every edge spans all others along x, and the
// one edge meets every run of them.
TEST(RingCrossingSplitterTest, RingZigzaggingAcrossItsWidthKeepsEveryPiece) {
    SplitCase c{"zigzag", {{}}};
    for (int k = 0; k < 300; ++k)
        c.rings[0].push_back(kmt::Vector2D(k % 2 == 0 ? 0.0 : 100.0, k));
    c.rings[0].push_back(kmt::Vector2D(50, -10));
    ExpectLoopsAreTheRings(c);
}

// A star of long spikes round a small middle: each edge's box meets those
// of a quarter of the others, more pairs than runs along the ring can sort
// out within their budget of box tests, and the splitter hands them to its
// grid.
TEST(RingCrossingSplitterTest, StarOfLongSpikesKeepsEveryPiece) {
    SplitCase c{"star", {{}}};
    for (int k = 0; k < 800; ++k) {
        const double radius = k % 2 == 0 ? 100.0 : 3.0, angle = k * 0.00785398163397448;
        c.rings[0].push_back(kmt::Vector2D(radius * std::cos(angle), radius * std::sin(angle)));
    }
    ExpectLoopsAreTheRings(c);
}

// Rings that only touch give loops of the caller's points alone, and those
// loops, their order, where each starts and which way it runs follow the
// positions' coordinates: the same wherever each ring starts and in
// whatever order the rings come.
TEST(RingCrossingSplitterTest, TouchingRingsGiveTheSameLoopsWhereverTheRingsStart) {
    using V = kmt::Vector2D;
    const std::vector<SplitCase> cases = {
        {"holes touching in a chain",
         {{{0, 0}, {4, 0}, {4, 4}, {0, 4}},
          {{1, 1}, {2, 1}, {2, 2}, {1, 2}},
          {{2, 2}, {3, 2}, {3, 3}, {2, 3}},
          {{2, 1}, {3, 1}, {2, 2}}}},
        {"ring touching itself twice",
         {{{0, 0}, {6, 0}, {6, 6}, {3, 3}, {4, 6}, {2, 6}, {3, 3}, {0, 6}, {3, 3}}}},
        {"hole along the outer ring's edge",
         {{{0, 0}, {6, 0}, {6, 6}, {0, 6}}, {{0, 2}, {2, 2}, {2, 4}, {0, 4}}}},
    };
    auto loopsOf = [](const std::vector<std::vector<V>> &rings) {
        const Laid laid = Lay(rings);
        std::vector<V> crossings;
        const std::vector<RingLoop> loops = SplitRingsAtCrossings(laid.points, laid.rings, crossings);
        EXPECT_TRUE(crossings.empty());
        const std::vector<std::vector<V>> points = LoopPoints(laid, loops, crossings);
        std::vector<std::pair<bool, std::vector<std::pair<double, double>>>> seen;
        for (size_t l = 0; l < loops.size(); ++l) {
            seen.emplace_back(loops[l].outer, std::vector<std::pair<double, double>>{});
            for (const V &p : points[l])
                seen.back().second.emplace_back(p.x, p.y);
        }
        return seen;
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = loopsOf(c.rings);
        EXPECT_FALSE(expected.empty());
        for (size_t turn = 1; turn < 4; ++turn) {
            std::vector<std::vector<V>> moved(c.rings.rbegin(), c.rings.rend());
            for (std::vector<V> &ring : moved)
                std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(turn % ring.size()),
                            ring.end());
            EXPECT_EQ(loopsOf(moved), expected) << "rings reversed, each started " << turn << " later";
        }
    }
}

// Rings of random points on a small grid: crossings, touches, collinear
// runs and repeated points come up often.
TEST(RingCrossingSplitterTest, RandomGridRingsKeepEveryPiece) {
    std::mt19937 rng(39);
    std::uniform_int_distribution<int> coordinate(0, 6);
    std::uniform_int_distribution<int> length(3, 12);
    std::uniform_int_distribution<int> ringCount(1, 3);
    for (int trial = 0; trial < 300; ++trial) {
        SplitCase c{"random " + std::to_string(trial), {}};
        const int count = ringCount(rng);
        for (int r = 0; r < count; ++r) {
            std::vector<kmt::Vector2D> drawn;
            const int n = length(rng);
            for (int k = 0; k < n; ++k)
                drawn.push_back(kmt::Vector2D(coordinate(rng), coordinate(rng)));
            // As the triangulation hands rings over: without repeated
            // points and spikes.
            std::vector<int> kept;
            CleanRingIndices(drawn, 0, n - 1, kept);
            std::vector<kmt::Vector2D> ring;
            for (int index : kept)
                ring.push_back(drawn[static_cast<size_t>(index)]);
            if (ring.size() >= 3)
                c.rings.push_back(ring);
        }
        if (!c.rings.empty())
            ExpectLoopsAreTheRings(c);
        if (HasFailure())
            return;
    }
}

// Coordinates of a tenth of a grid step have no exact double: points on one
// line in decimal lie a rounding off it, as in quantized map data. Roles
// reported exact must still be right.
TEST(RingCrossingSplitterTest, RandomDecimalRingsReportExactRolesOnlyWhereRight) {
    std::mt19937 rng(41);
    std::uniform_int_distribution<int> coordinate(0, 6);
    std::uniform_int_distribution<int> length(3, 12);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<kmt::Vector2D> drawn;
        const int n = length(rng);
        for (int k = 0; k < n; ++k)
            drawn.push_back(kmt::Vector2D(0.1 * coordinate(rng) + 35.3, 0.1 * coordinate(rng) - 9.3));
        std::vector<int> kept;
        CleanRingIndices(drawn, 0, n - 1, kept);
        if (kept.size() < 3)
            continue;
        std::vector<kmt::Vector2D> ring;
        for (int index : kept)
            ring.push_back(drawn[static_cast<size_t>(index)]);
        const Laid laid = Lay({ring});
        std::vector<kmt::Vector2D> crossings;
        bool everyPiece = false, exactRoles = false;
        const std::vector<RingLoop> loops =
            SplitRingsAtCrossings(laid.points, laid.rings, crossings, &everyPiece, &exactRoles);
        if (exactRoles)
            ExpectExactRolesWindOnce(laid, loops, crossings);
        if (HasFailure())
            return;
    }
}

// Whether rounding could have turned an orientation or a meeting of edges:
// exact zeros and clear sides are told apart from points a rounding off a
// line, as quantized decimal data has them.
TEST(RingCrossingSplitterTest, OrientationsAndContactsKnowWhenRoundingDecides) {
    using V = kmt::Vector2D;
    // Three points in a row in decimal, none of them exact in binary.
    const V a(-35.415354153541529, -9.3170123222328414), b(-35.436954369543685, -9.328832363122018),
        c(-35.393753937539373, -9.3051922813436647);
    struct Orientation {
        const char *name;
        V a, b, c;
        bool exact;
    };
    const std::vector<Orientation> orientations = {
        {"clear left turn", V(0, 0), V(1, 0), V(0, 1), true},
        {"level line", V(0, 0), V(1, 0), V(5, 0), true},
        {"upright line", V(2, 0), V(2, 1), V(2, 7), true},
        {"c at b", a, b, b, true},
        {"c at a", a, b, a, true},
        {"decimal row", a, b, c, false},
        {"products below the normal range", V(0, 0), V(1e-200, 0), V(0, 1e-200), false},
    };
    for (const Orientation &o : orientations)
        EXPECT_EQ(OrientationSignIsExact(o.a, o.b, o.c), o.exact) << o.name;
    struct Contact {
        const char *name;
        V a, b, c, d;
        bool exact;
    };
    const std::vector<Contact> contacts = {
        {"clear crossing", V(0, 0), V(2, 2), V(0, 2), V(2, 0), true},
        {"decimal row going on from a shared end", c, a, a, b, true},
        {"clear bend at a shared end", V(0, 0), V(1, 0), V(1, 0), V(1, 1), true},
        {"going straight on from a shared end", V(0, 0), V(1, 1), V(1, 1), V(2, 2), true},
        {"going on in x past a steep tip", V(0, 0), V(1, 100), V(1, 100), V(2, 0), true},
        {"going on in x, products below the normal range", V(0, 0), V(1e-160, 1e-160),
         V(1e-160, 1e-160), V(2e-160, 0), false},
        {"going on in x, products past the greatest double", V(0, 0), V(1e200, 1e200),
         V(1e200, 1e200), V(2e200, 0), false},
        {"end a rounding off the other's line, far from it", a, b, c, V(c.x, c.y + 1), true},
        {"end a rounding off the other's line, inside its span", c, b, a, V(a.x, a.y - 1), false},
    };
    for (const Contact &k : contacts)
        EXPECT_EQ(EdgeContactIsExact(k.a, k.b, k.c, k.d), k.exact) << k.name;
}

} // namespace
