// A block of 10,000 baked cylinders (12 segments): drawn at 1024 x 768 on
// llvmpipe against the bare glDrawArrays and glDrawElements calls of the
// same arrays, and built from its record against a bare loop writing the
// same triangles into a float array.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include <cmath>
#include <memory>
#include <vector>

#include "DrawComparison.h"
#include "FeatureLayer/CFeatureBlockRenderablePrimitive.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "render/CDefaultEffect.h"
#include "render/Effect.h"
#include "scene/CMemoryStream.h"
#include "support/NadirView.h"
#include "support/OffscreenTarget.h"

namespace {

// The grid is walked by one index: column i % kSide, row i / kSide. Cylinder 250 is thus column 50
// of row 2, at longitude 10.050 and latitude 50.002.
constexpr int kSide = 100; // 100 x 100 cylinders
// Segments, radius and height feed the bare loop alone. The block reads the same values from the
// style texts in CylinderLayer, so change both places together or the two builds no longer make
// the same triangles.
constexpr int kSegments = 12;
constexpr double kRadius = 20.0;
constexpr double kHeight = 50.0;
constexpr double kSpacing = 0.001; // degrees
constexpr double kPi = 3.14159265358979323846;
constexpr int kWidth = 1024;
constexpr int kHeightPixels = 768;

StyleValuePtr Constant(const wchar_t *text) {
    return StyleValuePtr(new CStyleValue(platform::_variant_t(text)));
}

// The stream is local, so its bytes are copied out before it goes. Finish runs ahead of the copy,
// and Tell then gives the number of bytes to take.
std::vector<uint8_t> CylinderRecord() {
    CMemoryStream stream;
    FeatureBlockRecordWriter writer(stream);
    for (int i = 0; i < kSide * kSide; ++i) {
        writer.BeginFeature(uint32_t(i + 1));
        writer.WriteGeometry({}, {{10.0 + (i % kSide) * kSpacing, 50.0 + (i / kSide) * kSpacing, 0.0}});
    }
    writer.Finish();
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
}

// Keeps the record, the feature info and the layer together, since Build hands Create raw pointers
// to the layer and the record bytes. Both users keep this object alive longer than the blocks they
// build from it.
class CylinderLayer {
public:
    CylinderLayer() : m_record(CylinderRecord()) {
        CFeatureBlockRenderablePrimitive::RegisterKinds();
        m_info.geographic = 1;
        m_layer.SetFeatureInfo(&m_info);
        auto style = std::make_unique<CFeatureStyleCylinder>();
        style->m_eAltitudeMode = AltitudeAbsolute;
        style->m_pRadius = Constant(L"20");
        style->m_pHeight = Constant(L"50");
        style->m_pNumberOfSegments = Constant(L"12");
        // The texts put alpha first and red last: ff0000ff is opaque red and ff00ffff opaque
        // yellow, the same colours DrawBare sets with glColor4ub.
        style->m_pFillColor = Constant(L"ff0000ff");
        style->m_pLineColor = Constant(L"ff00ffff");
        m_layer.SetLayerStyle(std::move(style));
    }
    // Gives null when Create returns nothing or a block of another class, so callers test the
    // result before using it.
    std::unique_ptr<CFeatureBlockRenderablePrimitive> Build() {
        return std::unique_ptr<CFeatureBlockRenderablePrimitive>(
            dynamic_cast<CFeatureBlockRenderablePrimitive *>(CFeatureBlock::Create(
                nullptr, 1, &m_layer, m_record.data(), int32_t(m_record.size()))));
    }

private:
    std::vector<uint8_t> m_record;
    FEATUREINFO m_info;
    CFeatureLayer m_layer;
};

// The scene of the draw figures: the block seen straight down from 12 km
// the whole grid in view.
class CylinderScene {
public:
    // An invalid target or a failed build ends the constructor early with m_block still null,
    // which is what IsValid reports.
    CylinderScene() : m_target(kWidth, kHeightPixels) {
        if (!m_target.IsValid())
            return;
        m_block = m_cylinders.Build();
        if (!m_block)
            return;
        // The centre, normalised, is the outward direction at the block. Moving 12,000 along it
        // from the centre puts the eye straight above.
        m_eye = m_block->GetCenter();
        m_eye.Normalize();
        m_eye = m_block->GetCenter() + m_eye * 12000.0;
        m_view.LookDownFrom(m_eye);
        // The frame state and the current effect are given addresses of members here. Scene()
        // keeps this object in a function static, so they stay valid across benchmark runs; a
        // scene on the stack would leave them dangling.
        CurrentFrame().currentView = &m_view;
        CurrentFrame().cullingView = &m_view;
        PublishEyePosition(m_eye);
        Effect::SetCurrent(&m_effect);
        // Beyond the block's radius: one batch, as the layer's cull would leave it.
        m_block->SetSortDistance(12000.0f);
        // The bare peer draws the very arrays the block holds.
        const CVertexBuffer &vertices = m_block->GetVertexBuffer();
        const CVertexBuffer &lines = m_block->GetIndexBuffer();
        m_vertices.assign(vertices.GetPointer(), vertices.GetPointer() + vertices.GetCount());
        m_lines.assign(lines.GetUnsignedPointer(), lines.GetUnsignedPointer() + lines.GetUnsignedCount());
    }
    bool IsValid() const { return m_block != nullptr; }

