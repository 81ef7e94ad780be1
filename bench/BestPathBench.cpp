// The two best paths against well-known peers on identical input: the grid
// path against the Boost Graph Library's Dijkstra over the same steps stored
// as a graph, the geodesic path against CGAL's exact Surface_mesh_shortest_path
// on the same triangles. Heights 100 sin(x/150) cos(y/230) over 1000 x 1000 m.
//
// Each run happens in a child process of its own, so that its peak memory
// (the growth of the resident set's high-water mark) is its own; the time is
// the child's.
//   build/bench/orbelune_bench --benchmark_filter=BestPath
#include <benchmark/benchmark.h>

#if ORBELUNE_BENCH_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_shortest_path.h>
#endif

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "support/BestPathPeers.h"
#include "terrain/GeodesicPathSolver.h"
#include "terrain/TerrainGridPath.h"

namespace {

constexpr double kSide = 1000.0;

double Heights(double x, double y) {
    return 100.0 * std::sin(x / 150.0) * std::cos(y / 230.0);
}

// What one child run sends back.
struct RunResult {
    double seconds = 0.0;
    double peakBytes = 0.0;
    // Of the peak, the program's code and libraries paged in during the run:
    // the same binary's pages for both sides, counted in their peaks alike,
    // but no part of the tables a solve builds.
    double codeBytes = 0.0;
    double length = 0.0;
    // Points of the path each side hands back.
    double points = 0.0;
    double extra[3] = {0.0, 0.0, 0.0};
    bool ok = false;
};

// kB of a field of /proc/self/status.
double StatusKilobytes(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::atof(line.c_str() + n + 1);
    return 0.0;
}

// Runs `work` in a child: its wall time and the rise of the peak resident
// set over the child's resident set at the start. `afterwards`, when given,
// runs once both are taken: checks that are no part of the measured work.
RunResult RunInChild(const std::function<void(RunResult &)> &work,
                     const std::function<void(RunResult &)> &afterwards = nullptr) {
    int channel[2];
    RunResult result;
    if (pipe(channel) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        const double baseline = StatusKilobytes("VmRSS:");
        const double codeBaseline = StatusKilobytes("RssFile:");
        RunResult inside;
        const auto start = std::chrono::steady_clock::now();
        work(inside);
        inside.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        inside.peakBytes = (StatusKilobytes("VmHWM:") - baseline) * 1024.0;
        // File pages stay mapped to the end of so short a run.
        inside.codeBytes = (StatusKilobytes("RssFile:") - codeBaseline) * 1024.0;
        if (afterwards)
            afterwards(inside);
        inside.ok = true;
        const ssize_t written = write(channel[1], &inside, sizeof inside);
        _exit(written == ssize_t(sizeof inside) ? 0 : 1);
    }
    close(channel[1]);
    if (child > 0) {
        if (read(channel[0], &result, sizeof result) != ssize_t(sizeof result))
            result.ok = false;
        waitpid(child, nullptr, 0);
    }
    close(channel[0]);
    return result;
}

void Report(benchmark::State &state, const RunResult &run) {
    if (!run.ok) {
        state.SkipWithError("the run failed");
        return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["peak_MB"] = run.peakBytes / 1e6;
    state.counters["code_paged_MB"] = run.codeBytes / 1e6;
    state.counters["length_m"] = run.length;
    state.counters["points"] = run.points;
    if (run.length <= 0.0)
        state.SkipWithError("no path");
}

// --- grid path -------------------------------------------------------------

constexpr double kSlopeLimit = 30.0;

// Builds the grid of n cells along the diagonal of the square, n/2 more on
// every side (margin factor 0.5), and finds the path through it with `solve`
// (both sides hand back the length and the planar points).
using GridSolve = std::function<double(TerrainGridPath &, std::vector<kmt::Vector2D> &)>;
void RunGridPath(benchmark::State &state, const GridSolve &solve) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const RunResult run = RunInChild([&](RunResult &out) {
            std::atomic<bool> running{true};
            std::atomic<int32_t> progress{0};
            TerrainGridPath grid(running, progress);
            grid.Build(0, 0, kSide, kSide, n, n / 2, Heights, 10);
            std::vector<kmt::Vector2D> path;
            out.length = solve(grid, path);
            out.points = double(path.size());
        });
        Report(state, run);
    }
}

