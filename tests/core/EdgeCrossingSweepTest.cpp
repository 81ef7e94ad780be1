#include "core/EdgeCrossingSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using kmt::Vector2D;
using Ring = std::vector<Vector2D>;

struct Layout {
    std::vector<Vector2D> points;
    std::vector<RingSpan> spans;
};

Layout Lay(const std::vector<Ring> &rings) {
    Layout out;
    for (const Ring &ring : rings) {
        RingSpan span;
        span.first = static_cast<int>(out.points.size());
        out.points.insert(out.points.end(), ring.begin(), ring.end());
        span.last = static_cast<int>(out.points.size()) - 1;
        out.spans.push_back(span);
    }
    return out;
}

// Every pair of edges, as plainly as it can be written.
EdgeContact PairwiseContact(const Layout &l) {
    auto orient = [&](int a, int b, int c) {
        const Vector2D &p = l.points[a], &q = l.points[b], &r = l.points[c];
        const double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    auto within = [&](int p, int a, int b) {
        const Vector2D &q = l.points[p], &u = l.points[a], &v = l.points[b];
        return q.x >= std::min(u.x, v.x) && q.x <= std::max(u.x, v.x) &&
               q.y >= std::min(u.y, v.y) && q.y <= std::max(u.y, v.y);
    };
    std::vector<std::pair<int, int>> edges;
    for (const RingSpan &s : l.spans)
        for (int i = s.first, j = s.last; i <= s.last; j = i++)
            edges.emplace_back(j, i);
    bool touch = false;
    for (size_t e = 0; e < edges.size(); ++e)
        for (size_t f = e + 1; f < edges.size(); ++f) {
            const auto [a, b] = edges[e];
            const auto [c, d] = edges[f];
            const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a),
                      o4 = orient(c, d, b);
            if (o1 * o2 < 0 && o3 * o4 < 0)
                return EdgeContact::Cross;
            if ((o1 == 0 && c != a && c != b && within(c, a, b)) ||
                (o2 == 0 && d != a && d != b && within(d, a, b)) ||
                (o3 == 0 && a != c && a != d && within(a, c, d)) ||
                (o4 == 0 && b != c && b != d && within(b, c, d)))
                touch = true;
        }
    return touch ? EdgeContact::Touch : EdgeContact::None;
}

// A star whose vertices alternate between two radii: every edge spans the
// annulus, the shape that filled a grid's cells with edges.
Ring Star(int n, double inner, double outer) {
    Ring r;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double radius = i % 2 ? inner : outer;
        r.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return r;
}

Ring Square(double x, double y, double size) {
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
}

// Stars far around the other rings that add only edges meeting nothing:
// enough to take a small layout past pairing every edge, and past pairing
// the edges along the sweep to the ordered sweep.
const std::vector<Ring> &Pads() {
    static const std::vector<Ring> pads = {Star(128, 2000, 2100), Star(12000, 5000, 5100)};
    return pads;
}