    void BeginFrame() { BeginFrameLookingDown(m_eye, kWidth, kHeightPixels, 100.0, 20000.0); }
    void DrawOurs() { m_block->Draw(); }
    // The calls the block's batch path makes, without the block around them.
    void DrawBare() {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        // Saves the enables, colour, line and polygon state for glPopAttrib. Client state is not
        // part of this stack, which is why the vertex array is switched off by hand further down.
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_POLYGON_BIT);
        MultBlockMatrix(*m_block, m_eye);
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Pushes the filled triangles slightly back in depth, so the lines lying on the same
        // surfaces are not lost to depth fighting.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 1.0f);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, m_vertices.data());
        glColor4ub(255, 0, 0, 255);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_vertices.size() / 3));
        // Culling acts on polygons and not on lines, so it does not alter the draw below.
        // glPopAttrib undoes it before the next frame draws triangles.
        glEnable(GL_CULL_FACE);
        glColor4ub(255, 255, 0, 255);
        glDrawElements(GL_LINES, GLsizei(m_lines.size()), GL_UNSIGNED_INT, m_lines.data());
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPopAttrib();
        glPopMatrix();
    }
    std::vector<uint8_t> ReadRGBA() { return m_target.ReadRGBA(); }
    bool PaintSameImage() { return PaintSamePicture(*this); }

private:
    // Members are destroyed in reverse order: the block goes before the layer it was built from,
    // and both go before the target.
    test::OffscreenTarget m_target;
    CylinderLayer m_cylinders;
    std::unique_ptr<CFeatureBlockRenderablePrimitive> m_block;
    test::NadirView m_view;
    CDefaultEffect m_effect;
    kmt::Vector3D m_eye;
    std::vector<float> m_vertices;
    std::vector<uint32_t> m_lines;
};

// Built on the first call and then shared, so both arguments of the draw benchmark work on the
// same block and the same copied arrays.
CylinderScene &Scene() {
    static CylinderScene scene;
    return scene;
}

