// Building flat-polygon feature blocks from the world-atlas countries at
// 1:10m (record reading, rings, triangulation, vertex and outline arrays)
// against the GLU tessellator alone on the same polygons; and drawing the
// same countries as extruded blocks at 1024 x 768 on llvmpipe against bare
// glDrawArrays calls of the blocks' own arrays.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "DrawComparison.h"
#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/CFeatureBlockPolygon3D.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "GluTessellator.h"
#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "core/FrameValues.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "render/CDefaultEffect.h"
#include "render/Effect.h"
#include "support/NadirView.h"
#include "support/OffscreenTarget.h"
#include "support/PolygonFeatureRecords.h"
#include "support/WorldAtlas.h"

namespace {

// The records ready for CFeatureBlock::Create, each with its cell's key, and the loader's polygon
// count, which serves as the number of items in one pass over all cells.
struct CountryRecords {
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> cells;
    size_t polygons = 0;
};

// Loads and encodes the file on the first call and keeps the result for the whole run, so the
// block build and the extruded scene share it. Callers fetch it before their timed loop. Without
// the data folder the cells stay empty, which callers must test.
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

// The same file as plain polygons, not grouped into cells, for the tessellator. It is cached like
// the records, and is likewise empty when the folder is missing.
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
    // Declared before the layer, which is handed its address, so that it is destroyed after it.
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
            // The block is owned for one pass of the inner loop, so its destruction is timed along
            // with its building.
            std::unique_ptr<CFeatureBlock> block(CFeatureBlock::Create(
                nullptr, cell, &layer, record.data(), int32_t(record.size())));
            if (!block) {
                state.SkipWithError("a cell built no block");
                return;
            }
            benchmark::DoNotOptimize(block.get());
        }
    }
    // The rate is in polygons, not cells or blocks, so that it can be set beside the one
    // GluCountries reports.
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
            // Triangulate is given the same vector for each polygon; clear() keeps its capacity,
            // so the growth of the array is paid for mostly in the early polygons.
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

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

StyleValuePtr Constant(const wchar_t *text) {
    return StyleValuePtr(new CStyleValue(platform::_variant_t(text)));
}

// Every cell of countries-10m as an extruded block (one fill colour, no
// outline, one batch a block), seen whole from 14,000 km above (10 E, 45 N).
class ExtrudedCountriesScene {
public:
    // Each way of failing leaves m_blocks empty, and IsValid goes by that alone: no usable target,
    // no records, or a cell that gives no extruded block.
    ExtrudedCountriesScene() : m_target(kWidth, kHeight) {
        const CountryRecords &records = Countries10m();
        if (!m_target.IsValid() || records.cells.empty())
            return;
        m_info.geographic = 1;
        m_layer.SetFeatureInfo(&m_info);
        m_layer.SetFields({{L"VALUE", FieldText}});
        auto style = std::make_unique<CFeatureStylePolygon3D>();
        style->m_eAltitudeMode = AltitudeAbsolute;
        // DrawBare passes the same four bytes to glColor4ub in reverse order (30, 80, c0, ff).
        // Change both together, or the two sides no longer draw in the same colour.
        style->m_pFillColor = Constant(L"ffc08030");
        style->m_pLineColor = Constant(L"00000000");
        style->m_pRoofAltitude = Constant(L"50000");
        style->m_pLODMax = Constant(L"100000000");
        m_layer.SetLayerStyle(std::move(style));
        for (const auto &[cell, record] : records.cells) {
            // The cast gives null both when Create returns null and when the block is of another
            // type. One such cell empties the whole scene, so a part of the countries is never
            // measured as if it were all of them.
            auto *block = dynamic_cast<CFeatureBlockPolygon3D *>(CFeatureBlock::Create(
                nullptr, cell, &m_layer, record.data(), int32_t(record.size())));
            if (!block) {
                m_blocks.clear();
                return;
            }
            m_blocks.emplace_back(block);
        }
        // Geodetic order is height in metres, latitude, longitude, the angles in radians: 45
        // degrees becomes about 0.785 and 10 degrees about 0.175. GeodeticToWorld converts in
        // place, so from there on m_eye is a world position, as the distances below need.
        m_eye = kmt::Vector3D(14000000.0, 45.0 * kmt::math::kPi / 180.0, 10.0 * kmt::math::kPi / 180.0);
        GeodeticToWorld(m_eye);
        m_view.LookDownFrom(m_eye);
        // The layer's cull hands each block its eye distance: beyond every
        // block's radius, so each draws its one batch.
        for (const auto &block : m_blocks)
            block->SetSortDistance(float(kmt::Distance(block->GetCenter(), m_eye)));
    }
    bool IsValid() const { return !m_blocks.empty(); }

