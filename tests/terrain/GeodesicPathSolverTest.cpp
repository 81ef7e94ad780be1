// The exact geodesic solver: the mesh it samples, the window insertion, the
// propagation, and the path lengths against surfaces whose geodesics are
// known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

#include "terrain/GeodesicPathSolver.h"

namespace {

using Point = GeodesicPathSolver::Point;

double Flat(double, double) {
    return 0.0;
}

// Dijkstra along the mesh edges from vertex 0 to the last vertex: an upper
// bound of the geodesic.
double EdgeDijkstra(const GeodesicPathSolver &solver) {
    std::vector<double> best(size_t(solver.VertexCount()), std::numeric_limits<double>::max());
    using Entry = std::pair<double, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    best[0] = 0;
    queue.push({0.0, 0});
    while (!queue.empty()) {
        auto [d, v] = queue.top();
        queue.pop();
        if (d > best[size_t(v)])
            continue;
        for (int32_t e : solver.IncidentEdges(v)) {
            const int32_t u = solver.EdgeVertex(e, 0) == v ? solver.EdgeVertex(e, 1)
                                                            : solver.EdgeVertex(e, 0);
            const double next = d + solver.EdgeLengthOf(e);
            if (next < best[size_t(u)]) {
                best[size_t(u)] = next;
                queue.push({next, u});
            }
        }
    }
    return best.back();
}

// Length of the traced path over the mesh: each planar point lifted onto
// the face it lies in (heights interpolated linearly within the cell's
// triangle).
double LiftedLength(const GeodesicPathSolver &solver, const std::vector<Point> &path,
                    double x0, double y0, double x1, double y1) {
    const int W = solver.Columns(), X = solver.Rows();
    const double dx = (x1 - x0) / (W - 1), dy = (y1 - y0) / (X - 1);
    auto height = [&](const Point &p) {
        const double u = (p.x - x0) / dx, v = (p.y - y0) / dy;
        const int i = std::clamp(int(std::floor(u)), 0, W - 2);
        const int j = std::clamp(int(std::floor(v)), 0, X - 2);
        const double fu = u - i, fv = v - j;
        auto h = [&](int a, int b) { return solver.Position(solver.VertexIndex(a, b))[2]; };
        // Faces (i, j), (i+1, j), (i+1, j+1) below the diagonal (fu >= fv).
        if (fu >= fv)
            return h(i, j) + fu * (h(i + 1, j) - h(i, j)) + fv * (h(i + 1, j + 1) - h(i + 1, j));
        return h(i, j) + fv * (h(i, j + 1) - h(i, j)) + fu * (h(i + 1, j + 1) - h(i, j + 1));
    };
    double length = 0.0;
    for (size_t k = 1; k < path.size(); ++k) {
        const double dh = height(path[k]) - height(path[k - 1]);
        length += std::sqrt(std::pow(path[k].x - path[k - 1].x, 2) +
                            std::pow(path[k].y - path[k - 1].y, 2) + dh * dh);
    }
    return length;
}

TEST(GeodesicPathMesh, NumbersVerticesEdgesAndFacesAsLaidOut) {
    GeodesicPathSolver solver(10, 10, Flat, 1e-5);
    ASSERT_TRUE(solver.SampleTerrain(0, 0, 100, 200));
    EXPECT_EQ(121, solver.VertexCount());
    EXPECT_EQ(200, solver.FaceCount());
    EXPECT_EQ(320, solver.EdgeCount());
    EXPECT_EQ(110, solver.FirstIEdge());
    EXPECT_EQ(220, solver.FirstDiagonal());
    EXPECT_EQ(0.0, solver.Position(0)[0]);
    EXPECT_EQ(0.0, solver.Position(0)[1]);
    EXPECT_EQ(100.0, solver.Position(120)[0]);
    EXPECT_EQ(200.0, solver.Position(120)[1]);
    // Shortest edge: 10 m along x.
    EXPECT_NEAR(1e-4, solver.Epsilon(), 1e-15);
    EXPECT_NEAR(2.1e-4, solver.Tolerance(), 1e-15);
    int border = 0;
    for (int32_t e = 0; e < solver.EdgeCount(); ++e) {
        ASSERT_GE(solver.EdgeFace(e, 0), 0) << e;
        EXPECT_LT(solver.EdgeVertex(e, 0), solver.EdgeVertex(e, 1)) << e;
        const double *a = solver.Position(solver.EdgeVertex(e, 0));
        const double *b = solver.Position(solver.EdgeVertex(e, 1));
        const bool onBorder = (a[0] == b[0] && (a[0] == 0 || a[0] == 100)) ||
                              (a[1] == b[1] && (a[1] == 0 || a[1] == 200));
        EXPECT_EQ(onBorder, solver.EdgeFace(e, 1) == -1) << e;
        border += onBorder;
        // Both faces name the edge among their three.
        for (int slot = 0; slot < 2; ++slot) {
            const int32_t f = solver.EdgeFace(e, slot);
            if (f < 0)
                continue;
            EXPECT_TRUE(solver.FaceEdge(f, 0) == e || solver.FaceEdge(f, 1) == e ||
                        solver.FaceEdge(f, 2) == e)
                << e;
        }
    }
    EXPECT_EQ(40, border);
    // Incident edges of an inner vertex, in their order.
    const int32_t v = solver.VertexIndex(3, 4);
    const std::vector<int32_t> expected = {110 + 11 * 3 + 4, 10 * 3 + 3, 220 + 10 * 2 + 3,
                                           110 + 11 * 2 + 4, 10 * 3 + 4, 220 + 10 * 3 + 4};
    EXPECT_EQ(expected, solver.IncidentEdges(v));
}

TEST(GeodesicPathMesh, DegenerateRectanglesAreRefused) {
    const struct {
        double x0, y0, x1, y1;
    } cases[] = {{5, 5, 5, 5}, {0, 0, 0, 700}, {0, 0, 1000, 0}, {0, 0, NAN, 5}};
    for (const auto &c : cases) {
        GeodesicPathSolver solver(10, 7, Flat, 1e-5);
        std::vector<Point> path = {{1, 2}};
        EXPECT_EQ(0.0, solver.Solve(c.x0, c.y0, c.x1, c.y1, path)) << c.x1 << " " << c.y1;
        EXPECT_TRUE(path.empty());
    }
}

struct SurfaceCase {
    const char *name;
    std::function<double(double, double)> height;
    double expected; // < 0: not known in closed form
};

// Heights depending on x alone make a developable surface: unrolled, the
// rectangle is as wide as the sum of the cells' chords.
double CylinderLength() {
    double width = 0.0;
    for (int i = 0; i < 10; ++i) {
        const double a = 100.0 * i, b = 100.0 * (i + 1);
        width += std::hypot(100.0, 60 * std::cos(b / 110) - 60 * std::cos(a / 110));
    }
    return std::hypot(width, 700.0);
}

TEST(GeodesicPathExactness, MatchesClosedFormsOnDevelopableSurfaces) {
    const SurfaceCase cases[] = {
        {"flat", Flat, 1220.6555615733703},
        {"plane", [](double x, double y) { return 0.3 * x + 0.2 * y; }, 1297.5361266287},
        {"cylinder", [](double x, double) { return 60 * std::cos(x / 110); }, CylinderLength()},
        // A roof ridge along y at x = 500 (a grid line): two planes.
        {"ridge", [](double x, double) { return 200 - 0.4 * std::fabs(x - 500); },
         std::hypot(2 * std::hypot(500.0, 200.0), 700.0)},
    };
    for (const SurfaceCase &c : cases) {
        GeodesicPathSolver solver(10, 7, c.height, 1e-5);
        std::vector<Point> path;
        const double length = solver.Solve(0, 0, 1000, 700, path);
        EXPECT_NEAR(c.expected, length, 1e-6 * c.expected) << c.name;
        ASSERT_GE(path.size(), 2u) << c.name;
        EXPECT_EQ(0.0, path.front().x) << c.name;
        EXPECT_EQ(0.0, path.front().y) << c.name;
        EXPECT_EQ(1000.0, path.back().x) << c.name;
        EXPECT_EQ(700.0, path.back().y) << c.name;
        EXPECT_LT(length, EdgeDijkstra(solver)) << c.name;
        EXPECT_NEAR(length, LiftedLength(solver, path, 0, 0, 1000, 700), 1e-6 * length) << c.name;
    }
}

TEST(GeodesicPathExactness, FlatPathIsStraight) {
    GeodesicPathSolver solver(10, 7, Flat, 1e-5);
    std::vector<Point> path;
    solver.Solve(0, 0, 1000, 700, path);
    for (const Point &p : path) {
        // Distance from the line y = 0.7 x.
        const double off = std::fabs(0.7 * p.x - p.y) / std::hypot(0.7, 1.0);
        EXPECT_LT(off, solver.Tolerance()) << p.x << " " << p.y;
    }
}

// Smooth random terrains: the traced path, lifted onto the mesh, is as long
// as the distance found, which lies between the straight 3D distance and the
// shortest path along the edges.
TEST(GeodesicPathExactness, TracedPathMeasuresTheDistanceOnRandomTerrain) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const double a1 = 40.0 + 13 * seed, a2 = 25.0 + 7 * (seed % 3);
        const double f1 = 90.0 + 17 * seed, f2 = 140.0 + 11 * seed, phase = 0.37 * seed;
        auto height = [=](double x, double y) {
            return a1 * std::sin(x / f1 + phase) * std::cos(y / f2) + a2 * std::cos((x + y) / 75);
        };
        GeodesicPathSolver solver(20, 16, height, 1e-5);
        std::vector<Point> path;
        const double length = solver.Solve(0, 0, 1000, 700, path);
        ASSERT_GT(length, 0.0) << seed;
        const double *end = solver.Position(solver.VertexCount() - 1);
        const double straight = std::sqrt(1000.0 * 1000 + 700.0 * 700 +
                                          std::pow(end[2] - solver.Position(0)[2], 2));
        EXPECT_GE(length, straight * (1 - 1e-9)) << seed;
        EXPECT_LT(length, EdgeDijkstra(solver)) << seed;
        EXPECT_NEAR(length, LiftedLength(solver, path, 0, 0, 1000, 700), 1e-6 * length) << seed;
    }
}

} // namespace
