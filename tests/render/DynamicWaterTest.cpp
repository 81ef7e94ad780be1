/*
 * Exercises DynamicWater on an offscreen target, from the wave animation to the finished surface.
 * Update advances the waves by the time since the previous call, RenderBumpMap turns them into a
 * slope texture, and BeginReflection and EndReflection capture a mirrored scene in another.
 * Between BeginWater and EndWater the surface shader combines both textures with the water colour.
 * The tests call Init first and Release last. Whether Init succeeds depends on the shader support
 * state of GLSLProgram, which is shared by the whole process.
 */
#include "render/DynamicWater.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>

#include "support/OffscreenTarget.h"

namespace {

// Shader support is reset before and after each test, because one test disables it and the static
// setting would otherwise carry over to whichever test runs next.
class DynamicWaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        GLSLProgram::resetSupport();
    }
    void TearDown() override { GLSLProgram::resetSupport(); }
    test::OffscreenTarget m_target{300, 300};
};

TEST_F(DynamicWaterTest, WavesTileTheMapAndFadeOneAtATime) {
    DynamicWater water;
    ASSERT_TRUE(water.Init());
    EXPECT_TRUE(water.GetWaves().HasProgram());
    const WaterWaves &waves = water.GetWaves();
    // Copies, not references: Update changes the waves in place, and the old phases and speeds are
    // needed afterwards to work out the new ones.
    WaterWaves::Wave before[WaterWaves::kWaveCount];
    for (int i = 0; i < WaterWaves::kWaveCount; ++i) {
        const WaterWaves::Wave &w = waves.GetWave(i);
        before[i] = w;
        // kx and ky must be whole numbers so that a whole number of periods fits across the map
        // and its edges meet when it is repeated. They may not both be zero, as such a wave would
        // have no direction.
        EXPECT_EQ(w.kx, std::round(w.kx));
        EXPECT_EQ(w.ky, std::round(w.ky));
        EXPECT_FALSE(w.kx == 0 && w.ky == 0) << i;
        EXPECT_NEAR(std::hypot(w.directionX, w.directionY), 1.0, 1e-6);
        EXPECT_FLOAT_EQ(w.weight, 1.0f);
        EXPECT_GE(w.phase, 0.0f);
        EXPECT_LE(w.phase, 1.0f);
    }
    EXPECT_FALSE(water.Update(5000)) << "the first update only records the time";
    EXPECT_TRUE(water.Update(6000));
    // One second at a fade rate of 0.2 takes the weight from 1.0 to 0.8. The other waves keep
    // their full weight, since they fade in turn.
    EXPECT_NEAR(waves.GetWave(0).weight, 0.8, 1e-6) << "the fading wave";
    for (int i = 0; i < WaterWaves::kWaveCount; ++i) {
        // A second lowers the phase by the wave's speed, then whole turns are dropped. Truncation
        // keeps the sign: a phase of 0.3 with speed 0.5 gives -0.2, not 0.8.
        double expected = before[i].phase - before[i].speed;
        expected -= std::trunc(expected);
        EXPECT_NEAR(waves.GetWave(i).phase, expected, 1e-5) << i;
        if (i > 0) {
            EXPECT_FLOAT_EQ(waves.GetWave(i).weight, 1.0f) << i;
        }
    }
    EXPECT_FALSE(water.Update(6000)) << "time standing still moves nothing";
    EXPECT_FALSE(water.Update(5500)) << "nor a clock that went back";
    water.Release();
}

TEST_F(DynamicWaterTest, FadedWaveIsReplacedAndTheTurnPasses) {
    DynamicWater water;
    ASSERT_TRUE(water.Init());
    const WaterWaves &waves = water.GetWaves();
    uint32_t now = 1000;
    water.Update(now);
    // Five seconds bring wave 0 to weight 0 exactly (kept), a sixth below it.
    for (int s = 0; s < 5; ++s)
        water.Update(now += 1000);
    EXPECT_NEAR(waves.GetWave(0).weight, 0.0, 1e-5);
    // This step would take the weight to -0.2. The wave is replaced at that point, starts again
    // from weight 0, and the fade rate turns positive.
    water.Update(now += 1000);
    EXPECT_FLOAT_EQ(waves.GetWave(0).weight, 0.0f) << "regenerated";
    EXPECT_FLOAT_EQ(waves.GetFadeRate(), 0.2f);
    // At 0.2 a second, five steps bring the new wave back to about 1. After the sixth its weight
    // is held at 1 and the turn is with wave 1.
    for (int s = 0; s < 6; ++s)
        water.Update(now += 1000);
    EXPECT_FLOAT_EQ(waves.GetWave(0).weight, 1.0f);
    EXPECT_EQ(waves.GetFadeIndex(), 1);
    water.Release();
}

