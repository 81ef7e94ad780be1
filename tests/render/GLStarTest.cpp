/*
 * Checks the star field of GLStar, first its data and then its drawing. starInit makes a given
 * number of stars on a sphere, starDraw draws them under the current matrices, and starRelease
 * empties the list. Vertices come from a GL buffer or, when buffer support is disabled, from
 * client memory. The drawing test runs both ways and counts lit pixels.
 */
#include "render/GLStar.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>

#include "support/OffscreenTarget.h"

namespace {

// Looking at red is enough because the stars are grey. The target must have been cleared to black.
int LitPixels(const test::OffscreenTarget &target) {
    int lit = 0;
    const std::vector<uint8_t> pixels = target.ReadRGBA();
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit += pixels[i] > 0;
    return lit;
}

// One test disables buffer support, which is a static setting, so it is reset for the tests that
// follow.
class GLStarTest : public ::testing::Test {
protected:
    void TearDown() override { GLStar::ResetBufferSupport(); }
    test::OffscreenTarget m_target{64, 64};
};

TEST_F(GLStarTest, StarsLieOnTheSphereInGrey) {
    ASSERT_TRUE(m_target.IsValid());
    GLStar stars;
    stars.starInit(2000.0f, 10000);
    ASSERT_EQ(stars.GetCount(), 10000);
    const std::vector<float> &s = stars.GetStars();
    // A star takes six floats: three for the position, then three for the colour.
    for (size_t i = 0; i < s.size(); i += 6) {
        const double r = std::sqrt(double(s[i]) * s[i] + double(s[i + 1]) * s[i + 1] +
                                   double(s[i + 2]) * s[i + 2]);
        ASSERT_NEAR(r, 2000.0, 1e-3) << i / 6;
        ASSERT_EQ(s[i + 3], s[i + 4]);
        ASSERT_EQ(s[i + 3], s[i + 5]);
        ASSERT_GE(s[i + 3], 0.2f);
        ASSERT_LE(s[i + 3], 1.0f);
    }
    stars.starRelease();
    EXPECT_EQ(stars.GetCount(), 0);
}

// From a buffer or from client memory the same stars reach the screen.
TEST_F(GLStarTest, DrawsFromABufferOrFromClientMemory) {
    ASSERT_TRUE(m_target.IsValid());
    int litCounts[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        // Must come before starInit, which decides where the vertices are kept.
        if (pass == 1)
            GLStar::DisableBufferSupport();
        GLStar stars;
        stars.starInit(2000.0f, 10000);
        EXPECT_EQ(stars.UsesBuffer(), pass == 0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The volume just holds the sphere of radius 2000 across the screen, and the extra 100 in
        // depth keeps its nearest and farthest stars from being clipped.
        glOrtho(-2000, 2000, -2000, 2000, -2100, 2100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        stars.starDraw();
        litCounts[pass] = LitPixels(m_target);
        stars.starRelease();
    }
    // Many of the 10000 stars share a pixel among the 4096, so the test asks for a minimum and not
    // an exact count.
    EXPECT_GT(litCounts[0], 500);
    EXPECT_GT(litCounts[1], 500);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
