// Batch source <-> world conversions of the current (geographic) coordinate
// system against PROJ's proj_trans_generic (EPSG:4326 <-> EPSG:4978) called
// directly, 1 M points each. Items processed are points.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <proj.h>

#include "core/CCoordSystem.h"

namespace {

// This is also the count passed to PROJ for each coordinate array, so the vectors must hold at
// least this many points.
constexpr size_t kPoints = 1000000;

const std::vector<kmt::Vector3D> &SourcePoints() {
    // Built on the first call and shared afterwards. The fixed seed gives both converters the same
    // input.
    static const std::vector<kmt::Vector3D> points = [] {
        std::mt19937 rng(1);
        // Latitudes stop a degree short of the poles, where longitude would lose its meaning.
        std::uniform_real_distribution<double> lon(-180, 180), lat(-89, 89), alt(0, 5000);
        std::vector<kmt::Vector3D> p(kPoints);
        for (auto &v : p)
            v = kmt::Vector3D(lon(rng), lat(rng), alt(rng));
        return p;
    }();
    return points;
}

const std::vector<kmt::Vector3D> &WorldPoints() {
    static const std::vector<kmt::Vector3D> points = [] {
        std::vector<kmt::Vector3D> p = SourcePoints();
        // Converts the copy in place, leaving the source points intact. The result also feeds
        // PROJ's inverse run, so both inverse rows start from identical coordinates.
        CCoordSystem::SourceToWorld(p);
        return p;
    }();
    return points;
}

// A PROJ transformation in longitude, latitude order (as our source system).
struct ProjTransform {
    // Member initialisers run before the constructor body, so the context exists when the body
    // uses it.
    PJ_CONTEXT *context = proj_context_create();
    PJ *transform = nullptr;
    ProjTransform(const char *from, const char *to) {
        PJ *raw = proj_create_crs_to_crs(context, from, to, nullptr);
        if (raw) {
            // EPSG:4326 puts latitude first; normalising swaps the axes so that x carries
            // longitude. The call returns a new object, hence the separate release of the raw one.
            // If either step fails, transform is null and RunProj reports it.
            transform = proj_normalize_for_visualization(context, raw);
            proj_destroy(raw);
        }
    }
    ~ProjTransform() {
        // The transformation goes before the context it was created in.
        proj_destroy(transform);
        proj_context_destroy(context);
    }
};

void BM_SourceToWorld_1M(benchmark::State &state) {
    std::vector<kmt::Vector3D> points;
    for (auto _ : state) {
        // The conversion overwrites its input, so each iteration needs fresh points; otherwise the
        // second would convert world coordinates as if they were degrees. The copy stays out of
        // the measured time.
        state.PauseTiming();
        points = SourcePoints();
        state.ResumeTiming();
        CCoordSystem::SourceToWorld(points);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_WorldToSource_1M(benchmark::State &state) {
    std::vector<kmt::Vector3D> points;
    for (auto _ : state) {
        state.PauseTiming();
        points = WorldPoints();
        state.ResumeTiming();
        CCoordSystem::WorldToSource(points);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void RunProj(benchmark::State &state, const char *from, const char *to,
             const std::vector<kmt::Vector3D> &input) {
    ProjTransform proj(from, to);
    if (!proj.transform) {
        state.SkipWithError("no PROJ transformation");
        return;
    }
    std::vector<kmt::Vector3D> points;
    // x, y and z are interleaved in the vector, so PROJ steps a whole element, in bytes, from one
    // value to the next.
    const size_t stride = sizeof(kmt::Vector3D);
    for (auto _ : state) {
        state.PauseTiming();
        points = input;
        state.ResumeTiming();
        // Results are written back over the input. The direction is forward for both benchmarks
        // because the order of from and to already selects it; the null array with zero stride and
        // count means no time coordinate.
        proj_trans_generic(proj.transform, PJ_FWD, &points[0].x, stride, kPoints, &points[0].y,
                           stride, kPoints, &points[0].z, stride, kPoints, nullptr, 0, 0);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Proj_4326_to_4978_1M(benchmark::State &state) {
    RunProj(state, "EPSG:4326", "EPSG:4978", SourcePoints());
}
void BM_Proj_4978_to_4326_1M(benchmark::State &state) {
    RunProj(state, "EPSG:4978", "EPSG:4326", WorldPoints());
}

BENCHMARK(BM_SourceToWorld_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Proj_4326_to_4978_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldToSource_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Proj_4978_to_4326_1M)->Unit(benchmark::kMillisecond);

} // namespace
