// Building flat-polygon feature blocks from the world-atlas countries at
// 1:10m (record reading, rings, triangulation, vertex and outline arrays)
// against the GLU tessellator alone on the same polygons.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "GluTessellator.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "support/PolygonFeatureRecords.h"
#include "support/WorldAtlas.h"

namespace {

struct CountryRecords {
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> cells;
    size_t polygons = 0;
};

const CountryRecords &Countries10m() {
    static const CountryRecords records = [] {
        CountryRecords out;
        const std::string folder = testpoly::WorldAtlasFolder();
        if (folder.empty())
            return out;
        const testpoly::FeatureCells loaded =
            testpoly::LoadFeatureCells(folder + "/countries-10m.json", "countries", 30.0);
        for (const auto &[cell, features] : loaded.cells)
            out.cells.emplace_back(cell, testpoly::MakeFeatureRecord(features));
        out.polygons = loaded.polygons;
        return out;
    }();
    return records;
}

const std::vector<testpoly::Polygon> &CountryPolygons10m() {
    static const std::vector<testpoly::Polygon> polygons = [] {
        const std::string folder = testpoly::WorldAtlasFolder();
        return folder.empty() ? std::vector<testpoly::Polygon>()
                              : testpoly::LoadWorldAtlasPolygons(folder + "/countries-10m.json",
                                                                 "countries");
    }();
    return polygons;
}

void FlatPolygonBlockBuild(benchmark::State &state) {
    const CountryRecords &records = Countries10m();
    if (records.cells.empty()) {
        state.SkipWithError("world-atlas data missing: run scripts/setup.sh");
        return;
    }
    FEATUREINFO info;
    info.geographic = 1;
    CFeatureLayer layer;
    layer.SetFeatureInfo(&info);
    layer.SetFields({{L"VALUE", FieldText}});
    auto style = std::make_unique<CFeatureStylePolygon2D>();
    style->m_eAltitudeMode = AltitudeAbsolute;
    layer.SetLayerStyle(std::move(style));
    for (auto _ : state) {
        for (const auto &[cell, record] : records.cells) {
            std::unique_ptr<CFeatureBlock> block(CFeatureBlock::Create(
                nullptr, cell, &layer, record.data(), int32_t(record.size())));
            if (!block) {
                state.SkipWithError("a cell built no block");
                return;
            }
            benchmark::DoNotOptimize(block.get());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(records.polygons));
}

void GluCountries(benchmark::State &state) {
    const std::vector<testpoly::Polygon> &polygons = CountryPolygons10m();
    if (polygons.empty()) {
        state.SkipWithError("world-atlas data missing: run scripts/setup.sh");
        return;
    }
    GluTessellator glu;
    std::vector<int> triangles;
    for (auto _ : state) {
        for (const testpoly::Polygon &polygon : polygons) {
            triangles.clear();
            if (!glu.Triangulate(polygon, triangles)) {
                state.SkipWithError("the GLU tessellator failed on a polygon");
                return;
            }
            benchmark::DoNotOptimize(triangles.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(polygons.size()));
}

} // namespace

BENCHMARK(FlatPolygonBlockBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(GluCountries)->Unit(benchmark::kMillisecond);