TEST_F(DynamicWaterTest, BumpMapHoldsSlopesAroundOneHalf) {
    DynamicWater water;
    ASSERT_TRUE(water.Init());
    water.RenderBumpMap();
    // 256 × 256 texels of four bytes, the size of the bump map. glGetTexImage writes the whole
    // level, so a smaller buffer would be overrun.
    std::vector<uint8_t> pixels(256 * 256 * 4);
    glBindTexture(GL_TEXTURE_2D, water.GetBumpTexture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    double sumRed = 0;
    int distinct = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        sumRed += pixels[i];
        distinct += pixels[i] != pixels[0];
        ASSERT_EQ(pixels[i + 2], 255) << "blue saturates";
    }
    // A slope of zero is stored as one half, about 128 of 255. Rising and falling slopes of the
    // waves should cancel out, so the mean stays close to that value.
    EXPECT_NEAR(sumRed / (256 * 256), 128.0, 8.0);
    EXPECT_GT(distinct, 1000) << "ripples, not a flat map";
    water.Release();
}

TEST_F(DynamicWaterTest, SurfaceMixesWaterColourAndReflection) {
    DynamicWater water;
    ASSERT_TRUE(water.Init());
    // A red mirrored scene drawn into the reflection.
    glViewport(0, 0, 300, 300);
    water.BeginReflection();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    water.EndReflection();
    // Clears the target to black after the red pass, so that red found in it later can only have
    // come through the reflection texture.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The shader has to be active before the colour, normal, eye and matrix are set, because
    // uniform values go to the current program.
    water.BeginWater();
    glActiveTexture(GL_TEXTURE0);
    // The surface shader reads the bump map from unit 0 and the reflection from unit 1.
    glBindTexture(GL_TEXTURE_2D, water.GetBumpTexture());
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, water.GetReflectionTexture());
    water.SetWaterColor(0.0f, 0.0f, 1.0f, 1.0f);
    water.SetNormal(0, 0, 1);
    // Eye straight above: E . N = -1, facing 0, fresnel 0.2.
    water.SetEye(0, 0, 10);
    water.SetModelViewProjection(identity);
    glBegin(GL_QUADS);
    // With identity matrices the quad covers about pixels 135 to 165 of the 300, so the sampled
    // centre lies well inside. Being small next to the eye height of 10, it is seen almost
    // straight down.
    glVertex3f(-0.1f, -0.1f, 0);
    glVertex3f(0.1f, -0.1f, 0);
    glVertex3f(0.1f, 0.1f, 0);
    glVertex3f(-0.1f, 0.1f, 0);
    glEnd();
    water.EndWater();
    glActiveTexture(GL_TEXTURE0);
    const uint32_t p = m_target.PixelRGBA(150, 150);
    // The red reflection contributes 0.2 * 255 = 51 in the top byte, and the blue water 0.8 * 255
    // = 204 in bits 8 to 15.
    EXPECT_NEAR(int(p >> 24), int(0.2 * 255), 3) << "reflection share";
    EXPECT_NEAR(int((p >> 8) & 0xFF), int(0.8 * 255), 3) << "water share";
    water.Release();
}

// The bump map and the reflection draw into frame buffers of their own: the
// current one keeps its pixels, and a context with no default frame buffer
// behind it (a capture's, between its passes) raises no GL error.
TEST_F(DynamicWaterTest, PrepassesLeaveTheCurrentFrameBufferAlone) {
    DynamicWater water;
    ASSERT_TRUE(water.Init());
    glViewport(0, 0, 300, 300);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    water.RenderBumpMap();
    water.BeginReflection();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    water.EndReflection();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    EXPECT_EQ(0, m_target.CountPixelsOtherThan(0x00FF00FFu)) << "the target keeps its green";
    EXPECT_EQ(0xFF0000FFu, test::TexturePixelRGBA(water.GetReflectionTexture(), 128, 128));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(300, viewport[2]) << "the viewport comes back";

    // The surfaceless context's own frame buffer: there is none to draw in.
    GLint target = 0;
    // Remembers the target's frame buffer, so that it can be bound again before the fixture goes
    // on using it.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Empties GL's error queue, so that the later check sees only errors raised by the water
    // passes.
    while (glGetError() != GL_NO_ERROR) {
    }
    water.RenderBumpMap();
    water.BeginReflection();
    // Blue this time: the reflection texture still holds red from the first pass, and a pass that
    // drew nothing would leave it so.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    water.EndReflection();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    // Starts at -1, so that the expected 0 must come from the query.
    GLint after = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(0, after) << "the binding comes back";
    EXPECT_EQ(0x0000FFFFu, test::TexturePixelRGBA(water.GetReflectionTexture(), 128, 128));
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
    glClearColor(0, 0, 0, 1);
    water.Release();
}

TEST_F(DynamicWaterTest, WithoutShadersInitFailsAndReleaseIsSafeTwice) {
    GLSLProgram::disableSupport();
    DynamicWater water;
    // Init fails without GLSL, and the calls after it must then do nothing and raise no GL error.
    EXPECT_FALSE(water.Init());
    water.BeginWater(); // nothing bound, nothing set
    water.SetEye(1, 2, 3);
    water.EndWater();
    water.Release();
    water.Release();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
