// One frame of 2,000 feature icons of one image-label block drawn at
// 1024 × 768 on llvmpipe: the per-icon view and distance culling, the sort
// far to near and the textured quads, measured to glFinish. The camera sees
// every icon (from 20 km above a 10 km square of them), so nothing is
// culled away and the figure is the cost of drawing them all.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include "FeatureLayer/CFeatureBlockImageLabel.h"
#include "FeatureLayer/ImageLabelFixture.h"
#include "core/FrameValues.h"
#include "render/CTextureManager.h"
#include "support/OffscreenTarget.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kSide = 40; // 40 × 50 icons
constexpr int kRows = 50;

void DrawIcons(benchmark::State &state) {
    test::OffscreenTarget target(kWidth, kHeight);
    if (!target.IsValid() || !platform::gl::InitGlewForCurrentContext()) {
        state.SkipWithError("no GL");
        return;
    }
    CTextureManager &textures = CTextureManager::Instance();
    textures.InitStagingPool();
    test::TempFolder folder;
    const auto picture = folder / "pin.png";
    test::WriteFileBytes(picture, test::EncodePNG(32, 32, 4));
    test::ImageLabelLayer layer;
    layer.SetPicture(picture.wstring());
    layer.Style().m_eAltitudeMode = AltitudeAbsolute;
    layer.Style().m_pScale = test::ConstantValue(L"4");
    std::vector<test::ImageLabelLayer::Feature> features;
    for (int i = 0; i < kSide * kRows; ++i)
        features.push_back(
            {uint32_t(i), {{10.0 + 0.003 * (i % kSide), 50.0 + 0.002 * (i / kSide), 0.0}}});
    CFeatureBlockImageLabel *block = layer.Build(features);
    if (!block || block->GetIcons().size() != size_t(kSide * kRows)) {
        state.SkipWithError("no block");
        return;
    }
    for (const IconEntry &entry : block->GetIcons())
        entry.icon->texture.Update(true, false);
    textures.Update();

    test::IconTestView view;
    const kmt::Vector3D eye = test::WorldAt(10.06, 50.05, 20000.0);
    view.LookDownFrom(eye);
    FrameContext &frame = CurrentFrame();
    frame.currentView = &view;
    PublishEyePosition(eye);
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5 * kWidth / kHeight, 0.5 * kWidth / kHeight, -0.5, 0.5, 1.0, 1e6);
    glGetDoublev(GL_PROJECTION_MATRIX, frame.viewProjection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view.ViewMatrix());
    glDisable(GL_DEPTH_TEST);
    block->Draw(); // the first frame builds the quads
    const uint32_t background = target.PixelRGBA(0, 0);
    glFinish();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        block->Draw();
        glFinish();
    }
    // A frame that drew nothing would look fast: the icons must show.
    if (target.CountPixelsOtherThan(background) < kSide * kRows)
        state.SkipWithError("the icons were not drawn");
    state.counters["icons"] = double(block->GetIcons().size());
    frame.currentView = nullptr;
    textures.Clear();
}

} // namespace

BENCHMARK(DrawIcons)->Unit(benchmark::kMillisecond)->UseRealTime();