// Arg 0: the block's draw; 1: bare glDrawArrays and glDrawElements.
void BM_CylinderBlockDraw(benchmark::State &state) {
    RunDrawComparison(state, Scene(), "block draw", "bare glDrawArrays + glDrawElements");
}
// llvmpipe draws on threads of its own: frames are timed by the clock.
BENCHMARK(BM_CylinderBlockDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->UseRealTime();

void BM_CylinderBlockBuild(benchmark::State &state) {
    CylinderLayer layer;
    size_t floats = 0;
    for (auto _ : state) {
        // The block is destroyed at the end of each pass, so the time covers freeing it as well as
        // building it.
        auto block = layer.Build();
        if (!block || block->GetFeatureRecords().size() != size_t(kSide * kSide)) {
            state.SkipWithError("block not built");
            return;
        }
        floats = size_t(block->GetVertexBuffer().GetCount());
        benchmark::DoNotOptimize(block->GetVertexBuffer().GetPointer());
    }
    state.counters["floats"] = double(floats);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_CylinderBlockBuild)->Unit(benchmark::kMillisecond);

// The peer: the same triangles (top and bottom fans, two per side) of every
// cylinder, placed on the sphere and turned into one frame, as floats.
void BM_CylinderBareLoop(benchmark::State &state) {
    // A point near the middle of the grid, given as altitude, latitude and longitude in radians
    // and converted in place.
    const kmt::Vector3D origin = [] {
        kmt::Vector3D p(0.0, 50.05 * kPi / 180.0, 10.05 * kPi / 180.0);
        GeodeticToWorld(p);
        return p;
    }();
    kmt::Vector3D up = origin;
    up.Normalize();
    // The polar axis crossed with up points east. It would have no length at a pole, but the grid
    // lies at 50 degrees. North needs no normalising, being the product of two perpendicular unit
    // vectors.
    kmt::Vector3D east = kmt::Vector3D(0, 0, 1) ^ up;
    east.Normalize();
    const kmt::Vector3D north = up ^ east;
    std::vector<float> out;
    for (auto _ : state) {
        out.clear();
        // Per cylinder: 10 bottom, 10 top and 24 side triangles, 44 in all, so 132 vertices of 3
        // floats. The whole grid takes 3,960,000 floats. clear keeps the capacity, so only the
        // first pass allocates.
        out.reserve(size_t(kSide * kSide) * 132 * 3);
        for (int i = 0; i < kSide * kSide; ++i) {
            kmt::Vector3D base(0.0, (50.0 + (i / kSide) * kSpacing) * kPi / 180.0,
                               (10.0 + (i % kSide) * kSpacing) * kPi / 180.0);
            GeodeticToWorld(base);
            kmt::Vector3D z = base;
            z.Normalize();
            kmt::Vector3D x = kmt::Vector3D(0, 0, 1) ^ z;
            x.Normalize();
            const kmt::Vector3D y = z ^ x;
            kmt::Vector3D ring[2][kSegments];
            for (int k = 0; k < kSegments; ++k) {
                const double a = 2.0 * kPi * k / kSegments;
                const kmt::Vector3D p = base + x * (kRadius * std::cos(a)) + y * (kRadius * std::sin(a));
                ring[0][k] = p;
                ring[1][k] = p + z * kHeight;
            }
            const auto put = [&](const kmt::Vector3D &w) {
                // The origin is subtracted before narrowing: at the Earth's radius in metres a
                // float moves in steps of half a metre.
                const kmt::Vector3D d = w - origin;
                out.insert(out.end(), {float(d.Dot(east)), float(d.Dot(north)), float(d.Dot(up))});
            };
            // The bottom fan runs in reverse order to the top one, so that both caps face
            // outwards.
            for (int k = 1; k + 1 < kSegments; ++k) {
                put(ring[0][0]), put(ring[0][k + 1]), put(ring[0][k]);
                put(ring[1][0]), put(ring[1][k]), put(ring[1][k + 1]);
            }
            for (int k = 0; k < kSegments; ++k) {
                // Wraps the last segment back to the first: k = 11 gives n = 0, which closes the
                // side.
                const int n = (k + 1) % kSegments;
                put(ring[0][k]), put(ring[0][n]), put(ring[1][k]);
                put(ring[1][k]), put(ring[0][n]), put(ring[1][n]);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["floats"] = double(out.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_CylinderBareLoop)->Unit(benchmark::kMillisecond);

} // namespace
