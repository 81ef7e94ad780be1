// Polygon triangulation against the GLU tessellator on the same polygons:
// random stars, the Natural Earth polygons of world-atlas (when scripts/setup.sh
// could fetch them) and small building-like rings. Items processed are input
// vertices, so items_per_second is vertices/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/EarClipTriangulator.h"
#include "core/MonotoneTriangulator.h"
#include "core/TriangulateWithHoles.h"
#include "GluTessellator.h"
#include "support/RandomPolygons.h"
#include "support/WorldAtlas.h"

namespace {

struct Workload {
    std::vector<testpoly::Polygon> polygons;
    int64_t vertices = 0;
};

Workload MakeWorkload(int count, int outer, int holes, int holeVertices) {
    std::mt19937 rng(2026);
    Workload w;
    for (int i = 0; i < count; ++i) {
        w.polygons.push_back(testpoly::MakePolygon(rng, outer, holes, holeVertices, false, false));
        w.vertices += w.polygons.back().vertexCount;
    }
    return w;
}

const Workload &BigRing() {
    static const Workload w = MakeWorkload(1, 5000, 0, 0);
    return w;
}
const Workload &RingWithHoles() {
    static const Workload w = MakeWorkload(1, 1000, 50, 20);
    return w;
}
const Workload &SmallRings() {
    static const Workload w = MakeWorkload(10000, 8, 0, 0);
    return w;
}

// The largest land polygons (10,000 vertices or more) that are valid in the
// plane: those crossing the antimeridian cross themselves in longitude and
// latitude and are refused at once, which would flatter the figures.
bool Triangulates(const testpoly::Polygon &p) {
    std::vector<int> triangles;
    uint8_t reversed = 0;
    return TriangulateWithHoles(p.points, p.ringStarts, triangles, reversed) == 0;
}

const Workload &LargeLand() {
    static const Workload w = [] {
        Workload out;
        const std::string folder = testpoly::WorldAtlasFolder();
        if (folder.empty())
            return out;
        for (testpoly::Polygon &p :
             testpoly::LoadWorldAtlasPolygons(folder + "/land-10m.json", "land"))
            if (p.vertexCount >= 10000 && Triangulates(p)) {
                out.vertices += p.vertexCount;
                out.polygons.push_back(std::move(p));
            }
        return out;
    }();
    return w;
}

// Every country polygon that has holes.
const Workload &CountriesWithHoles() {
    static const Workload w = [] {
        Workload out;
        const std::string folder = testpoly::WorldAtlasFolder();
        if (folder.empty())
            return out;
        for (testpoly::Polygon &p :
             testpoly::LoadWorldAtlasPolygons(folder + "/countries-10m.json", "countries"))
            if (p.holeCount > 0 && Triangulates(p)) {
                out.vertices += p.vertexCount;
                out.polygons.push_back(std::move(p));
            }
        return out;
    }();
    return w;
}

// The largest land polygon, and the same with every edge split at its middle.
const Workload &LargestLand(bool subdivided) {
    static const Workload plain = [] {
        Workload out;
        const Workload &large = LargeLand();
        const testpoly::Polygon *largest = nullptr;
        for (const testpoly::Polygon &p : large.polygons)
            if (!largest || p.vertexCount > largest->vertexCount)
                largest = &p;
        if (largest) {
            out.polygons.push_back(*largest);
            out.vertices = largest->vertexCount;
        }
        return out;
    }();
    static const Workload doubled = [] {
        Workload out;
        for (const testpoly::Polygon &p : plain.polygons) {
            out.polygons.push_back(testpoly::Subdivided(p));
            out.vertices += out.polygons.back().vertexCount;
        }
        return out;
    }();
    return subdivided ? doubled : plain;
}

// 10,000 closed building footprints: rectangles, L- and U-shapes with right
// angles, some of them with a courtyard.
const Workload &Buildings() {
    static const Workload w = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> size(8, 40), cut(0.2, 0.7);
        std::uniform_int_distribution<int> shape(0, 3);
        Workload out;
        for (int i = 0; i < 10000; ++i) {
            const double x = (i % 100) * 50.0, y = (i / 100) * 50.0;
            const double w = size(rng), h = size(rng), a = cut(rng), b = cut(rng);
            std::vector<kmt::Vector2D> ring;
            const int kind = shape(rng);
            switch (kind) {
            case 0:
            case 3:
                ring = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
                break;
            case 1:
                ring = {{x, y},
                        {x + w, y},
                        {x + w, y + b * h},
                        {x + a * w, y + b * h},
                        {x + a * w, y + h},
                        {x, y + h}};
                break;
            default:
                ring = {{x, y},
                        {x + w, y},
                        {x + w, y + h},
                        {x + (1 - a / 2) * w, y + h},
                        {x + (1 - a / 2) * w, y + b * h},
                        {x + a / 2 * w, y + b * h},
                        {x + a / 2 * w, y + h},
                        {x, y + h}};
                break;
            }
            testpoly::Polygon p;
            testpoly::AppendRing(p, ring, false, true);
            // A courtyard only in rectangles: in the L and U shapes it could
            // cross the cut-out, and such a polygon is refused.
            if ((kind == 0 || kind == 3) && i % 2 == 1) {
                testpoly::AppendRing(p,
                                     {{x + 0.3 * w, y + 0.3 * h},
                                      {x + 0.6 * w, y + 0.3 * h},
                                      {x + 0.6 * w, y + 0.6 * h},
                                      {x + 0.3 * w, y + 0.6 * h}},
                                     true, true);
                ++p.holeCount;
            }
            out.vertices += p.vertexCount;
            out.polygons.push_back(std::move(p));
        }
        return out;
    }();
    return w;
}