void BM_BestPathGrid(benchmark::State &state) {
    RunGridPath(state, [](TerrainGridPath &grid, std::vector<kmt::Vector2D> &path) {
        return grid.Solve(kSlopeLimit, kSlopeLimit, path);
    });
}
BENCHMARK(BM_BestPathGrid)->Arg(100)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer: the same grid and steps (every allowed step of every vertex,
// computed by the same code) stored as a graph, then Dijkstra until the end
// is settled, and the path traced back.
void BM_BestPathGridBoostDijkstra(benchmark::State &state) {
    RunGridPath(state, [](TerrainGridPath &grid, std::vector<kmt::Vector2D> &path) {
        return test::BoostGridDijkstra(grid, kSlopeLimit, path);
    });
}
BENCHMARK(BM_BestPathGridBoostDijkstra)->Arg(100)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// --- geodesic path ---------------------------------------------------------

void BM_BestPathGeodesic(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Made in the child: its tables are part of the measured run.
        std::unique_ptr<GeodesicPathSolver> solver;
        const RunResult run = RunInChild(
            [&](RunResult &out) {
                solver = std::make_unique<GeodesicPathSolver>(n, n, Heights, 1e-5);
                std::vector<kmt::Vector2D> path;
                out.length = solver->Solve(0, 0, kSide, kSide, path);
                out.points = double(path.size());
            },
            // The window counts and the edge-path bound are read outside
            // the measured run: the peer computes neither.
            [&](RunResult &out) {
                out.extra[0] = double(solver->WindowsCreated());
                out.extra[1] = double(solver->ActiveWindowCount());
                out.extra[2] = test::MeshEdgeDijkstra(*solver);
            });
        Report(state, run);
        state.counters["windows_created"] = run.extra[0];
        state.counters["windows_active"] = run.extra[1];
        state.counters["edge_dijkstra_m"] = run.extra[2];
    }
}
BENCHMARK(BM_BestPathGeodesic)->Arg(50)->Arg(100)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

#if ORBELUNE_BENCH_CGAL
// The peer on the same triangles (sampled as the solver samples them: the
// same points, heights and cells), both faces of each cell wound
// counter-clockwise seen from above, from corner to corner, handing back the
// length and the path's points as ours does. Its mesh is built straight from
// the heights, so that its peak holds its own tables only.
void BM_BestPathGeodesicCgal(benchmark::State &state) {
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
    using Traits = CGAL::Surface_mesh_shortest_path_traits<Kernel, Mesh>;
    using ShortestPath = CGAL::Surface_mesh_shortest_path<Traits>;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const RunResult run = RunInChild([&](RunResult &out) {
            const int W = n + 1, X = n + 1;
            const double dx = kSide / (W - 1), dy = kSide / (X - 1);
            Mesh mesh;
            std::vector<Mesh::Vertex_index> vertices;
            for (int i = 0; i < W; ++i)
                for (int j = 0; j < X; ++j) {
                    const double x = 0.0 + i * dx, y = 0.0 + j * dy;
                    vertices.push_back(mesh.add_vertex(Kernel::Point_3(x, y, Heights(x, y))));
                }
            for (int i = 0; i + 1 < W; ++i)
                for (int j = 0; j + 1 < X; ++j) {
                    const auto a = vertices[size_t(i * X + j)];
                    const auto b = vertices[size_t((i + 1) * X + j)];
                    const auto c = vertices[size_t((i + 1) * X + j + 1)];
                    const auto d = vertices[size_t(i * X + j + 1)];
                    mesh.add_face(a, b, c);
                    mesh.add_face(a, c, d);
                }
            ShortestPath shortest(mesh);
            shortest.add_source_point(vertices.front());
            std::vector<Kernel::Point_3> path;
            out.length = shortest
                             .shortest_path_points_to_source_points(vertices.back(),
                                                                    std::back_inserter(path))
                             .first;
            out.points = double(path.size());
        });
        Report(state, run);
    }
}
BENCHMARK(BM_BestPathGeodesicCgal)->Arg(50)->Arg(100)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

} // namespace
