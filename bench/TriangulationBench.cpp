// Polygon triangulation against the GLU tessellator on the same polygons.
// Items processed are input vertices, so items_per_second is vertices/s.
#include <benchmark/benchmark.h>

#include <GL/glu.h>

#include <random>
#include <vector>

#include "core/EarClipTriangulator.h"
#include "core/TriangulateWithHoles.h"
#include "support/RandomPolygons.h"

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

void RunEarClip(benchmark::State &state, const Workload &w) {
    std::vector<int> triangles;
    for (auto _ : state) {
        for (const testpoly::Polygon &p : w.polygons) {
            triangles.clear();
            EarClipTriangulator triangulator;
            triangulator.SetPolygon(p.points);
            triangulator.TriangulateEarClip(triangles);
            benchmark::DoNotOptimize(triangles.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * w.vertices);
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

BENCHMARK(BM_Monotone_Ring5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EarClip_Ring5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glu_Ring5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Monotone_RingWith50Holes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glu_RingWith50Holes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Monotone_10000SmallRings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EarClip_10000SmallRings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glu_10000SmallRings)->Unit(benchmark::kMillisecond);

} // namespace