// The whole call: cleaning, validity checks, the sweep (and its fallback).
void RunTriangulateWithHoles(benchmark::State &state, const Workload &w) {
    std::vector<int> triangles;
    for (auto _ : state) {
        for (const testpoly::Polygon &p : w.polygons) {
            triangles.clear();
            uint8_t reversed = 0;
            if (TriangulateWithHoles(p.points, p.ringStarts, triangles, reversed) != 0) {
                state.SkipWithError("TriangulateWithHoles failed on a polygon");
                return;
            }
            benchmark::DoNotOptimize(triangles.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * w.vertices);
}

// The ear-clipping triangulator takes one ring; the sweep is compared with it
// on the same rings: each polygon's outer ring, clockwise, without its
// closing duplicate (the clipper gets it back where the polygon had it: a
// closed ring goes to its fans, an open one is cut at its leftmost vertex).
struct OuterRings {
    std::vector<std::vector<kmt::Vector2D>> rings;
    std::vector<bool> closed; // the polygon repeated the ring's first point
    int64_t vertices = 0;
};

OuterRings OuterRingsOf(const Workload &w) {
    OuterRings out;
    std::vector<int> kept;
    for (const testpoly::Polygon &p : w.polygons) {
        const int end =
            p.ringStarts.size() > 1 ? p.ringStarts[1] : static_cast<int>(p.points.size());
        out.closed.push_back(end > 1 && p.points[end - 1] == p.points[0]);
        // Natural Earth repeats a point now and then and has a few spikes,
        // which the whole call removes first; the sweep alone takes neither.
        CleanRingIndices(p.points, 0, end - 1, kept);
        std::vector<kmt::Vector2D> ring;
        for (int index : kept)
            ring.push_back(p.points[index]);
        if (testpoly::SignedArea(ring) > 0)
            std::reverse(ring.begin(), ring.end());
        out.vertices += static_cast<int64_t>(ring.size());
        out.rings.push_back(std::move(ring));
    }
    return out;
}

void RunSweep(benchmark::State &state, const Workload &w) {
    const OuterRings outers = OuterRingsOf(w);
    std::vector<int> triangles;
    for (auto _ : state) {
        for (const std::vector<kmt::Vector2D> &ring : outers.rings) {
            triangles.clear();
            RingSpan span;
            span.first = 0;
            span.last = static_cast<int>(ring.size()) - 1;
            MonotoneTriangulator sweep(ring.data(), static_cast<int>(ring.size()), &span, 1);
            if (sweep.Run(triangles) != 0) {
                state.SkipWithError("the sweep failed on a ring");
                return;
            }
            benchmark::DoNotOptimize(triangles.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * outers.vertices);
}

void RunEarClip(benchmark::State &state, const Workload &w) {
    OuterRings outers = OuterRingsOf(w);
    for (size_t r = 0; r < outers.rings.size(); ++r)
        if (outers.closed[r])
            outers.rings[r].push_back(outers.rings[r].front());
    std::vector<int> triangles;
    for (auto _ : state) {
        for (const std::vector<kmt::Vector2D> &ring : outers.rings) {
            triangles.clear();
            EarClipTriangulator triangulator;
            if (triangulator.SetPolygon(ring) != 0 ||
                triangulator.TriangulateEarClip(triangles) != 0) {
                state.SkipWithError("ear clipping failed on a ring");
                return;
            }
            benchmark::DoNotOptimize(triangles.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * outers.vertices);
}

void RunGlu(benchmark::State &state, const Workload &w) {
    GluTessellator glu;
    std::vector<int> triangles;
    for (auto _ : state) {
        for (const testpoly::Polygon &p : w.polygons) {
            triangles.clear();
            if (!glu.Triangulate(p, triangles)) {
                state.SkipWithError("the GLU tessellator failed on a polygon");
                return;
            }
            benchmark::DoNotOptimize(triangles.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * w.vertices);
}

using Runner = void (*)(benchmark::State &, const Workload &);
using Source = const Workload &(*)();

// Runs one triangulator on one workload; the world-atlas ones are empty
// when the data could not be fetched.
void OnWorkload(benchmark::State &state, Runner run, Source source) {
    const Workload &w = source();
    if (w.polygons.empty()) {
        state.SkipWithError("world-atlas data missing: run scripts/setup.sh");
        return;
    }
    run(state, w);
}

// Time per vertex should barely grow when the ring doubles (n log n at most).
const Workload &LargestLandPlain() {
    return LargestLand(false);
}
const Workload &LargestLandSubdivided() {
    return LargestLand(true);
}

// The whole call against GLU on full polygons; the sweep alone against the
// ear clipper on the same outer rings.
#define ORBELUNE_TRIANGULATION_BENCH(name, runner, source)                                         \
    BENCHMARK_CAPTURE(OnWorkload, name, runner, source)->Unit(benchmark::kMillisecond)
ORBELUNE_TRIANGULATION_BENCH(TriangulateWithHoles_LargeLand, RunTriangulateWithHoles, LargeLand);
ORBELUNE_TRIANGULATION_BENCH(Glu_LargeLand, RunGlu, LargeLand);
ORBELUNE_TRIANGULATION_BENCH(Sweep_LargeLand, RunSweep, LargeLand);
ORBELUNE_TRIANGULATION_BENCH(EarClip_LargeLand, RunEarClip, LargeLand);
ORBELUNE_TRIANGULATION_BENCH(TriangulateWithHoles_CountriesWithHoles, RunTriangulateWithHoles,
                             CountriesWithHoles);
ORBELUNE_TRIANGULATION_BENCH(Glu_CountriesWithHoles, RunGlu, CountriesWithHoles);
ORBELUNE_TRIANGULATION_BENCH(TriangulateWithHoles_LargestLand, RunTriangulateWithHoles,
                             LargestLandPlain);
ORBELUNE_TRIANGULATION_BENCH(TriangulateWithHoles_LargestLandSubdivided, RunTriangulateWithHoles,
                             LargestLandSubdivided);
ORBELUNE_TRIANGULATION_BENCH(Sweep_LargestLand, RunSweep, LargestLandPlain);
ORBELUNE_TRIANGULATION_BENCH(Sweep_LargestLandSubdivided, RunSweep, LargestLandSubdivided);
ORBELUNE_TRIANGULATION_BENCH(TriangulateWithHoles_10000Buildings, RunTriangulateWithHoles,
                             Buildings);
ORBELUNE_TRIANGULATION_BENCH(Glu_10000Buildings, RunGlu, Buildings);
ORBELUNE_TRIANGULATION_BENCH(Sweep_10000Buildings, RunSweep, Buildings);
ORBELUNE_TRIANGULATION_BENCH(EarClip_10000Buildings, RunEarClip, Buildings);
ORBELUNE_TRIANGULATION_BENCH(TriangulateWithHoles_Ring5000, RunTriangulateWithHoles, BigRing);
ORBELUNE_TRIANGULATION_BENCH(Glu_Ring5000, RunGlu, BigRing);
ORBELUNE_TRIANGULATION_BENCH(Sweep_Ring5000, RunSweep, BigRing);
ORBELUNE_TRIANGULATION_BENCH(EarClip_Ring5000, RunEarClip, BigRing);
ORBELUNE_TRIANGULATION_BENCH(TriangulateWithHoles_RingWith50Holes, RunTriangulateWithHoles,
                             RingWithHoles);
ORBELUNE_TRIANGULATION_BENCH(Glu_RingWith50Holes, RunGlu, RingWithHoles);
ORBELUNE_TRIANGULATION_BENCH(TriangulateWithHoles_10000SmallRings, RunTriangulateWithHoles,
                             SmallRings);
ORBELUNE_TRIANGULATION_BENCH(Glu_10000SmallRings, RunGlu, SmallRings);
ORBELUNE_TRIANGULATION_BENCH(Sweep_10000SmallRings, RunSweep, SmallRings);
ORBELUNE_TRIANGULATION_BENCH(EarClip_10000SmallRings, RunEarClip, SmallRings);

} // namespace
