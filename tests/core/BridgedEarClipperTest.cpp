// The ear clipper of ring groups on its own: groups with many holes, where
// each hole's bridge is searched through slabs of the ring, must be covered
// exactly like groups with few, whose bridges walk the whole ring.
#include "core/BridgedEarClipper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PolygonOracle.h"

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
        std::vector<Vector2D> points;
        std::vector<int> starts;
        std::vector<RingSpan> spans;
        for (const Ring &ring : c.rings) {
            starts.push_back(static_cast<int>(points.size()));
            RingSpan span;
            span.first = static_cast<int>(points.size());
            points.insert(points.end(), ring.begin(), ring.end());
            span.last = static_cast<int>(points.size()) - 1;
            spans.push_back(span);
        }
        std::vector<int> triangles;
        BridgedEarClipper clipper(points.data(), spans.data(), static_cast<int>(spans.size()));
        clipper.Run(triangles);
        const testpoly::OracleVerdict verdict =
            testpoly::JudgeTriangulation(points, starts, triangles);
        EXPECT_GT(verdict.oracleArea, 0.0);
        EXPECT_TRUE(verdict.Matches()) << verdict.Describe();
    }
}

} // namespace