    // The frame's view, eye and effect while the scene is measured, given
    // back after it: the other draw benchmarks set up their own.
    void Enter() {
        CurrentFrame().currentView = &m_view;
        CurrentFrame().cullingView = &m_view;
        PublishEyePosition(m_eye);
        Effect::SetCurrent(&m_effect);
    }
    void Leave() {
        CurrentFrame().currentView = nullptr;
        CurrentFrame().cullingView = nullptr;
        Effect::SetCurrent(nullptr);
        // BeginFrame leaves GL_LIGHT0 on and DrawBare leaves blending on, so both are switched off
        // here before another benchmark draws.
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
    }

    void BeginFrame() {
        BeginFrameLookingDown(m_eye, kWidth, kHeight, 1000000.0, 30000000.0);
        // This only readies the light; it has no effect until GL_LIGHTING is enabled, which
        // DrawBare does for itself.
        glEnable(GL_LIGHT0);
    }
    void DrawOurs() {
        for (const auto &block : m_blocks) {
            // Whatever Draw does to the current matrix is undone before the next block, so the
            // blocks' transforms cannot pile up.
            glPushMatrix();
            block->Draw();
            glPopMatrix();
        }
    }
    // One glDrawArrays of each block's whole array, in the state the
    // block's batch sets.
    void DrawBare() {
        glEnable(GL_LIGHTING);
        glEnable(GL_BLEND);
        glColor4ub(0x30, 0x80, 0xC0, 0xFF);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        for (const auto &block : m_blocks) {
            glPushMatrix();
            // Multiplies onto the current matrix, hence the push and pop around each block. It
            // must come before glDrawArrays, which transforms the vertices with the matrix in
            // force at the call.
            MultBlockMatrix(*block, m_eye);
            // Stride 0 means tightly packed floats. Both pointers are set anew for each block,
            // since each has arrays of its own.
            glVertexPointer(3, GL_FLOAT, 0, block->GetVertexBuffer().GetPointer());
            glNormalPointer(GL_FLOAT, 0, block->GetNormalBuffer().GetPointer());
            // The buffer counts floats and glDrawArrays wants vertices of three floats each: one
            // triangle is 9 floats, so 3 vertices.
            glDrawArrays(GL_TRIANGLES, 0, block->GetVertexBuffer().GetCount() / 3);
            glPopMatrix();
        }
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_LIGHTING);
    }
    std::vector<uint8_t> ReadRGBA() { return m_target.ReadRGBA(); }
    bool PaintSameImage() { return PaintSamePicture(*this); }

private:
    // Members are destroyed in reverse order: the blocks go before the layer they were created
    // with, the layer before m_info, whose address it was given, and the target last.
    test::OffscreenTarget m_target;
    FEATUREINFO m_info;
    CFeatureLayer m_layer;
    std::vector<std::unique_ptr<CFeatureBlockPolygon3D>> m_blocks;
    test::NadirView m_view;
    CDefaultEffect m_effect;
    kmt::Vector3D m_eye;
};

// Arg 0: the blocks' draw; 1: one bare glDrawArrays a block.
void ExtrudedCountriesDraw(benchmark::State &state) {
    // Static, so both arguments measure the same blocks and the loading and building happen once,
    // outside the timed frames.
    static ExtrudedCountriesScene scene;
    // The scene publishes pointers to its own view and effect, so each Enter needs its Leave once
    // the frames are done.
    scene.Enter();
    RunDrawComparison(state, scene, "blocks' draw", "bare glDrawArrays");
    scene.Leave();
}

} // namespace

// llvmpipe draws on threads of its own: frames are timed by the clock.
BENCHMARK(ExtrudedCountriesDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->UseRealTime();
BENCHMARK(FlatPolygonBlockBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(GluCountries)->Unit(benchmark::kMillisecond);