// Each case as a small polygon and padded past each size where one way of
// finding contacts gives way to the next.
TEST(EdgeCrossingSweepTest, TableOfContacts) {
    struct Case {
        std::string name;
        std::vector<Ring> rings;
        EdgeContact expected;
    };
    const std::vector<Case> cases = {
        {"square", {Square(0, 0, 4)}, EdgeContact::None},
        {"square with a hole", {Square(0, 0, 4), Square(1, 1, 2)}, EdgeContact::None},
        {"bow tie", {{{0, 0}, {4, 4}, {4, 0}, {0, 4}}}, EdgeContact::Cross},
        {"holes crossing", {Square(0, 0, 10), Square(1, 1, 3), Square(2, 2, 3)},
         EdgeContact::Cross},
        {"holes sharing a vertex", {Square(0, 0, 10), Square(1, 1, 2), Square(3, 3, 2)},
         EdgeContact::Touch},
        {"hole touching an edge with a vertex",
         {Square(0, 0, 4), {{0, 2}, {2, 1}, {2, 3}}},
         EdgeContact::Touch},
        {"holes sharing an edge", {Square(0, 0, 10), Square(1, 1, 2), Square(3, 1, 2)},
         EdgeContact::Touch},
        {"ring touching itself", {{{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}}, EdgeContact::Touch},
        {"flat triangle folding back on itself", {{{0, 0}, {4, 0}, {2, 0}}}, EdgeContact::Touch},
        {"hole a flat triangle", {Square(0, 0, 4), {{1, 1}, {1, 3}, {1, 2}}}, EdgeContact::Touch},
        {"spike folding back along itself",
         {{{0, 0}, {4, 0}, {4, 2}, {6, 2}, {5, 2}, {4, 3}, {0, 3}}},
         EdgeContact::Touch},
        {"vertical edges crossing a horizontal one",
         {{{0, 0}, {2, 0}, {2, 4}, {1, 4}, {1, -1}, {0, -1}}},
         EdgeContact::Cross},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Layout small = Lay(c.rings);
        EXPECT_EQ(FindEdgeContact(small.points, small.spans), c.expected);
        for (const Ring &pad : Pads()) {
            std::vector<Ring> padded = c.rings;
            padded.push_back(pad);
            const Layout large = Lay(padded);
            EXPECT_EQ(FindEdgeContact(large.points, large.spans), c.expected)
                << large.points.size() << " points";
        }
    }
}

// A comb: teeth of width 1 and height 4 standing on a bar, their tops all at
// one height, so that many horizontal edges share their end points' heights.
Ring Comb(int teeth) {
    Ring r = {{0, 0}, {2.0 * teeth, 0}};
    for (int t = teeth - 1; t >= 0; --t) {
        r.push_back({2.0 * t + 2, 4});
        r.push_back({2.0 * t + 1, 4});
        if (t > 0) {
            r.push_back({2.0 * t + 1, 1});
            r.push_back({2.0 * t, 1});
        }
    }
    return r;
}

// Every vertex, top to bottom, left to right at one height, by index at one
// position.
std::vector<int> PlainSweepOrder(const Layout &l) {
    std::vector<int> order;
    for (const RingSpan &s : l.spans)
        for (int i = s.first; i <= s.last; ++i)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const Vector2D &p = l.points[a], &q = l.points[b];
        return p.y > q.y || (p.y == q.y && (p.x < q.x || (p.x == q.x && a < b)));
    });
    return order;
}

