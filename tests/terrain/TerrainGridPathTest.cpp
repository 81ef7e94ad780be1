// The slope-limited grid path: the grid it lays, the steps it allows, its
// lengths against closed forms and against the Boost Graph Library's
// Dijkstra over the same steps, its progress and its cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "support/BestPathPeers.h"
#include "terrain/TerrainGridPath.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double Flat(double, double) {
    return 0.0;
}

// Smooth random heights: a few sine waves of a fixed seed.
PlanarHeightFunction SmoothHeights(uint32_t seed) {
    const double a = 20.0 + seed % 7, b = 15.0 + seed % 5;
    const double f = 30.0 + seed % 11, g = 45.0 + seed % 13, phase = 0.1 * seed;
    return [=](double x, double y) {
        return a * std::sin(x / f + phase) + b * std::cos(y / g - phase) +
               8.0 * std::sin((x - y) / 17.0);
    };
}

struct GridPathFixture : ::testing::Test {
    std::atomic<bool> running{true};
    std::atomic<int32_t> progress{0};
};

using TerrainGridPathLayout = GridPathFixture;

TEST_F(TerrainGridPathLayout, LaysTheSegmentOnTheDiagonalWithItsMargin) {
    const struct {
        int n, margin;
    } cases[] = {{10, 0}, {10, 5}, {12, 3}};
    for (const auto &c : cases) {
        TerrainGridPath grid(running, progress);
        grid.Build(3.0, -7.0, 503.0, 293.0, c.n, c.margin, Flat, 10);
        ASSERT_TRUE(grid.Built());
        const int g = c.n + 2 * c.margin + 1;
        EXPECT_EQ(g, grid.Rows());
        EXPECT_EQ(g, grid.Columns());
        EXPECT_EQ(c.margin * g + c.margin, grid.StartVertex());
        EXPECT_EQ((c.n + c.margin) * g + c.n + c.margin, grid.TargetVertex());
        EXPECT_EQ(3.0, grid.Point(grid.StartVertex())[0]);
        EXPECT_EQ(-7.0, grid.Point(grid.StartVertex())[1]);
        EXPECT_EQ(503.0, grid.Point(grid.TargetVertex())[0]);
        EXPECT_EQ(293.0, grid.Point(grid.TargetVertex())[1]);
        // Row and column steps: perpendicular and of equal length |D|/(n√2).
        const double *o = grid.Point(0), *r = grid.Point(g), *s = grid.Point(1);
        const double rx = r[0] - o[0], ry = r[1] - o[1], sx = s[0] - o[0], sy = s[1] - o[1];
        EXPECT_NEAR(0.0, rx * sx + ry * sy, 1e-9);
        EXPECT_NEAR(std::hypot(500.0, 300.0) / (c.n * std::sqrt(2.0)), std::hypot(rx, ry), 1e-9);
        EXPECT_NEAR(std::hypot(rx, ry), std::hypot(sx, sy), 1e-9);
    }
}

TEST_F(TerrainGridPathLayout, AnInnerVertexHasTwoHundredFiftySixStepsInBothDirections) {
    TerrainGridPath grid(running, progress);
    grid.Build(0, 0, 100, 100, 30, 0, SmoothHeights(3), 10);
    ASSERT_TRUE(grid.Built());
    EXPECT_EQ(256u, grid.OffsetCount());
    const int32_t inner = 15 * 31 + 15;
    std::vector<GridPathEdge> steps, back;
    grid.StepsOf(inner, steps);
    ASSERT_EQ(256u, steps.size());
    for (const GridPathEdge &step : steps) {
        grid.StepsOf(step.target, back);
        const auto found = std::find_if(back.begin(), back.end(),
                                        [&](const GridPathEdge &e) { return e.target == inner; });
        ASSERT_NE(back.end(), found);
        EXPECT_EQ(step.length, found->length);
        EXPECT_EQ(-step.slope, found->slope);
    }
    // A corner keeps only the steps that stay inside.
    grid.StepsOf(0, steps);
    EXPECT_GT(steps.size(), 0u);
    EXPECT_LT(steps.size(), 256u / 4 + 4);
}

TEST_F(TerrainGridPathLayout, RefusesGridsItCannotHold) {
    const struct {
        int n, margin, radius;
    } cases[] = {{0, 0, 10}, {10, -1, 10}, {10, 0, 0}, {200, 100000, 10}, {200, 1 << 30, 10}};
    for (const auto &c : cases) {
        TerrainGridPath grid(running, progress);
        grid.Build(0, 0, 100, 100, c.n, c.margin, Flat, c.radius);
        EXPECT_FALSE(grid.Built()) << c.n << " " << c.margin;
        std::vector<kmt::Vector2D> path;
        EXPECT_EQ(-1.0, grid.Solve(45, 45, path));
        EXPECT_TRUE(path.empty());
    }
}

