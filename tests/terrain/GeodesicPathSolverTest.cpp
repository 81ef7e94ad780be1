// The exact geodesic solver: the mesh it samples, the window insertion, the
// propagation, and the path lengths against surfaces whose geodesics are
// known in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/BestPathPeers.h"
#include "terrain/GeodesicPathSolver.h"

namespace {

using Point = GeodesicPathSolver::Point;

double Flat(double, double) {
    return 0.0;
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
    // A mesh too large for its tables is never laid.
    GeodesicPathSolver huge(100000, 100000, Flat, 1e-5);
    std::vector<Point> path;
    EXPECT_EQ(0.0, huge.Solve(0, 0, 1000, 700, path));
    EXPECT_TRUE(path.empty());
}

// Windows on edge 0 of a flat 10 x 10 mesh of 100 m cells: the j-edge from
// (0, 0) to (0, 100), length 100.
class GeodesicWindows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(solver.SampleTerrain(0, 0, 1000, 1000)); }
    // A window from pseudo-source s (its side its tau) over [b0, b1].
    GeodesicWindow From(Point s, double sigma, double b0, double b1) const {
        const double lo = std::max(b0, 0.0), hi = std::min(b1, 100.0);
        const int tau = s.y > 0 ? 1 : s.y < 0 ? -1 : 0;
        return solver.SetWindow(kEdge, b0, b1, std::hypot(lo - s.x, s.y),
                                std::hypot(hi - s.x, s.y), sigma, tau, true);
    }
    std::vector<GeodesicWindow> Active() const {
        std::vector<GeodesicWindow> active;
        for (const GeodesicWindow &w : solver.Windows(kEdge))
            if (w.b1 > w.b0)
                active.push_back(w);
        std::sort(active.begin(), active.end(),
                  [](const GeodesicWindow &a, const GeodesicWindow &b) { return a.b0 < b.b0; });
        return active;
    }
    void ExpectSpan(const GeodesicWindow &w, double b0, double b1, double sigma) const {
        const double tol = solver.Tolerance();
        EXPECT_NEAR(b0 == 0 ? -solver.Epsilon() : b0, w.b0, tol);
        EXPECT_NEAR(b1 == 100 ? 100 + solver.Epsilon() : b1, w.b1, tol);
        EXPECT_EQ(sigma, w.sigma);
    }
    // The edge's active windows, in order, are the (b0, b1, sigma) spans; a
    // count that differs is fatal (ASSERT_NO_FATAL_FAILURE stops the test).
    struct Span {
        double b0, b1, sigma;
    };
    void ExpectSpans(const std::vector<Span> &spans) const {
        const auto active = Active();
        ASSERT_EQ(spans.size(), active.size());
        for (size_t k = 0; k < spans.size(); ++k)
            ExpectSpan(active[k], spans[k].b0, spans[k].b1, spans[k].sigma);
    }

    static constexpr int32_t kEdge = 0;
    GeodesicPathSolver solver{10, 10, Flat, 1e-5};
};

TEST_F(GeodesicWindows, ShortAndRepeatedWindowsAreNotStored) {
    ASSERT_NEAR(100.0, solver.EdgeLengthOf(kEdge), 1e-12);
    solver.AddWindow(From({50, 30}, 0, 40, 40 + 0.5 * solver.Tolerance()));
    EXPECT_TRUE(Active().empty());
    solver.AddWindow(From({50, 30}, 0, 20, 70));
    solver.AddWindow(From({50, 30}, 0, 20, 70));
    ASSERT_NO_FATAL_FAILURE(ExpectSpans({{20, 70, 0}}));
}

TEST_F(GeodesicWindows, WindowsMeetingWithinTheToleranceAreBothKept) {
    solver.AddWindow(From({20, 30}, 0, 0, 40));
    solver.AddWindow(From({70, -30}, 5, 40 + 0.5 * solver.Tolerance(), 100));
    ASSERT_NO_FATAL_FAILURE(ExpectSpans({{0, 40, 0}, {40 + 0.5 * solver.Tolerance(), 100, 5}}));
}

TEST_F(GeodesicWindows, ANearerWindowCutsTheOldOneBackOrRemovesIt) {
    {
        // The old window lies wholly inside the nearer one: it goes.
        solver.AddWindow(From({50, 30}, 10, 20, 80));
        solver.AddWindow(From({50, 30}, 0, 0, 100));
        ASSERT_NO_FATAL_FAILURE(ExpectSpans({{0, 100, 0}}));
    }
    GeodesicPathSolver other(10, 10, Flat, 1e-5);
    ASSERT_TRUE(other.SampleTerrain(0, 0, 1000, 1000));
    solver = std::move(other);
    // The old one keeps its own parts on both sides.
    solver.AddWindow(From({50, 30}, 10, 0, 100));
    solver.AddWindow(From({50, 30}, 0, 30, 60));
    ASSERT_NO_FATAL_FAILURE(ExpectSpans({{0, 30, 10}, {30, 60, 0}, {60, 100, 10}}));
    // The cut parts keep the old pseudo-source.
    const Point s = solver.PseudoSource(Active()[2]);
    EXPECT_NEAR(50.0, s.x, 1e-9);
    EXPECT_NEAR(30.0, s.y, 1e-9);
}