// Layouts that stress how the sweep orders its vertices (positions shared,
// heights shared by many vertices, a dense cluster far from the rest,
// coordinates near the ends of the double range) and how it passes
// neighbouring edges along a ring (spikes, edges doubling back, a ring
// meeting itself at a vertex, a crossing of two rings that only become
// neighbours after a third between them has ended). The answer is pairing
// every edge's, and the order every vertex sorted plainly.
TEST(EdgeCrossingSweepTest, HardLayoutsAgreeWithPairingAndPlainSort) {
    auto scaled = [](Ring r, double by, double dx = 0, double dy = 0) {
        for (Vector2D &p : r)
            p = {p.x * by + dx, p.y * by + dy};
        return r;
    };
    Ring spike = Star(60, 5, 6);
    spike.insert(spike.begin() + 10, {spike[10].x * 3, spike[10].y * 3});
    spike.insert(spike.begin() + 11, spike[9]); // back along the spike's way out
    Ring flat;
    for (int i = 0; i < 60; ++i)
        flat.push_back({static_cast<double>(i % 2 ? 60 - i : i), 3});
    Ring combTouching = Comb(20);
    combTouching[5] = {combTouching[5].x + 1, combTouching[5].y}; // onto the next tooth
    const Ring far = Square(-1e6, -1e6, 2e6);
    const Ring leaningRight = {{0, 10}, {1, 10}, {3, 0}, {2, 0}};
    const Ring leaningLeft = {{4, 10}, {5, 10}, {2, 0}, {1, 0}};
    const Ring between = Square(2.2, 8, 0.6);
    // Slivers along one line, their edges a few units of the last place
    // apart: the sweep's order of them rests on sides only exact
    // arithmetic tells, where the larger pad takes them to the ordered sweep.
    std::vector<Ring> slivers;
    for (int k = 0; k < 24; ++k) {
        const double d = std::ldexp(k, -47);
        slivers.push_back({{0.5, 0.5 + d}, {24, 24 + d}, {12, 12 + d + std::ldexp(1, -49)}});
    }
    struct Case {
        std::string name;
        std::vector<Ring> rings;
    };
    // More edges cut at once than pairing along the sweep keeps.
    Ring manyTeethTouching = Comb(60);
    manyTeethTouching[5] = {manyTeethTouching[5].x + 1, manyTeethTouching[5].y};
    Ring manyTeethCrossing = Comb(60);
    manyTeethCrossing[70] = {manyTeethCrossing[70].x + 1.5, manyTeethCrossing[70].y};
    const std::vector<Case> cases = {
        {"comb of shared heights", {Comb(20)}},
        {"comb whose tooth touches the next", {combTouching}},
        {"comb of many teeth", {Comb(60)}},
        {"comb of many teeth, one touching the next", {manyTeethTouching}},
        {"comb of many teeth, one crossing the next", {manyTeethCrossing}},
        {"spike doubling back", {spike}},
        {"every vertex at one height", {flat}},
        {"ring meeting itself at a vertex",
         {{{0, 0}, {2, 2}, {4, 0}, {4, 4}, {2, 2}, {0, 4}}}},
        {"dense cluster inside a far square", {far, scaled(Star(200, 1, 2), 1e-3)}},
        {"cluster crossing inside a far square",
         {far, scaled(Star(200, 1, 2), 1e-3), scaled(Square(0, 0, 1), 2e-3)}},
        {"huge coordinates", {scaled(Star(80, 1, 2), 1e300)}},
        {"subnormal coordinates", {scaled(Star(80, 1, 2), 1e-310)}},
        {"crossing after the ring between ends", {leaningRight, leaningLeft, between}},
        {"rings apart with one between",
         {leaningRight, scaled(leaningLeft, 1, 3, 0), between}},
        {"rings sharing a vertex", {Square(0, 0, 2), Square(2, 2, 2)}},
        {"slivers along one line", slivers},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // As given, then with each pad: past pairing every edge, and on to
        // the ordered sweep. The pads meet nothing, so the answer is the
        // layout's own.
        const EdgeContact expected = PairwiseContact(Lay(c.rings));
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<Ring> padded = c.rings;
            if (pass > 0)
                padded.push_back(Pads()[static_cast<size_t>(pass - 1)]);
            const Layout l = Lay(padded);
            std::vector<int> order;
            EXPECT_EQ(FindEdgeContact(l.points, l.spans, &order), expected)
                << l.points.size() << " points";
            // Padded layouts are always swept; a small one may be paired.
            if (pass > 0 || !order.empty()) {
                EXPECT_EQ(order, PlainSweepOrder(l));
            }
        }
    }
}

