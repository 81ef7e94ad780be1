// Source <-> world conversions of the current (geographic) coordinate system
// against PROJ through GDAL's EPSG:4326 <-> EPSG:4978 transformation, 1 M
// points each. Items processed are points.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include <ogr_spatialref.h>

#include "core/CCoordSystem.h"

namespace {

constexpr size_t kPoints = 1000000;

const std::vector<kmt::Vector3D> &SourcePoints() {
    static const std::vector<kmt::Vector3D> points = [] {
        std::mt19937 rng(1);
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
        CCoordSystem::SourceToWorld(p);
        return p;
    }();
    return points;
}

std::unique_ptr<OGRCoordinateTransformation> MakeProj(int from, int to) {
    OGRSpatialReference source, target;
    source.importFromEPSG(from);
    target.importFromEPSG(to);
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return std::unique_ptr<OGRCoordinateTransformation>(
        OGRCreateCoordinateTransformation(&source, &target));
}

void BM_SourceToWorld_1M(benchmark::State &state) {
    std::vector<kmt::Vector3D> points;
    for (auto _ : state) {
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
        for (auto &p : points)
            CCoordSystem::WorldToSource(p);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void RunProj(benchmark::State &state, int from, int to, const std::vector<kmt::Vector3D> &input) {
    auto transform = MakeProj(from, to);
    if (!transform) {
        state.SkipWithError("no PROJ transformation");
        return;
    }
    std::vector<double> x(kPoints), y(kPoints), z(kPoints);
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < kPoints; ++i) {
            x[i] = input[i].x;
            y[i] = input[i].y;
            z[i] = input[i].z;
        }
        state.ResumeTiming();
        transform->Transform(kPoints, x.data(), y.data(), z.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Proj_4326_to_4978_1M(benchmark::State &state) {
    RunProj(state, 4326, 4978, SourcePoints());
}
void BM_Proj_4978_to_4326_1M(benchmark::State &state) {
    RunProj(state, 4978, 4326, WorldPoints());
}

BENCHMARK(BM_SourceToWorld_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Proj_4326_to_4978_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldToSource_1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Proj_4978_to_4326_1M)->Unit(benchmark::kMillisecond);

} // namespace
