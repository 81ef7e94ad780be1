// Polygon triangulation against the GLU tessellator on the same polygons:
// random stars, the Natural Earth polygons of world-atlas (when scripts/setup.sh
// could fetch them) and small building-like rings. Items processed are input
// vertices, so items_per_second is vertices/s.
#include <benchmark/benchmark.h>

#include <GL/glu.h>

#include <random>
#include <vector>

#include "core/EarClipTriangulator.h"
#include "core/TriangulateWithHoles.h"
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
            testpoly::Polygon d;
            for (size_t r = 0; r < p.ringStarts.size(); ++r) {
                const size_t first = static_cast<size_t>(p.ringStarts[r]);
                const size_t end =
                    r + 1 < p.ringStarts.size() ? p.ringStarts[r + 1] : p.points.size();
                d.ringStarts.push_back(static_cast<int>(d.points.size()));
                for (size_t i = first; i < end; ++i) {
                    d.points.push_back(p.points[i]);
                    if (i + 1 < end)
                        d.points.emplace_back((p.points[i].x + p.points[i + 1].x) / 2,
                                              (p.points[i].y + p.points[i + 1].y) / 2);
                }
            }
            d.vertexCount = 2 * p.vertexCount;
            out.vertices += d.vertexCount;
            out.polygons.push_back(std::move(d));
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
            switch (shape(rng)) {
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
            if (i % 4 == 3) {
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

void RunMonotone(benchmark::State &state, const Workload &w) {
    std::vector<int> triangles;
    for (auto _ : state) {
        for (const testpoly::Polygon &p : w.polygons) {
            triangles.clear();
            uint8_t reversed = 0;
            TriangulateWithHoles(p.points, p.ringStarts, triangles, reversed);
            benchmark::DoNotOptimize(triangles.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * w.vertices);
}

// The ear-clipping triangulator takes one ring: the outer ring of each polygon.
void RunEarClip(benchmark::State &state, const Workload &w) {
    std::vector<std::vector<kmt::Vector2D>> outers;
    int64_t vertices = 0;
    for (const testpoly::Polygon &p : w.polygons) {
        const size_t end = p.ringStarts.size() > 1 ? p.ringStarts[1] : p.points.size();
        outers.emplace_back(p.points.begin(), p.points.begin() + static_cast<std::ptrdiff_t>(end));
        vertices += static_cast<int64_t>(end) - 1;
    }
    std::vector<int> triangles;
    for (auto _ : state) {
        for (const std::vector<kmt::Vector2D> &ring : outers) {
            triangles.clear();
            EarClipTriangulator triangulator;
            triangulator.SetPolygon(ring);
            triangulator.TriangulateEarClip(triangles);
            benchmark::DoNotOptimize(triangles.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * vertices);
}

struct TessOutput {
    std::vector<int> indices;
    int combined = 0;
};

void GLAPIENTRY OnVertex(void *vertex, void *data) {
    auto *out = static_cast<TessOutput *>(data);
    out->indices.push_back(static_cast<int>(reinterpret_cast<intptr_t>(vertex)));
}
void GLAPIENTRY OnBegin(GLenum, void *) {}
void GLAPIENTRY OnEnd(void *) {}
// Registering an edge-flag callback makes GLU emit plain triangles only.
void GLAPIENTRY OnEdgeFlag(GLboolean, void *) {}
void GLAPIENTRY OnCombine(GLdouble[3], void *[4], GLfloat[4], void **outData, void *data) {
    auto *out = static_cast<TessOutput *>(data);
    *outData = reinterpret_cast<void *>(static_cast<intptr_t>(-1 - out->combined++));
}
void GLAPIENTRY OnError(GLenum, void *) {}

void RunGlu(benchmark::State &state, const Workload &w) {
    GLUtesselator *tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(OnBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(OnVertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(OnEnd));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(OnEdgeFlag));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(OnCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(OnError));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(tess, 0, 0, 1);
    TessOutput out;
    std::vector<GLdouble> coords;
    for (auto _ : state) {
        for (const testpoly::Polygon &p : w.polygons) {
            out.indices.clear();
            coords.resize(p.points.size() * 3);
            gluTessBeginPolygon(tess, &out);
            for (size_t r = 0; r < p.ringStarts.size(); ++r) {
                const size_t first = static_cast<size_t>(p.ringStarts[r]);
                const size_t end =
                    r + 1 < p.ringStarts.size() ? p.ringStarts[r + 1] : p.points.size();
                gluTessBeginContour(tess);
                for (size_t i = first; i < end; ++i) {
                    GLdouble *c = &coords[3 * i];
                    c[0] = p.points[i].x;
                    c[1] = p.points[i].y;
                    c[2] = 0;
                    gluTessVertex(tess, c, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
                }
                gluTessEndContour(tess);
            }
            gluTessEndPolygon(tess);
            benchmark::DoNotOptimize(out.indices.data());
        }
    }
    gluDeleteTess(tess);
    state.SetItemsProcessed(state.iterations() * w.vertices);
}

void BM_Monotone_Ring5000(benchmark::State &s) {
    RunMonotone(s, BigRing());
}
void BM_Glu_Ring5000(benchmark::State &s) {
    RunGlu(s, BigRing());
}
void BM_EarClip_Ring5000(benchmark::State &s) {
    RunEarClip(s, BigRing());
}
void BM_Monotone_RingWith50Holes(benchmark::State &s) {
    RunMonotone(s, RingWithHoles());
}
void BM_Glu_RingWith50Holes(benchmark::State &s) {
    RunGlu(s, RingWithHoles());
}
void BM_Monotone_10000SmallRings(benchmark::State &s) {
    RunMonotone(s, SmallRings());
}
void BM_EarClip_10000SmallRings(benchmark::State &s) {
    RunEarClip(s, SmallRings());
}
void BM_Glu_10000SmallRings(benchmark::State &s) {
    RunGlu(s, SmallRings());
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

BENCHMARK_CAPTURE(OnWorkload, Monotone_LargeLand, RunMonotone, LargeLand)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnWorkload, EarClip_LargeLand, RunEarClip, LargeLand)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnWorkload, Glu_LargeLand, RunGlu, LargeLand)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnWorkload, Monotone_CountriesWithHoles, RunMonotone, CountriesWithHoles)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnWorkload, Glu_CountriesWithHoles, RunGlu, CountriesWithHoles)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnWorkload, Monotone_LargestLand, RunMonotone, LargestLandPlain)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnWorkload, Monotone_LargestLandSubdivided, RunMonotone, LargestLandSubdivided)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnWorkload, Monotone_10000Buildings, RunMonotone, Buildings)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnWorkload, EarClip_10000Buildings, RunEarClip, Buildings)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OnWorkload, Glu_10000Buildings, RunGlu, Buildings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Monotone_Ring5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EarClip_Ring5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glu_Ring5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Monotone_RingWith50Holes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glu_RingWith50Holes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Monotone_10000SmallRings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EarClip_10000SmallRings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glu_10000SmallRings)->Unit(benchmark::kMillisecond);

} // namespace
