// Shape blocks drawn on llvmpipe and read back.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include "FeatureLayer/ShapeBlockFixture.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "render/CDefaultEffect.h"
#include "render/Effect.h"
#include "support/NadirView.h"
#include "support/OffscreenTarget.h"

namespace {

using test::Constant;

constexpr int kSize = 64;
constexpr uint32_t kBlack = 0x000000FFu;
// PixelRGBA packs R in the top byte, A in the lowest.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kBlue = 0x0000FFFFu;
constexpr uint32_t kYellow = 0xFFFF00FFu;
constexpr uint32_t kGreen = 0x00FF00FFu;

// Counts exact matches only; a pixel blended or shaded even slightly differently is left out.
int CountPixels(const test::OffscreenTarget &target, uint32_t colour) {
    int count = 0;
    for (int y = 0; y < target.Height(); ++y)
        for (int x = 0; x < target.Width(); ++x)
            count += target.PixelRGBA(x, y) == colour ? 1 : 0;
    return count;
}

// Cylinders 100 m wide and 10 m high at (0, 0), seen straight down from
// 1 km: 400 m across the target.
class ShapeDrawingTest : public test::ShapeBlockFixture {
protected:
    void SetUp() override {
        ShapeBlockFixture::SetUp();
        ASSERT_TRUE(m_target.IsValid());
        // Longitude 0 and latitude 0 lie on the x axis, so adding 1000 m to the earth's radius
        // puts the eye straight above the shape.
        m_eye = kmt::Vector3D(CCoordSystem::kEarthRadius + 1000.0, 0.0, 0.0);
        m_view.LookDownFrom(m_eye);
        CurrentFrame().currentView = &m_view;
        CurrentFrame().cullingView = &m_view;
        PublishEyePosition(m_eye);
        Effect::SetCurrent(&m_effect);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // 400 m over 64 pixels makes 6.25 m a pixel, which puts pixel (1, 1) about 190 m from the
        // centre on both axes. The ground, 1000 m away, falls inside the depth range of 1 to 2000
        // m.
        glOrtho(-200, 200, -200, 200, 1, 2000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Relative to the render origin, the eye: down the x axis, north up.
        gluLookAt(0, 0, 0, -1, 0, 0, 0, 0, 1);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
    }
    void TearDown() override {
        // The shared pointers lead to members of this fixture, so they are cleared while those
        // members still exist.
        Effect::SetCurrent(nullptr);
        CurrentFrame().currentView = nullptr;
        CurrentFrame().cullingView = nullptr;
        ShapeBlockFixture::TearDown();
    }
    std::unique_ptr<test::ShapeBlockProbe> Cylinders() {
        auto &style = UseStyle<CFeatureStyleCylinder>();
        style.m_pRadius = Constant(L"100");
        style.m_pHeight = Constant(L"10");
        style.m_pFillColor = Constant(L"ffff0000");
        // A failed build is passed on as null, so that the ASSERT_TRUE in the test reports it. The
        // sort distance equals the eye's height above the ground.
        auto block = Build({{1, 0.0, 0.0}});
        if (block)
            block->SetSortDistance(1000.0f);
        return block;
    }

    test::OffscreenTarget m_target{kSize, kSize};
    test::NadirView m_view;
    CDefaultEffect m_effect;
    kmt::Vector3D m_eye;
};

TEST_F(ShapeDrawingTest, ACylinderShowsItsFillColour) {
    const auto block = Cylinders();
    ASSERT_TRUE(block);
    block->Draw();
    EXPECT_EQ(m_target.PixelRGBA(kSize / 2, kSize / 2), kBlue);
    EXPECT_EQ(m_target.PixelRGBA(1, 1), kBlack);
    // Its green outline along the rim.
    EXPECT_GT(CountPixels(m_target, kGreen), 0);
    // Red is the focus fill, so none of it may appear while the feature is not focused.
    EXPECT_EQ(CountPixels(m_target, kRed), 0);
}

TEST_F(ShapeDrawingTest, AFocusedCylinderIsRedWithAYellowOutline) {
    const auto block = Cylinders();
    ASSERT_TRUE(block);
    // Focus goes straight into the block's own set after building, and the next Draw must pick it
    // up.
    block->m_focusSet.Add(1);
    block->Draw();
    EXPECT_EQ(m_target.PixelRGBA(kSize / 2, kSize / 2), kRed);
    EXPECT_GT(CountPixels(m_target, kYellow), 0);
    // The focus colour replaces the fill entirely; no pixel keeps the style's blue.
    EXPECT_EQ(CountPixels(m_target, kBlue), 0);
    EXPECT_EQ(m_target.PixelRGBA(1, 1), kBlack);
}

TEST_F(ShapeDrawingTest, NothingIsDrawnOutsideTheDistanceWindowOrOnceReleased) {
    const auto block = Cylinders();
    ASSERT_TRUE(block);
    // Only the distance given to the block changes; the view still looks at the cylinder from 1
    // km. Nothing drawn therefore means the block rejected the distance of 20,000 km.
    block->SetSortDistance(2e7f);
    block->Draw();
    EXPECT_EQ(m_target.CountPixelsOtherThan(kBlack), 0);
    // The distance is put back first, so that the second empty picture can only come from
    // releasing the layer. No clear is needed in between, as the target is still black.
    block->SetSortDistance(1000.0f);
    m_layer.Release();
    block->Draw();
    EXPECT_EQ(m_target.CountPixelsOtherThan(kBlack), 0);
}

} // namespace
