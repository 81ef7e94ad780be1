/*
 * Checks Weather, which surrounds the eye with eight cylindrical layers of rain or snow. Init
 * spreads the layers, Update picks the preset for the type, moves the layers with the eye's motion
 * since the previous call and advances their texture offsets, and Draw adds them to the picture.
 * As movement is measured between two calls, the movement tests give a starting eye with one
 * Update before they check a move.
 */
#include "render/Weather.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include "support/OffscreenTarget.h"

namespace {

// A camera 100 m above the globe on the x axis, looking north (y).
const kmt::Vector3D kEye(6378237.0, 0.0, 0.0);
// Forward x up is (0, 0, -1), which is why east points along -z in the sideways test.
const kmt::Vector3D kForward(0.0, 1.0, 0.0);
const kmt::Vector3D kUp(1.0, 0.0, 0.0);

std::vector<double> Radii(const Weather &weather) {
    std::vector<double> radii;
    for (const Weather::Layer &layer : weather.GetLayers())
        radii.push_back(layer.radius);
    return radii;
}

TEST(Weather, LayersAreSpacedFromInnerToOuterRadius) {
    Weather weather;
    ASSERT_TRUE(weather.Init());
    ASSERT_EQ(weather.GetLayers().size(), 8u);
    // The 38.5 m from 1.5 to 40 divided by eight layers gives 4.8125, so the last layer starts at
    // 35.1875, one spacing short of the outer radius.
    EXPECT_DOUBLE_EQ(weather.GetSpacing(), 4.8125);
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_DOUBLE_EQ(weather.GetLayers()[k].radius, 1.5 + 4.8125 * double(k));
        EXPECT_EQ(weather.GetLayers()[k].parity, k % 2 == 0);
        EXPECT_GE(weather.GetLayers()[k].s, 0.0);
        EXPECT_LE(weather.GetLayers()[k].s, 100.0);
    }
}

// The kind is 6 minus the type. One object runs through all the types, so each preset must replace
// the one before. The tilt is minus the arctangent of the drift: atan(0.1) is 5.710593 degrees.
TEST(Weather, EachTypeTakesItsPreset) {
    struct Case {
        int type, kind;
        float fallSpeed, width, height;
    } cases[] = {{1, 5, 10.0f, 128.0f, 256.0f},     {2, 4, 11.0f, 128.0f, 256.0f},
                 {3, 3, 12.0f, 128.0f, 256.0f},     {4, 2, 0.09f, 42.666668f, 512.0f},
                 {5, 1, 0.09f, 42.666668f, 512.0f}, {6, 0, 0.13f, 42.666668f, 512.0f}};
    Weather weather;
    weather.Init();
    for (const Case &c : cases) {
        weather.Update(c.type, 0.0, kEye, kForward, kUp, 0.0, 0.0, 0.0);
        EXPECT_EQ(weather.GetKind(), c.kind) << c.type;
        EXPECT_FLOAT_EQ(weather.GetFallSpeed(), c.fallSpeed) << c.type;
        EXPECT_FLOAT_EQ(weather.GetTextureWidth(), c.width) << c.type;
        EXPECT_FLOAT_EQ(weather.GetTextureHeight(), c.height) << c.type;
        EXPECT_FLOAT_EQ(weather.GetDrift(), 0.1f);
        EXPECT_NEAR(weather.GetTilt(), -5.710593, 1e-5);
    }
}

// Forty metres forward in one frame: 40 modulo 38 = 2 steps, 0.3 m each for
// rain (kinds 3 to 5) and 0.1 m for snow (kinds 0 to 2); the nearest layer
// of rain falls inside the inner radius and is recycled at the far end.
TEST(Weather, MovingFortyMetresForwardMovesTheLayersInwards) {
    struct Case {
        int type;
        double step;
    } cases[] = {{1, 0.6}, {4, 0.2}};
    for (const Case &c : cases) {
        Weather weather;
        weather.Init();
        weather.Update(c.type, 0.0, kEye, kForward, kUp, 0.0, 1.0, 0.0);
        const std::vector<double> before = Radii(weather);
        weather.Update(c.type, 0.0, kEye + kForward * 40.0, kForward, kUp, 0.0, 1.0, 0.0);
        // From the starting radii, rain takes 1.5 to 0.9 and snow takes it to 1.3, both inside the
        // inner radius, so each list shifts by one: for rain the layer at 6.3125 becomes the
        // nearest at 5.7125.
        const std::vector<double> after = Radii(weather);
        ASSERT_EQ(after.size(), 8u);
        EXPECT_FLOAT_EQ(weather.GetHeading(), 0.0f) << "no heading on a moving frame";
        // The nearest layer went inside 1.5 m and was recycled at the far end.
        for (size_t k = 0; k + 1 < 8; ++k)
            EXPECT_NEAR(after[k], before[k + 1] - c.step, 1e-9) << k;
        EXPECT_NEAR(after[7], after[6] + 4.8125, 1e-9) << "recycled at the far end";
    }
}