// The rings may take any part of the points, in any order of their spans:
// points outside every ring (here ones that would cross the rings) count for
// nothing, and the order handed out names the points by their own indices.
TEST(EdgeCrossingSweepTest, PointsOutsideTheRingsCountForNothing) {
    const Ring across = {{-1, -1}, {30, 30}, {30, -1}, {-1, 30}};
    Ring crossing = Comb(60);
    crossing[70] = {crossing[70].x + 1.5, crossing[70].y};
    const std::vector<std::vector<Ring>> layouts = {
        {Comb(20), Square(50, 0, 4)}, {Comb(60), Square(130, 0, 4)}, {crossing, Square(130, 0, 4)}};
    for (const std::vector<Ring> &rings : layouts) {
        const EdgeContact expected = PairwiseContact(Lay(rings));
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<Ring> padded = rings;
            if (pass > 0)
                padded.push_back(Pads()[static_cast<size_t>(pass - 1)]);
            // Loose points before, between and after the rings, and the
            // spans listed last ring first.
            Layout l;
            l.points = across;
            for (const Ring &ring : padded) {
                const int first = static_cast<int>(l.points.size());
                l.points.insert(l.points.end(), ring.begin(), ring.end());
                RingSpan span;
                span.first = first;
                span.last = static_cast<int>(l.points.size()) - 1;
                l.spans.insert(l.spans.begin(), span);
                l.points.insert(l.points.end(), across.begin(), across.end());
            }
            std::vector<int> order;
            EXPECT_EQ(FindEdgeContact(l.points, l.spans, &order), expected)
                << l.points.size() << " points";
            if (pass > 0 || !order.empty()) {
                EXPECT_EQ(order, PlainSweepOrder(l));
            }
        }
    }
}

TEST(EdgeCrossingSweepTest, LargeStarIsCleanAndOneMovedVertexCrosses) {
    Layout l = Lay({Star(100000, 1, 2)});
    EXPECT_EQ(FindEdgeContact(l.points, l.spans), EdgeContact::None);
    l.points[50000] = {3, 0.0001}; // its edges now cut through the star
    EXPECT_EQ(FindEdgeContact(l.points, l.spans), EdgeContact::Cross);
}

// Random rings on a coarse grid touch and cross often, along every
// direction, vertical edges included; the sweep must say what pairing every
// edge says.
TEST(EdgeCrossingSweepTest, AgreesWithPairingEveryEdgeOnRandomRings) {
    std::mt19937 rng(7);
    int counts[3] = {0, 0, 0};
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<Ring> rings;
        if (trial % 4 == 0) {
            // Rings of random points: nearly always crossing.
            std::uniform_int_distribution<int> coordinate(0, 6);
            Ring ring;
            while (ring.size() < 30) {
                const Vector2D p(coordinate(rng), coordinate(rng));
                if (ring.empty() || p.x != ring.back().x || p.y != ring.back().y)
                    ring.push_back(p);
            }
            rings.push_back(ring);
        } else {
            // A star rounded to the grid with square holes near its middle:
            // holes apart, sharing vertices or edges, or overlapping.
            const int n = 16 + static_cast<int>(rng() % 40);
            Ring star = Star(n, 6 + static_cast<int>(rng() % 4), 9 + static_cast<int>(rng() % 4));
            for (Vector2D &p : star)
                p = {std::round(p.x), std::round(p.y)};
            star.erase(std::unique(star.begin(), star.end(),
                                   [](const Vector2D &a, const Vector2D &b) {
                                       return a.x == b.x && a.y == b.y;
                                   }),
                       star.end());
            rings.push_back(star);
            std::uniform_int_distribution<int> corner(-4, 3);
            const int holes = 1 + static_cast<int>(rng() % 3);
            for (int h = 0; h < holes; ++h)
                rings.push_back(Square(corner(rng), corner(rng), 1 + static_cast<int>(rng() % 2)));
        }
        const Layout l = Lay(rings);
        const EdgeContact expected = PairwiseContact(l);
        ++counts[static_cast<int>(expected)];
        ASSERT_EQ(FindEdgeContact(l.points, l.spans), expected) << "trial " << trial;
        if (trial % 10 == 0) {
            for (const Ring &pad : Pads()) {
                std::vector<Ring> padded = rings;
                padded.push_back(pad);
                const Layout l = Lay(padded);
                ASSERT_EQ(FindEdgeContact(l.points, l.spans), expected)
                    << "trial " << trial << ", padded to " << l.points.size() << " points";
            }
        }
    }
    // The trials reach every answer.
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
}

} // namespace
