#include <gtest/gtest.h>

#include <GL/glew.h>

#include "core/CBoundingBox.h"
#include "support/OffscreenTarget.h"

namespace {

constexpr int kSize = 32;
// Pixel centres of columns/rows 8 and 23 in normalised device coordinates,
// so that wireframe edges land on whole pixels.
constexpr float kEdge = 0.46875f;

uint8_t Red(uint32_t rgba) {
    return uint8_t(rgba >> 24);
}
uint8_t Green(uint32_t rgba) {
    return uint8_t(rgba >> 16);
}

class CBoundingBoxDraw : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        m_box.Combine(kmt::Vector3D(-kEdge, -kEdge, -0.5));
        m_box.Combine(kmt::Vector3D(kEdge, kEdge, 0.5));
    }

    test::OffscreenTarget m_target{kSize, kSize};
    CBoundingBox m_box;
};

} // namespace

TEST_F(CBoundingBoxDraw, FilledOpaqueCoversTheBoxWithoutBlending) {
    m_box.Draw(1, 0, 0, 1, true);
    glFinish();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(m_target.PixelRGBA(16, 16), 0xFF0000FFu);
    EXPECT_EQ(m_target.PixelRGBA(12, 20), 0xFF0000FFu);
    EXPECT_EQ(m_target.PixelRGBA(2, 2), 0x000000FFu); // outside the box
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CBoundingBoxDraw, FilledTranslucentTurnsBlendingOn) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    m_box.Draw(1, 0, 0, 0.5f, true);
    glFinish();
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // Seen along z, the centre pixel gets the face at maximum z from the
    // first fan and the one at minimum z from the second: two half layers.
    EXPECT_NEAR(Red(m_target.PixelRGBA(16, 16)), 191, 2);
    EXPECT_EQ(Green(m_target.PixelRGBA(16, 16)), 0);
}

TEST_F(CBoundingBoxDraw, WireframeDrawsOnlyTheEdges) {
    glEnable(GL_BLEND);
    m_box.Draw(0, 1, 0, 0.2f, false);
    glFinish();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(Green(m_target.PixelRGBA(8, 16)), 255);   // left edge
    EXPECT_EQ(Green(m_target.PixelRGBA(23, 16)), 255);  // right edge
    EXPECT_EQ(Green(m_target.PixelRGBA(16, 8)), 255);   // bottom edge
    EXPECT_EQ(m_target.PixelRGBA(16, 16), 0x000000FFu); // hollow inside
    EXPECT_EQ(m_target.PixelRGBA(2, 2), 0x000000FFu);
}