using TerrainGridPathSolve = GridPathFixture;

TEST_F(TerrainGridPathSolve, FlatGroundGivesTheStraightSegment) {
    const struct {
        double x1, y1, x2, y2;
        int n, margin;
    } cases[] = {{0, 0, 1000, 700, 10, 0}, {0, 0, -350, 1200, 40, 20}, {5, 5, 6, 5, 13, 2}};
    for (const auto &c : cases) {
        TerrainGridPath grid(running, progress);
        grid.Build(c.x1, c.y1, c.x2, c.y2, c.n, c.margin, Flat, 10);
        std::vector<kmt::Vector2D> path;
        const double length = grid.Solve(30, 30, path);
        const double expected = std::hypot(c.x2 - c.x1, c.y2 - c.y1);
        EXPECT_NEAR(expected, length, 1e-9 * expected);
        ASSERT_GE(path.size(), 2u);
        EXPECT_EQ(c.x1, path.front().x);
        EXPECT_EQ(c.y1, path.front().y);
        EXPECT_EQ(c.x2, path.back().x);
        EXPECT_EQ(c.y2, path.back().y);
        EXPECT_EQ(100, progress.load());
    }
}

TEST_F(TerrainGridPathSolve, SlopeLimitsDecideWhetherAPathExists) {
    // A steep ramp along the segment: 50 m per metre along x + y.
    auto ramp = [](double x, double y) { return 50.0 * (x + y); };
    const struct {
        const char *name;
        PlanarHeightFunction height;
        double x2, y2, up, down, expected; // expected < 0: no path
    } cases[] = {
        {"limits 0 and 0", SmoothHeights(1), 100, 100, 0, 0, -1},
        {"flat with limits 0 and 0", Flat, 100, 100, 0, 0, -1},
        {"equal start and end", Flat, 0, 0, 45, 45, -1},
        {"90 degrees uphill", ramp, 100, 100, 90, 0.5,
         std::sqrt(2 * 100.0 * 100.0 + std::pow(50.0 * 200, 2))},
        {"no descent allowed downhill", ramp, -100, -100, 90, 80, -1},
    };
    for (const auto &c : cases) {
        TerrainGridPath grid(running, progress);
        grid.Build(0, 0, c.x2, c.y2, 10, 2, c.height, 10);
        std::vector<kmt::Vector2D> path;
        const double length = grid.Solve(c.up, c.down, path);
        if (c.expected < 0) {
            EXPECT_EQ(-1.0, length) << c.name;
            EXPECT_TRUE(path.empty()) << c.name;
        } else {
            EXPECT_NEAR(c.expected, length, 1e-9 * c.expected) << c.name;
        }
    }
}

// The Boost Graph Library's Dijkstra over the identical step set: every
// allowed step of every vertex as a directed edge.
TEST_F(TerrainGridPathSolve, MatchesBoostDijkstraOverTheSameSteps) {
    constexpr double kLimit = 20.0;
    const double tangent = std::tan(kLimit * kPi / 180);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        TerrainGridPath grid(running, progress);
        const int n = 12, margin = int(n * 0.25);
        grid.Build(0, 0, 240.0 + 10 * seed, 180.0 - 5 * seed, n, margin, SmoothHeights(seed), 10);
        ASSERT_TRUE(grid.Built());
        std::vector<kmt::Vector2D> path;
        const double length = grid.Solve(kLimit, kLimit, path);
        std::vector<kmt::Vector2D> peerPath;
        const double expected = test::BoostGridDijkstra(grid, kLimit, peerPath);
        ASSERT_GT(length, 0.0) << seed;
        EXPECT_NEAR(expected, length, 1e-12 * expected) << seed;
        // The same steps, the same path (no two routes of these heights tie).
        EXPECT_EQ(peerPath, path) << seed;
        // Every step of the path keeps strictly within the limits.
        const PlanarHeightFunction height = SmoothHeights(seed);
        double walked = 0.0;
        for (size_t k = 1; k < path.size(); ++k) {
            const double dx = path[k].x - path[k - 1].x, dy = path[k].y - path[k - 1].y;
            const double dh = height(path[k].x, path[k].y) - height(path[k - 1].x, path[k - 1].y);
            const double slope = dh / std::hypot(dx, dy);
            EXPECT_LT(slope, tangent) << seed << " step " << k;
            EXPECT_GT(slope, -tangent) << seed << " step " << k;
            walked += std::sqrt(dx * dx + dy * dy + dh * dh);
        }
        EXPECT_NEAR(length, walked, 1e-9 * length) << seed;
    }
}