TEST(Weather, StandingStillKeepsTheHeadingAndSmallMovesKeepTheLayers) {
    Weather weather;
    weather.Init();
    weather.Update(3, 0.0, kEye, kForward, kUp, 0.0, 0.5, 0.0);
    weather.Update(3, 0.0, kEye, kForward, kUp, 0.0, 0.5, 0.0);
    // The heading is passed in radians and kept in degrees: 0.5 gives 28.64789. It is taken here
    // because the second call finds the eye where the first left it.
    EXPECT_NEAR(weather.GetHeading(), 0.5 * 57.29578, 1e-4);
    const std::vector<double> before = Radii(weather);
    const double sBefore = weather.GetLayers()[2].s;
    // Less than a metre forward and half a metre sideways (east is -z here).
    weather.Update(3, 0.0, kEye + kForward * 0.5 + kmt::Vector3D(0, 0, -0.5), kForward, kUp, 0.0,
                   0.5, 0.0);
    EXPECT_EQ(Radii(weather), before);
    // Even with no time elapsed a frame adds a small drift in proportion to the radius; the
    // sideways half metre adds 0.5 * 0.5 / radius. With layer 2 at 11.125 these are about 0.00037
    // and 0.02247.
    const double drift = 0.1 / 3000.0 * before[2];
    EXPECT_NEAR(weather.GetLayers()[2].s, sBefore + drift + 0.5 * 0.5 / before[2], 1e-9);
}

TEST(Weather, RetreatingPushesTheFarLayerOutAndAddsANearOne) {
    Weather weather;
    weather.Init();
    weather.Update(1, 0.0, kEye, kForward, kUp, 0.0, 0.0, 0.0);
    kmt::Vector3D eye = kEye;
    double nearest = weather.GetLayers().front().radius;
    // Each frame moves the layers out by 0.6. The last starts at 35.1875 and passes 40 on the
    // ninth frame, at 40.5875, so ten frames are enough.
    for (int frame = 0; frame < 10; ++frame) {
        eye = eye - kForward * 40.0;
        weather.Update(1, 0.0, eye, kForward, kUp, 0.0, 0.0, 0.0);
        nearest += 0.6;
        if (weather.GetLayers().front().radius < nearest - 1.0)
            break;
    }
    const std::vector<double> radii = Radii(weather);
    ASSERT_EQ(radii.size(), 8u);
    EXPECT_LE(radii.back(), 40.0);
    EXPECT_NEAR(radii[0], radii[1] - 4.8125, 1e-9) << "new nearest layer one spacing inside";
}

TEST(Weather, FallingWrapsTheTextureOffset) {
    Weather weather;
    weather.Init();
    weather.Update(3, 0.0, kEye, kForward, kUp, 0.0, 0.0, 0.0);
    // Rain on the nearest layer: t grows by elapsed * 12 * (1 / 1.5) a frame.
    bool wrapped = false;
    double previous = weather.GetLayers()[0].t;
    // At 8 per frame an offset starting from 0 reaches 128 in 16 frames and wraps on the next, to
    // exactly 0 with the excess dropped; 40 frames leave ample margin.
    for (int frame = 0; frame < 40 && !wrapped; ++frame) {
        weather.Update(3, 1.0, kEye, kForward, kUp, 0.0, 0.0, 0.0);
        const double t = weather.GetLayers()[0].t;
        if (t < previous) {
            wrapped = true;
            EXPECT_EQ(t, 0.0);
        }
        previous = t;
        EXPECT_LE(t, 128.0);
    }
    EXPECT_TRUE(wrapped);
}

TEST(Weather, DrawShowsTheLayersAdditively) {
    test::OffscreenTarget target(64, 48);
    ASSERT_TRUE(target.IsValid());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t grey[4 * 4] = {20, 20, 20, 255, 20, 20, 20, 255,
                                 20, 20, 20, 255, 20, 20, 20, 255};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);
    Weather weather;
    weather.Init();
    // Slot 5 is the kind of type 1, so Draw below picks this texture. Its texels are all equal, so
    // the layers' offsets cannot change the result.
    weather.SetTexture(5, texture);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    weather.Draw(1, 0.0, kEye, kForward, kUp, 0.0, 0.0, 0.0);
    const uint32_t centre = target.PixelRGBA(32, 24);
    // Eight cylinders around the eye, each adds 20.
    EXPECT_NEAR(int(centre >> 24), 20 * 8, 2);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &texture);
}

} // namespace
