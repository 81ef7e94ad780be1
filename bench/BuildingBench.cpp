// Buildings rebuilt as the render thread rebuilds them after a footprint
// edit (geometry with triangulation, then texture coordinates), flat and
// hipped, against the GLU tessellator alone triangulating the same
// footprints: footprints of 4, 16 and 64 vertices, 64 buildings each.
// Only the rebuild is timed, not the host's edit (its checks that the
// footprint stays simple): each building counts its footprint as edited,
// so the rebuild triangulates it again as GLU does.
// Fixed seeds; a rebuild that yields no fill stops the run.
//
// Run: build/bench/orbelune_bench --benchmark_filter=BM_Building

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "GluTessellator.h"
#include "primitives/CBuilding.h"
#include "support/RandomPolygons.h"

namespace {

using kmt::Vector3D;

constexpr int kBuildings = 64;
constexpr double kMetresPerDegree = CRenderablePrimitive::kEarthRadius * M_PI / 180.0;

// A simple footprint of `count` vertices, 20 to 30 m from its centre,
// counter-clockwise, in metres; its centre a street's step east per index.
std::vector<kmt::Vector2D> Footprint(std::mt19937 &rng, int count, int index) {
    std::uniform_real_distribution<double> radius(20.0, 30.0);
    std::vector<kmt::Vector2D> ring;
    for (int i = 0; i < count; ++i) {
        const double a = 2.0 * M_PI * i / count;
        const double r = radius(rng);
        ring.emplace_back(100.0 * index + r * std::cos(a), r * std::sin(a));
    }
    return ring;
}

// A building whose footprint counts as edited since its last rebuild.
class EditedBuilding : public CBuilding {
public:
    using CBuilding::CBuilding;
    void MarkFootprintEdited() { m_fillReady = false; }
};

struct Block {
    std::vector<std::vector<kmt::Vector2D>> footprints;
    std::vector<testpoly::Polygon> polygons;
};

Block MakeBlock(int count) {
    std::mt19937 rng{uint32_t(count)};
    Block block;
    for (int b = 0; b < kBuildings; ++b) {
        block.footprints.push_back(Footprint(rng, count, b));
        testpoly::Polygon polygon;
        testpoly::AppendRing(polygon, block.footprints.back(), true, false);
        block.polygons.push_back(std::move(polygon));
    }
    return block;
}

// Arg 0: footprint vertices; arg 1: 0 flat roofs, 1 hipped roofs, 2 the
// GLU tessellator alone on the footprints.
void BM_BuildingRebuild(benchmark::State &state) {
    const int count = int(state.range(0));
    const int mode = int(state.range(1));
    const Block block = MakeBlock(count);
    std::vector<std::unique_ptr<EditedBuilding>> buildings;
    for (const std::vector<kmt::Vector2D> &footprint : block.footprints) {
        auto building = std::make_unique<EditedBuilding>(15.0, HeightAbsolute, L"bench");
        std::vector<Vector3D> source;
        for (const kmt::Vector2D &p : footprint)
            source.emplace_back(10.0 + p.x / kMetresPerDegree, 45.0 + p.y / kMetresPerDegree, 0.0);
        if (!building->AddVertices(source)) {
            state.SkipWithError("footprint refused");
            return;
        }
        building->SetRoofStyle(mode == 1 ? RoofHipped : RoofFlat);
        building->SetRooftopDeltaHeight(4.0);
        building->SetSideFillType(0, FillColor);
        buildings.push_back(std::move(building));
    }
    const int roofVertices = 3 * (count - 2) + (mode == 1 ? 6 * count : 0);
    GluTessellator glu;
    std::vector<int> triangles;
    for (auto _ : state) {
        for (int b = 0; b < kBuildings; ++b) {
            if (mode == 2) {
                triangles.clear();
                if (!glu.Triangulate(block.polygons[size_t(b)], triangles)) {
                    state.SkipWithError("GLU failed");
                    return;
                }
                benchmark::DoNotOptimize(triangles.data());
                continue;
            }
            EditedBuilding &building = *buildings[size_t(b)];
            ScopedLock lock(building);
            building.MarkFootprintEdited();
            building.UpdateRenderData();
            building.UpdateTexcoord();
            if (building.GetVertexCount() != 6 * count + roofVertices) {
                state.SkipWithError("building not filled");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kBuildings);
}
BENCHMARK(BM_BuildingRebuild)
    ->ArgsProduct({{4, 16, 64}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