TEST_F(GeodesicWindows, AFartherWindowSurvivesOnlyOutsideTheOldOne) {
    solver.AddWindow(From({50, 30}, 0, 20, 80));
    solver.AddWindow(From({50, 30}, 10, 0, 100));
    ASSERT_NO_FATAL_FAILURE(ExpectSpans({{0, 20, 10}, {20, 80, 0}, {80, 100, 10}}));
}

TEST_F(GeodesicWindows, TwoSourcesSplitTheEdgeWhereTheirDistancesMeet) {
    // Sources at x = 20 and x = 80, equally far from the edge: the split
    // lies half-way, each side to the nearer one.
    solver.AddWindow(From({20, 30}, 0, 0, 100));
    solver.AddWindow(From({80, 30}, 0, 0, 100));
    ASSERT_NO_FATAL_FAILURE(ExpectSpans({{0, 50, 0}, {50, 100, 0}}));
    const auto active = Active();
    EXPECT_NEAR(20.0, solver.PseudoSource(active[0]).x, 1e-9);
    EXPECT_NEAR(80.0, solver.PseudoSource(active[1]).x, 1e-9);
}

TEST_F(GeodesicWindows, ATieAtTheMidpointGoesToTheNewWindow) {
    // Mirror images across the edge: equal distances everywhere.
    solver.AddWindow(From({50, 30}, 0, 0, 100));
    solver.AddWindow(From({50, -30}, 0, 0, 100));
    const auto active = Active();
    ASSERT_EQ(1u, active.size());
    EXPECT_EQ(-1, active[0].tau);
}

using GeodesicPropagation = GeodesicWindows;

TEST_F(GeodesicPropagation, SourceEdgesStartWithOneWholeWindowEach) {
    solver.Propagate(3, 4);
    const int32_t source = solver.VertexIndex(3, 4);
    EXPECT_EQ(source, solver.SourceVertex());
    ASSERT_EQ(6u, solver.IncidentEdges(source).size());
    for (int32_t e : solver.IncidentEdges(source)) {
        const GeodesicWindow first = solver.Windows(e).front();
        const double L = solver.EdgeLengthOf(e);
        // The store keeps window ends in single precision.
        EXPECT_FLOAT_EQ(-solver.Epsilon(), first.b0);
        EXPECT_FLOAT_EQ(L + solver.Epsilon(), first.b1);
        EXPECT_LT(first.b0, 0.0);
        EXPECT_GT(first.b1, L);
        EXPECT_EQ(0, first.tau);
        EXPECT_EQ(0.0, first.sigma);
        const bool atFirst = solver.EdgeVertex(e, 0) == source;
        EXPECT_EQ(atFirst ? 0.0 : L, first.d0);
        EXPECT_EQ(atFirst ? L : 0.0, first.d1);
    }
}

TEST_F(GeodesicPropagation, WindowsOnTheLineEnterBothFacesOthersOnlyTheFarOne) {
    // The diagonal of cell (2, 2): face 2k lies right of it (below, seen
    // from above), face 2k + 1 left.
    const int32_t k = 10 * 2 + 2;
    const int32_t diagonal = solver.FirstDiagonal() + k;
    const double L = solver.EdgeLengthOf(diagonal);
    auto windowsOfFace = [&](int32_t face) {
        size_t count = 0;
        for (int slot = 0; slot < 3; ++slot)
            if (solver.FaceEdge(face, slot) != diagonal)
                count += solver.Windows(solver.FaceEdge(face, slot)).size();
        return count;
    };
    const struct {
        int tau;
        bool right, left;
    } cases[] = {{0, true, true}, {1, true, false}, {-1, false, true}};
    for (const auto &c : cases) {
        GeodesicPathSolver fresh(10, 10, Flat, 1e-5);
        ASSERT_TRUE(fresh.SampleTerrain(0, 0, 1000, 1000));
        solver = std::move(fresh);
        // tau 0: from the diagonal's first vertex; else from 40 m off its middle.
        const GeodesicWindow w =
            c.tau == 0 ? solver.SetWindow(diagonal, -solver.Epsilon(), L + solver.Epsilon(), 0.0,
                                          L, 0.0, 0, true)
                       : solver.SetWindow(diagonal, -solver.Epsilon(), L + solver.Epsilon(),
                                          std::hypot(L / 2, 40.0), std::hypot(L / 2, 40.0), 0.0,
                                          c.tau, true);
        solver.PropagateIntoFace(2 * k, w);
        EXPECT_EQ(c.right, windowsOfFace(2 * k) > 0) << c.tau;
        solver.PropagateIntoFace(2 * k + 1, w);
        EXPECT_EQ(c.left, windowsOfFace(2 * k + 1) > 0) << c.tau;
    }
}

