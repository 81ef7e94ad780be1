// A line the host makes through the factory, drawn on llvmpipe and read
// back: it shows its own colour, as a ribbon as wide as it is given.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include "TopDownView.h"
#include "primitives/CPolyline.h"
#include "scene/ObjectManager.h"
#include "scene/SceneTestWindow.h"
#include "support/OffscreenTarget.h"

namespace {

constexpr int kSize = 64;
constexpr uint32_t kBackground = 0x000000FFu;

// Looks straight down at longitude 0, latitude 0 from 1 km up, 400 m across.
class FactoryLineDrawing : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_TRUE(m_target.IsValid());
        test::LoadTopDownView(1000, 400, true);
    }

    // The cull pass's rebuild, then the frame's draw.
    static void RebuildAndDraw(CPolyline &line) {
        ScopedLock lock(line);
        line.ComputeRSMatrix();
        line.UpdateRenderData();
        line.UpdateRenderLineData();
        line.Draw();
        glFinish();
    }

    test::OffscreenTarget m_target{kSize, kSize};
};

TEST_F(FactoryLineDrawing, AWideLineShowsItsColourAcrossItsWidth) {
    // 110 m east to west through the centre, 30 m wide (about 5 pixels).
    constexpr unsigned long kOrange = 0x0080FF; // 0xBBGGRR
    CPolyline *line = ObjectManager::CreatePolyline(
        Window(), {{-0.0005, 0.0, 0.0}, {0.0005, 0.0, 0.0}}, kOrange, HeightAbsolute,
        "__ROOT__", L"path");
    ASSERT_NE(line, nullptr);
    line->SetLineWidth(30.0);
    EXPECT_EQ(line->GetFgColor(), kOrange);

    RebuildAndDraw(*line);
    EXPECT_EQ(m_target.PixelRGBA(kSize / 2, kSize / 2), 0xFF8000FFu);
    EXPECT_EQ(m_target.PixelRGBA(kSize / 2, kSize / 2 + 1), 0xFF8000FFu);
    // Away from the line: nothing.
    EXPECT_EQ(m_target.PixelRGBA(kSize / 2, 4), kBackground);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
