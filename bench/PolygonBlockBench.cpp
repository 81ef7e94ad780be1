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

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

StyleValuePtr Constant(const wchar_t *text) {
    return StyleValuePtr(new CStyleValue(platform::_variant_t(text)));
}

// Every cell of countries-10m as an extruded block (one fill colour, no
// outline, one batch a block), seen whole from 14,000 km above (10 E, 45 N).
class ExtrudedCountriesScene {
public:
    ExtrudedCountriesScene() : m_target(kWidth, kHeight) {
        const CountryRecords &records = Countries10m();
        if (!m_target.IsValid() || records.cells.empty())
            return;
        m_info.geographic = 1;
        m_layer.SetFeatureInfo(&m_info);
        m_layer.SetFields({{L"VALUE", FieldText}});
        auto style = std::make_unique<CFeatureStylePolygon3D>();
        style->m_eAltitudeMode = AltitudeAbsolute;
        style->m_pFillColor = Constant(L"ffc08030");
        style->m_pLineColor = Constant(L"00000000");
        style->m_pRoofAltitude = Constant(L"50000");
        style->m_pLODMax = Constant(L"100000000");
        m_layer.SetLayerStyle(std::move(style));
        for (const auto &[cell, record] : records.cells) {
            auto *block = dynamic_cast<CFeatureBlockPolygon3D *>(CFeatureBlock::Create(
                nullptr, cell, &m_layer, record.data(), int32_t(record.size())));
            if (!block) {
                m_blocks.clear();
                return;
            }
            m_blocks.emplace_back(block);
        }
        m_eye = kmt::Vector3D(14000000.0, 45.0 * kmt::math::kPi / 180.0, 10.0 * kmt::math::kPi / 180.0);
        GeodeticToWorld(m_eye);
        m_view.LookDownFrom(m_eye);
        CurrentFrame().currentView = &m_view;
        CurrentFrame().cullingView = &m_view;
        PublishEyePosition(m_eye);
        Effect::SetCurrent(&m_effect);
        // The layer's cull hands each block its eye distance: beyond every
        // block's radius, so each draws its one batch.
        for (const auto &block : m_blocks)
            block->SetSortDistance(float(kmt::Distance(block->GetCenter(), m_eye)));
    }
    bool IsValid() const { return !m_blocks.empty(); }

    void BeginFrame() {
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, double(kWidth) / kHeight, 1000000.0, 30000000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        kmt::Vector3D down = -m_eye;
        down.Normalize();
        gluLookAt(0, 0, 0, down.x, down.y, down.z, 0, 0, 1);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHT0);
    }
    void DrawOurs() {
        for (const auto &block : m_blocks) {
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
            kmt::Matrix4F m = block->GetBlockMatrix();
            const kmt::Vector3D offset = block->GetCenter() - m_eye;
            m.m[12] = float(offset.x);
            m.m[13] = float(offset.y);
            m.m[14] = float(offset.z);
            glMultMatrixf(m.m);
            glVertexPointer(3, GL_FLOAT, 0, block->GetVertexBuffer().GetPointer());
            glNormalPointer(GL_FLOAT, 0, block->GetNormalBuffer().GetPointer());
            glDrawArrays(GL_TRIANGLES, 0, block->GetVertexBuffer().GetCount() / 3);
            glPopMatrix();
        }
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_LIGHTING);
    }
    bool PaintSameImage() {
        BeginFrame();
        DrawOurs();
        const std::vector<uint8_t> ours = m_target.ReadRGBA();
        BeginFrame();
        DrawBare();
        const std::vector<uint8_t> bare = m_target.ReadRGBA();
        size_t differing = 0, lit = 0;
        for (size_t i = 0; i < ours.size(); i += 4) {
            bool same = true;
            for (size_t c = 0; c < 3; ++c)
                same = same && std::abs(int(ours[i + c]) - int(bare[i + c])) <= 5;
            differing += same ? 0 : 1;
            lit += (ours[i] | ours[i + 1] | ours[i + 2]) != 0 ? 1 : 0;
        }
        // The continents cover a good part of the picture, alike but for
        // at most one pixel in a thousand.
        return lit > ours.size() / 4 / 20 && differing * 1000 < ours.size() / 4;
    }

private:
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
    static ExtrudedCountriesScene scene;
    RunDrawComparison(state, scene, "blocks' draw", "bare glDrawArrays");
}

} // namespace

// llvmpipe draws on threads of its own: frames are timed by the clock.
BENCHMARK(ExtrudedCountriesDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->UseRealTime();
BENCHMARK(FlatPolygonBlockBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(GluCountries)->Unit(benchmark::kMillisecond);
