// Ground-polygon point test of the picks against GEOS's prepared contains
// on the same rings and points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <geos_c.h>

#include "picking/PickKernels.h"

namespace {

// A star-shaped ring of n vertices around the origin, radius 0.5 to 1.
std::vector<kmt::Vector2D> Ring(int n) {
    // The seed is fixed, so both benchmarks test the same ring for the same n.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> radius(0.5, 1.0);
    std::vector<kmt::Vector2D> ring;
    for (int i = 0; i < n; ++i) {
        // Angles rise strictly and radii stay positive, so the ring does not cross itself. It is
        // left open: with n = 10 the last vertex stands at 1.8 pi, not back at the first.
        const double a = 2.0 * std::numbers::pi * i / n;
        const double r = radius(random);
        ring.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return ring;
}

std::vector<kmt::Vector2D> Points() {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> c(-1.0, 1.0);
    // A power of two, so the loops can wrap their index with & 1023: 1024 comes back to 0.
    std::vector<kmt::Vector2D> points(1024);
    for (kmt::Vector2D &p : points)
        p = {c(random), c(random)};
    return points;
}

void BM_PointInPolygon2D(benchmark::State &state) {
    const std::vector<kmt::Vector2D> ring = Ring(int(state.range(0)));
    const std::vector<kmt::Vector2D> points = Points();
    size_t i = 0, inside = 0;
    for (auto _ : state) {
        const kmt::Vector2D &p = points[i++ & 1023];
        inside += PointInPolygon2D(p.x, p.y, ring);
    }
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PointInPolygon2D)->Arg(10)->Arg(1000)->Arg(100000);

void BM_GeosPreparedContains(benchmark::State &state) {
    GEOSContextHandle_t geos = GEOS_init_r();
    const std::vector<kmt::Vector2D> ring = Ring(int(state.range(0)));
    // GEOS wants a closed ring, so k % size repeats vertex 0 at the end: 11 coordinates for 10
    // vertices.
    GEOSCoordSequence *seq = GEOSCoordSeq_create_r(geos, unsigned(ring.size() + 1), 2);
    for (size_t k = 0; k <= ring.size(); ++k) {
        const kmt::Vector2D &p = ring[k % ring.size()];
        GEOSCoordSeq_setXY_r(geos, seq, unsigned(k), p.x, p.y);
    }
    // The ring takes over seq and the polygon takes over the ring, so destroying the polygon frees
    // all three.
    GEOSGeometry *polygon =
        GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, seq), nullptr, 0);
    const GEOSPreparedGeometry *prepared = GEOSPrepare_r(geos, polygon);
    std::vector<GEOSGeometry *> points;
    for (const kmt::Vector2D &p : Points())
        points.push_back(GEOSGeom_createPointFromXY_r(geos, p.x, p.y));
    size_t i = 0, inside = 0;
    // GEOS answers 0, 1 or, on an exception, 2; comparing with 1 keeps a failure from counting as
    // inside.
    for (auto _ : state)
        inside += GEOSPreparedContains_r(geos, prepared, points[i++ & 1023]) == 1;
    benchmark::DoNotOptimize(inside);
    state.SetItemsProcessed(int64_t(state.iterations()));
    for (GEOSGeometry *p : points)
        GEOSGeom_destroy_r(geos, p);
    // The prepared geometry refers to the polygon, so it is destroyed first.
    GEOSPreparedGeom_destroy_r(geos, prepared);
    GEOSGeom_destroy_r(geos, polygon);
    GEOS_finish_r(geos);
}
BENCHMARK(BM_GeosPreparedContains)->Arg(10)->Arg(1000)->Arg(100000);

} // namespace