using TerrainGridPathProgress = GridPathFixture;

TEST_F(TerrainGridPathProgress, RisesRowByRowThenBySettledVerticesToAHundred) {
    const int n = 20, margin = 5, g = n + 2 * margin + 1;
    int calls = 0;
    std::vector<int32_t> seen;
    auto height = [&](double x, double y) {
        // The heights of row i are asked while the row's share is shown; the
        // last two calls are the exact ends, after the last row.
        const int row = std::min(calls / g, g - 1);
        EXPECT_EQ((row + 1) * 58 / g, progress.load()) << calls;
        ++calls;
        return SmoothHeights(2)(x, y);
    };
    TerrainGridPath grid(running, progress);
    grid.Build(0, 0, 300, 200, n, margin, height, 10);
    EXPECT_EQ(g * g + 2, calls);
    EXPECT_EQ(58, progress.load());
    // Sampled from another thread while the solve runs: never falling, in
    // the solve's range.
    std::atomic<bool> solving{true};
    std::thread watcher([&] {
        int32_t last = 58;
        while (solving) {
            const int32_t now = progress.load();
            EXPECT_GE(now, last);
            last = now;
        }
    });
    std::vector<kmt::Vector2D> path;
    EXPECT_GT(grid.Solve(30, 30, path), 0.0);
    solving = false;
    watcher.join();
    EXPECT_EQ(100, progress.load());
}

// The solve's percentage after k settled vertices is 59 + trunc(40k/(g² + 1)).
// A plateau of the first k vertices (row by row) within 1 km cliffs: the
// solve settles exactly those k and finds no way to the end, so the
// percentage stays where the k-th vertex put it. A flag cleared before the
// solve stops it at its first vertex. With g = 21, k = 232 tells g² + 1
// from g² (79 against 80).
TEST_F(TerrainGridPathProgress, SolvePercentageCountsSettledVertices) {
    const int n = 20, g = n + 1;
    const struct {
        int plateau;
        bool cleared;
        double length;
        int32_t percentage;
    } cases[] = {
        {g * g, true, 0.0, 59},
        {1, false, -1.0, 59 + 40 * 1 / (g * g + 1)},
        {232, false, -1.0, 59 + 40 * 232 / (g * g + 1)},
        {g * g - 1, false, -1.0, 59 + 40 * (g * g - 1) / (g * g + 1)},
    };
    static_assert(40 * 232 / (21 * 21 + 1) == 20 && 40 * 232 / (21 * 21) == 21);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plateau);
        running = true;
        // Laid along the diagonal (20, 20): vertex (row, column) lies at
        // x = column, y = row.
        const int plateau = c.plateau;
        auto height = [plateau](double x, double y) {
            const int vertex = int(std::lround(y)) * 21 + int(std::lround(x));
            return vertex < plateau ? 0.0 : 1000.0;
        };
        TerrainGridPath grid(running, progress);
        grid.Build(0, 0, n, n, n, 0, height, 10);
        ASSERT_TRUE(grid.Built());
        ASSERT_EQ(1.0, grid.Point(1)[0]);
        ASSERT_EQ(0.0, grid.Point(1)[1]);
        if (c.cleared)
            running = false;
        std::vector<kmt::Vector2D> path;
        EXPECT_EQ(c.length, grid.Solve(30, 30, path));
        EXPECT_TRUE(path.empty());
        EXPECT_EQ(c.percentage, progress.load());
    }
    running = true;
}

TEST_F(TerrainGridPathProgress, ClearingTheFlagStopsTheBuildOrTheSolve) {
    {
        // Cleared by the height function in row 3: the build stops at row 4.
        int calls = 0;
        TerrainGridPath grid(running, progress);
        grid.Build(0, 0, 300, 200, 20, 0, [&](double, double) {
            if (++calls == 3 * 21 + 1)
                running = false;
            return 0.0;
        }, 10);
        EXPECT_FALSE(grid.Built());
        EXPECT_EQ(4 * 21, calls);
    }
    {
        running = true;
        TerrainGridPath grid(running, progress);
        grid.Build(0, 0, 3000, 2000, 200, 100, SmoothHeights(4), 10);
        ASSERT_TRUE(grid.Built());
        std::thread canceller([&] {
            while (progress.load() < 60)
                std::this_thread::yield();
            running = false;
        });
        std::vector<kmt::Vector2D> path;
        EXPECT_EQ(0.0, grid.Solve(45, 45, path));
        canceller.join();
        EXPECT_TRUE(path.empty());
        EXPECT_LT(progress.load(), 100);
    }
}

} // namespace