TEST(GeodesicPropagationResult, ActiveWindowsOfAnEdgeComeInOrderWithoutOverlap) {
    auto hills = [](double x, double y) {
        return 70 * std::sin(x / 120) * std::cos(y / 90) + 30 * std::cos((x - y) / 60);
    };
    GeodesicPathSolver solver(16, 12, hills, 1e-5);
    ASSERT_TRUE(solver.SampleTerrain(0, 0, 1000, 700));
    solver.Propagate(0, 0);
    const double tol = solver.Tolerance();
    for (int32_t e = 0; e < solver.EdgeCount(); ++e) {
        const double L = solver.EdgeLengthOf(e);
        std::vector<std::pair<double, double>> spans;
        for (const GeodesicWindow &w : solver.Windows(e)) {
            if (w.b1 <= w.b0)
                continue;
            EXPECT_EQ(e, w.edge);
            EXPECT_GE(w.b0, -solver.Epsilon() - tol);
            EXPECT_LE(w.b1, L + solver.Epsilon() + tol);
            spans.push_back({std::max(w.b0, 0.0), std::min(w.b1, L)});
        }
        ASSERT_FALSE(spans.empty()) << e;
        // The list runs along the edge: a scan for the windows a new one
        // meets stops at the first that starts beyond it.
        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_GE(spans[i].first, spans[i - 1].first - tol) << "edge " << e;
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_LE(spans[i - 1].second - spans[i].first, tol) << "edge " << e;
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
        EXPECT_LT(length, test::MeshEdgeDijkstra(solver)) << c.name;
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
        EXPECT_LT(length, test::MeshEdgeDijkstra(solver)) << seed;
        EXPECT_NEAR(length, LiftedLength(solver, path, 0, 0, 1000, 700), 1e-6 * length) << seed;
    }
}

// Every vertex of square meshes over rolling hills against the distances
// CGAL's exact Surface_mesh_shortest_path found once on the same triangles
// (data/geodesic_distances_<cells>.txt, vertex i*(cells + 1) + j on each
// line). Paths bend round saddle vertices whose excess over a full turn is
// a few millionths of a radian: their shadows, narrower than the tolerance
// beside the vertex, widen downstream to whole regions, and vertices near
// the source lie within the tolerance of the edges' lines. At 64 and 72
// cells paths also run along the lines of sight past vertices, where two
// windows meeting there end a rounding apart: that sliver, taken for a
// shadow, left a gap that made (35, 64) 0.9 m too long at 64 cells and
// (70, 29) unreachable at 72.
TEST(GeodesicPathExactness, EveryVertexMatchesTheReferenceDistances) {
    auto hills = [](double x, double y) {
        return 100.0 * std::sin(x / 150.0) * std::cos(y / 230.0);
    };
    for (const int cells : {64, 72, 100}) {
        SCOPED_TRACE(cells);
        std::ifstream file(std::string(ORBELUNE_TEST_DATA_DIR) + "/geodesic_distances_" +
                           std::to_string(cells) + ".txt");
        std::vector<double> reference;
        for (double d = 0.0; file >> d;)
            reference.push_back(d);
        GeodesicPathSolver solver(cells, cells, hills, 1e-5);
        ASSERT_EQ(size_t(solver.VertexCount()), reference.size());
        std::vector<Point> path;
        ASSERT_GT(solver.Solve(0, 0, 1000, 1000, path), 0.0);
        int failed = 0, off = 0;
        for (int32_t v = 1; v < solver.VertexCount(); ++v) {
            const int i = v / solver.Rows(), j = v % solver.Rows();
            const double length = solver.TracePath(i, j, path);
            if (length <= 0.0 || path.empty()) {
                ADD_FAILURE() << "no trace to (" << i << ", " << j << ")";
                ++failed;
                continue;
            }
            EXPECT_EQ(0.0, path.front().x);
            EXPECT_EQ(0.0, path.front().y);
            EXPECT_EQ(solver.Position(v)[0], path.back().x);
            EXPECT_EQ(solver.Position(v)[1], path.back().y);
            if (std::fabs(length - reference[size_t(v)]) > 1e-6 * reference[size_t(v)]) {
                ADD_FAILURE() << "(" << i << ", " << j << "): " << length << " against "
                              << reference[size_t(v)];
                ++off;
            }
        }
        EXPECT_EQ(0, failed);
        EXPECT_EQ(0, off);
    }
}

} // namespace
