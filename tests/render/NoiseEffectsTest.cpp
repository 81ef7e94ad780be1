/*
 * Renders the cloud and flame effects into textures and checks single pixels, along with the
 * handling of parameters and the flame's colour ramp. The noise texture is constant, so the result
 * at a pixel does not depend on where the moving coordinates sample it and can be worked out by
 * hand. An effect goes through Init(), SetNoiseTexture(), Update() with a time in milliseconds,
 * and Render(), after which its output texture is read back.
 */
#include "render/CloudEffect.h"
#include "render/FlameEffect.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <vector>

#include "support/OffscreenTarget.h"

namespace {

// A 4 x 4 x 4 noise texture of one value.
GLuint ConstantNoise(uint8_t value) {
    // Three sides of 4 texels and 4 channels give 256 bytes, so each channel samples as value /
    // 255.
    std::vector<uint8_t> texels(4 * 4 * 4 * 4, value);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return texture;
}

std::vector<uint8_t> ReadOutput(uint32_t texture) {
    // glGetTexImage writes the whole of level 0 without knowing the buffer's length, so the output
    // must be 256 × 256 RGBA to fit.
    std::vector<uint8_t> pixels(256 * 256 * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

class NoiseEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        GLSLProgram::resetSupport();
    }
    test::OffscreenTarget m_target{256, 256};
};

// Cloud weight w = clamp(3.6 n - 1.3): white where the noise is low,
// transparent where it is high, half-way between.
TEST_F(NoiseEffectsTest, CloudCoverFollowsTheNoise) {
    // Noise 0 gives w = -1.3, clamped to 0, and so 255; noise 255 gives 2.3, clamped to 1, and so
    // 0. Noise 128 gives 3.6 * 128 / 255 - 1.3 = 0.507, which leaves 0.493 * 255, cut to 125.
    struct Case {
        uint8_t noise;
        int expected; // every channel
    } cases[] = {{0, 255}, {255, 0}, {128, int(255 * (1.0 - (3.6 * 128 / 255 - 1.3)))}};
    for (const Case &c : cases) {
        CloudEffect cloud;
        ASSERT_TRUE(cloud.Init());
        ASSERT_TRUE(cloud.HasProgram());
        const GLuint noise = ConstantNoise(c.noise);
        cloud.SetNoiseTexture(noise);
        cloud.Update(5000);
        EXPECT_FLOAT_EQ(cloud.GetTime(), 5.0f);
        cloud.Render();
        const std::vector<uint8_t> pixels = ReadOutput(cloud.GetOutputTexture());
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(pixels[(128 * 256 + 128) * 4 + channel], c.expected, 2)
                << int(c.noise) << " channel " << channel;
        cloud.Release();
        glDeleteTextures(1, &noise);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(NoiseEffectsTest, OutOfRangeParametersFallBackOrStay) {
    CloudEffect cloud;
    // Each value is judged alone: 2.0 and 9.0 are replaced by their defaults, while 0.05 and -1.0
    // are taken.
    cloud.SetParameters(2.0f, 0.5f, 0.05f, 9.0f, -1.0f);
    EXPECT_FLOAT_EQ(cloud.GetCloudSpeed(), 0.052f) << "out of range: default";
    EXPECT_FLOAT_EQ(cloud.GetNoiseSpeed(), 0.05f);
    EXPECT_FLOAT_EQ(cloud.GetNoiseScale(), 3.6f);
    EXPECT_FLOAT_EQ(cloud.GetNoiseBias(), -1.0f);
    cloud.SetBiasSlider(0.25f);
    EXPECT_FLOAT_EQ(cloud.GetNoiseBias(), -1.5f);
    EXPECT_FLOAT_EQ(cloud.GetBiasSlider(), 0.25f);

    FlameEffect flame;
    FlameEffect::Parameters p;
    p.sideFade = 40.0f; // out of range: kept
    p.burnSpeed = 0.2f;
    // Unlike the cloud's, a flame value out of range leaves the one already set: 40.0 is dropped
    // and 18.6 stays.
    flame.SetParameters(1.0f, p);
    EXPECT_FLOAT_EQ(flame.GetParameters().sideFade, 18.6f);
    EXPECT_FLOAT_EQ(flame.GetParameters().burnSpeed, 0.2f);
    flame.SetSideFadeSlider(0.5f);
    EXPECT_FLOAT_EQ(flame.GetParameters().sideFade, 15.0f);
}

TEST_F(NoiseEffectsTest, FlameRampRunsFromDarkRedToWhite) {
    uint8_t ramp[256 * 4];
    FlameEffect::BuildRamp(ramp);
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[3], 0) << "cold end transparent";
    EXPECT_EQ(ramp[255 * 4 + 0], 255);
    EXPECT_EQ(ramp[255 * 4 + 1], 255);
    EXPECT_EQ(ramp[255 * 4 + 2], 255);
    EXPECT_EQ(ramp[255 * 4 + 3], 255);
    // x = 64 / 255: red full, green rising, no blue.
    EXPECT_EQ(ramp[64 * 4 + 0], 255);
    // (64 / 255 - 0.157) / 0.572 is 0.164, times 255 is 41.9, and the cast cuts it to 41.
    EXPECT_EQ(ramp[64 * 4 + 1], uint8_t(255.0f * ((64.0f / 255.0f - 0.157f) / 0.572f)));
    EXPECT_EQ(ramp[64 * 4 + 2], 0);
}

TEST_F(NoiseEffectsTest, FlameBurnsHotterInTheMiddle) {
    FlameEffect flame;
    ASSERT_TRUE(flame.Init());
    const GLuint noise = ConstantNoise(128);
    flame.SetNoiseTexture(noise);
    // The first update only sets the starting point, so 3000 - 1000 ms gives 2.0 s; the cloud's
    // time has no such offset.
    flame.Update(1000);
    flame.Update(3000);
    EXPECT_FLOAT_EQ(flame.GetTime(), 2.0f) << "time from the first update";
    flame.Render();
    const std::vector<uint8_t> pixels = ReadOutput(flame.GetOutputTexture());
    // Red is already full at ramp entry 64, where green is only 41, so green is the channel that
    // tells white from red. Row 0 is the bottom of the image.
    auto green = [&](int x, int y) { return int(pixels[(y * 256 + x) * 4 + 1]); };
    // The flame's coordinates run from t = 1 at the bottom to -1 at the top:
    // hot (white) at the top centre, cooler (red) at the sides, cold at the
    // bottom.
    EXPECT_EQ(green(128, 245), 255);
    EXPECT_LT(green(5, 245), 100);
    EXPECT_EQ(pixels[(10 * 256 + 128) * 4 + 3], 0) << "the cold bottom is transparent";
    flame.Release();
    glDeleteTextures(1, &noise);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
