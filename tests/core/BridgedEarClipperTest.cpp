// The ear clipper of ring groups on its own: groups with many holes, where
// each hole's bridge is searched through slabs of the ring, must be covered
// exactly like groups with few, whose bridges walk the whole ring; holes
// touching each other cost no diagonal splits.
#include "core/BridgedEarClipper.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/PolygonOracle.h"
#include "support/RandomPolygons.h"

namespace {

using kmt::Vector2D;
using Ring = std::vector<Vector2D>;

Ring Square(double x, double y, double size, bool clockwise) {
    Ring r = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
    if (clockwise)
        return {r[0], r[3], r[2], r[1]};
    return r;
}

// A clockwise square holding an n by n grid of unit holes, apart or (with
// `touching`) on the black fields of a chess board, corner to corner.
std::vector<Ring> GridOfHoles(int n, bool touching) {
    const int step = touching ? 1 : 2;
    std::vector<Ring> rings = {Square(0, 0, step * n + 2, true)};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (!touching || (i + j) % 2 == 0)
                rings.push_back(Square(1 + step * i, 1 + step * j, 1, false));
    return rings;
}

// Holes of three and five corners, leftmost vertices at the same x in
// columns, with a long notch cut into the outer ring between them.
std::vector<Ring> JaggedHoles(int n) {
    Ring outer = {{0, 0}, {0, 10.0 * n}, {10.0 * n, 10.0 * n}, {10.0 * n, 0}};
    outer.insert(outer.begin() + 2, {{5.0 * n, 10.0 * n}, {5.5 * n, 1}, {6.0 * n, 10.0 * n}});
    std::vector<Ring> rings = {outer};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = 10.0 * i + 2, y = 10.0 * j + 2;
            if (x > 5.0 * n - 8 && x < 6.0 * n + 2)
                continue;
            if ((i + j) % 2 == 0)
                rings.push_back({{x, y}, {x + 4, y + 1}, {x + 1, y + 5}});
            else
                rings.push_back({{x, y}, {x + 3, y - 1}, {x + 5, y + 2}, {x + 3, y + 5}, {x, y + 4}});
        }
    return rings;
}

// Clips the rings (outer ring first) and checks the triangles cover their
// region exactly; returns the diagonal splits the clipping needed.
int ClipAndJudge(const std::vector<Ring> &rings, bool blockAtCorners) {
    std::vector<Vector2D> points;
    std::vector<int> starts;
    std::vector<RingSpan> spans;
    for (const Ring &ring : rings) {
        starts.push_back(static_cast<int>(points.size()));
        RingSpan span;
        span.first = static_cast<int>(points.size());
        points.insert(points.end(), ring.begin(), ring.end());
        span.last = static_cast<int>(points.size()) - 1;
        spans.push_back(span);
    }
    std::vector<int> triangles;
    BridgedEarClipper clipper(points.data(), spans.data(), static_cast<int>(spans.size()));
    if (blockAtCorners)
        clipper.BlockAtCorners();
    clipper.Run(triangles);
    const testpoly::OracleVerdict verdict = testpoly::JudgeTriangulation(points, starts, triangles);
    EXPECT_GT(verdict.oracleArea, 0.0);
    EXPECT_TRUE(verdict.Matches()) << verdict.Describe();
    return clipper.DiagonalSplits();
}

std::vector<Ring> RingsOf(const testpoly::Polygon &polygon) {
    std::vector<Ring> rings;
    for (size_t r = 0; r < polygon.ringStarts.size(); ++r) {
        const size_t end = r + 1 < polygon.ringStarts.size()
                               ? static_cast<size_t>(polygon.ringStarts[r + 1])
                               : polygon.points.size();
        rings.emplace_back(polygon.points.begin() + polygon.ringStarts[r],
                           polygon.points.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return rings;
}

TEST(BridgedEarClipperTest, GroupsWithManyHolesAreCoveredExactly) {
    struct Case {
        std::string name;
        std::vector<Ring> rings;
    };
    const std::vector<Case> cases = {
        {"four holes (walked bridges)", GridOfHoles(2, false)},
        {"400 holes", GridOfHoles(20, false)},
        {"holes touching corner to corner", GridOfHoles(12, true)},
        {"jagged holes beside a deep notch", JaggedHoles(14)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClipAndJudge(c.rings, false);
    }
}

// A lake of many islands, some meeting each other corner to corner, is
// clipped ear by ear after its bridges: a copy of a point the ring passes
// twice is no reason to give up an ear and split the ring along a diagonal
// (each split walks the ring for every candidate). Clipping that blocks at
// such copies too, the fall-back for rings that cross there, covers them
// exactly as well.
TEST(BridgedEarClipperTest, TouchingHolesNeedNoDiagonalSplits) {
    struct Case {
        std::string name;
        std::vector<Ring> rings;
    };
    std::mt19937 rng(72);
    const std::vector<Case> cases = {
        {"holes touching corner to corner", GridOfHoles(16, true)},
        {"lake of 400 islands", RingsOf(testpoly::MakePolygon(rng, 400, 400, 8, false, false))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipAndJudge(c.rings, false), 0);
        ClipAndJudge(c.rings, true);
    }
}

} // namespace
