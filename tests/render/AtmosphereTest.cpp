/*
 * Checks the atmosphere's shader programs, the values handed to them and a rendered frame. A pass
 * runs from BeginSky or BeginGround to the matching End; the Begin call picks the program for the
 * altitude and sets its uniforms, which the tests then read back from the program object.
 * Positions and altitudes are given in metres, but the shaders work in units of a million metres.
 * Every test calls Release before its context goes away with the fixture.
 */
#include "render/Atmosphere.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>

#include "core/FrameValues.h"
#include "support/OffscreenTarget.h"

namespace {

using AtmosphereShaders::ProgramType;

class AtmosphereTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        // Support can be asked for only once the target has provided a working GL context, so its
        // validity is asserted first.
        GLSLProgram::resetSupport();
        ASSERT_TRUE(GLSLProgram::isSupported());
    }

    // Reads from the program object, so the program need not be in use. The buffer has room for a
    // vec4, and component picks one of its values, 0 to 3.
    float UniformF(GLSLProgram *program, const char *name, int component = 0) {
        GLfloat v[4] = {};
        const GLuint object = program->getProgramObject();
        glGetUniformfv(object, glGetUniformLocation(object, name), v);
        return v[component];
    }
    int UniformI(GLSLProgram *program, const char *name) {
        // Starts at -1 so that a uniform the query cannot find differs from one that is really 0,
        // as bFogOn is expected to be.
        GLint v = -1;
        const GLuint object = program->getProgramObject();
        glGetUniformiv(object, glGetUniformLocation(object, name), &v);
        return v;
    }

    test::OffscreenTarget m_target{512, 512};
};

TEST_F(AtmosphereTest, EveryProgramCompilesAndLinks) {
    Atmosphere atmosphere;
    for (int i = 0; i < AtmosphereShaders::kProgramCount; ++i) {
        GLSLProgram *program = atmosphere.GetProgram(static_cast<ProgramType>(i));
        ASSERT_NE(program, nullptr);
        GLint linked = 0;
        glGetObjectParameterivARB(program->getProgramObject(), GL_OBJECT_LINK_STATUS_ARB, &linked);
        EXPECT_TRUE(linked) << "program " << i;
    }
    atmosphere.Release();
}

TEST_F(AtmosphereTest, SkyUniformsCarryTheScatteringConstants) {
    Atmosphere atmosphere;
    // 6,378,137 m of radius plus 10,000,000 m of altitude, which the shader is to receive as
    // 16.378137.
    atmosphere.SetCameraPosition(kmt::Vector3D(0, 0, 16378137.0));
    atmosphere.SetLightDirection(kmt::Vector3D(0, 0, 2));
    ::testing::internal::CaptureStderr();
    atmosphere.BeginSky(10000000.0, Atmosphere::kThickness);
    GLSLProgram *sky = atmosphere.GetActiveSkyProgram();
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(atmosphere.GetActiveSkyType(), AtmosphereShaders::kSkyFromSpace);
    // One over the shell's thickness of 0.159313, divided by a scale depth of 0.25: 6.27695 / 0.25
    // = 25.1078.
    EXPECT_NEAR(UniformF(sky, "fScaleOverScaleDepth"), 25.107808, 1e-5);
    // This and the next two fit together: 0.0314159 / 4π gives a Rayleigh constant of 0.0025, and
    // 0.0025 * 15 = 0.0375. The same sun brightness of 15 turns a Mie constant of 0.0015 into
    // 0.0225.
    EXPECT_NEAR(UniformF(sky, "fKrESun"), 0.0375, 1e-7);
    EXPECT_NEAR(UniformF(sky, "fKmESun"), 0.0225, 1e-7);
    EXPECT_NEAR(UniformF(sky, "fKr4PI"), 0.0314159, 1e-6);
    // Inverse fourth powers of wavelengths in micrometres: 1 / 0.650^4 = 5.602 for red, 1 /
    // 0.570^4 = 9.473 for green and 1 / 0.475^4 = 19.644 for blue.
    EXPECT_NEAR(UniformF(sky, "v3InvWavelength", 0), 5.6020, 1e-4);
    EXPECT_NEAR(UniformF(sky, "v3InvWavelength", 1), 9.4733, 1e-4);
    EXPECT_NEAR(UniformF(sky, "v3InvWavelength", 2), 19.6438, 1e-4);
    EXPECT_EQ(UniformI(sky, "nSamples"), 3);
    EXPECT_FLOAT_EQ(UniformF(sky, "fSamples"), 3.0f);
    // The outer radius is 6.378137 + 0.159313 = 6.53745, and its square is 42.73825.
    EXPECT_FLOAT_EQ(UniformF(sky, "fOuterRadius2"), 42.73825f);
    EXPECT_NEAR(UniformF(sky, "fCameraHeight2"), 16.378137 * 16.378137, 1e-4);
    EXPECT_NEAR(UniformF(sky, "v3CameraPos", 2), 16.378137, 1e-6);
    EXPECT_FLOAT_EQ(UniformF(sky, "v3LightPos", 2), 1.0f) << "stored normalised";
    EXPECT_FLOAT_EQ(UniformF(sky, "g"), -0.996f);
    atmosphere.EndSky();

    // 100 m lies below the thickness, so the program for a viewer inside the atmosphere is chosen
    // this time.
    atmosphere.BeginGround(100.0, Atmosphere::kThickness);
    GLSLProgram *ground = atmosphere.GetActiveGroundProgram();
    EXPECT_EQ(atmosphere.GetActiveGroundType(), AtmosphereShaders::kGroundFromAtmosphere);
    EXPECT_EQ(UniformI(ground, "s2TerrainVideoTextures[6]"), 7);
    EXPECT_EQ(UniformI(ground, "bFogOn"), 0);
    atmosphere.EndGround();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "every uniform set exists";
    atmosphere.Release();
}

TEST_F(AtmosphereTest, ProgramsSwitchAboveTheAtmosphereThickness) {
    Atmosphere atmosphere;
    // The limit itself still counts as inside; half a metre more switches to the programs for
    // space. The last case goes back down, so the switch is tested in both directions.
    struct Case {
        double altitude;
        ProgramType sky, ground;
    } cases[] = {
        {159313.0, AtmosphereShaders::kSkyFromAtmosphere, AtmosphereShaders::kGroundFromAtmosphere},
        {159313.5, AtmosphereShaders::kSkyFromSpace, AtmosphereShaders::kGroundFromSpace},
        {10.0, AtmosphereShaders::kSkyFromAtmosphere, AtmosphereShaders::kGroundFromAtmosphere},
    };
    for (const Case &c : cases) {
        atmosphere.BeginSky(c.altitude, Atmosphere::kThickness);
        atmosphere.EndSky();
        atmosphere.BeginGround(c.altitude, Atmosphere::kThickness);
        atmosphere.EndGround();
        // The active types outlast the End calls, so they can be read after both passes are over.
        EXPECT_EQ(atmosphere.GetActiveSkyType(), c.sky) << c.altitude;
        EXPECT_EQ(atmosphere.GetActiveGroundType(), c.ground) << c.altitude;
    }
    atmosphere.Release();
}

TEST_F(AtmosphereTest, CameraIsKeptAtLeastOneHundredMetresAboveTheSphere) {
    Atmosphere atmosphere;
    const double r = Atmosphere::kPlanetRadius;
    // A unit vector off all the axes, so a correction that altered the direction along with the
    // height would show.
    const kmt::Vector3D up = kmt::Vector3D(1, 2, 3) / kmt::Vector3D(1, 2, 3).Length();
    // Heights under 100 m are raised to 100, even 2000 m below the surface; 100 and above stay as
    // they are.
    struct Case {
        double altitude, expected;
    } cases[] = {{50.0, 100.0}, {-2000.0, 100.0}, {100.0, 100.0}, {5000.0, 5000.0}};
    for (const Case &c : cases) {
        atmosphere.SetCameraPosition(up * (r + c.altitude));
        const kmt::Vector3D camera = atmosphere.GetCameraPosition();
        EXPECT_NEAR(camera.Length() - r, c.expected, 1e-6) << c.altitude;
        EXPECT_NEAR((camera / camera.Length() - up).Length(), 0.0, 1e-12) << "same vertical";
    }
    atmosphere.Release();
}

TEST_F(AtmosphereTest, ReferencePositionOutsideAGroundPassChangesNothing) {
    Atmosphere atmosphere;
    atmosphere.BeginGround(1000.0, Atmosphere::kThickness);
    atmosphere.SetReferencePosition(1.0f, 2.0f, 3.0f);
    atmosphere.EndGround();
    // The program can still be fetched after EndGround, and its uniforms keep their values. An x
    // still at 1 rather than 7 shows that the later call did not reach it.
    GLSLProgram *ground = atmosphere.GetActiveGroundProgram();
    atmosphere.SetReferencePosition(7.0f, 8.0f, 9.0f);
    EXPECT_FLOAT_EQ(UniformF(ground, "v3ReferPos", 0), 1.0f);
    atmosphere.Release();
}

TEST_F(AtmosphereTest, AnimatedSunTurnsAboutTheAxis) {
    Atmosphere atmosphere;
    atmosphere.SetLightDirection(kmt::Vector3D(0, 0, 1));
    atmosphere.AdvanceSun();
    EXPECT_EQ(atmosphere.GetLightDirection(), kmt::Vector3D(0, 0, 1)) << "animation off";
    atmosphere.SetSunAnimation(true);
    atmosphere.AdvanceSun();
    // A turn of (0, 0, 1) about z would change nothing, so the animation evidently uses a
    // direction of its own: 45 degrees from the axis, here at 0.3 degrees of longitude after one
    // step.
    const kmt::Vector3D expected =
        kmt::Vector3D(std::cos(0.3 * M_PI / 180), std::sin(0.3 * M_PI / 180), 1.0) / std::sqrt(2.0);
    EXPECT_NEAR((atmosphere.GetLightDirection() - expected).Length(), 0.0, 1e-6);
    atmosphere.Release();
}

// From 10,000 km the sky dome shows a thin blue limb just outside the
// planet's silhouette, and nothing beyond the atmosphere.
TEST_F(AtmosphereTest, FrameFromSpaceShowsABlueLimb) {
    Atmosphere atmosphere;
    const double distance = 16.378137; // 10^6 m
    const kmt::Vector3D eye(distance * 1e6, 0, 0);
    PublishEyePosition(eye);
    atmosphere.SetCameraPosition(eye);
    atmosphere.SetLightDirection(kmt::Vector3D(1, 0, 0)); // sun behind the camera
    const double fovY = 50.0;
    glViewport(0, 0, 512, 512);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fovY, 1.0, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Looks at the planet's centre with z up, so the centre lands on column and row 256 and the
    // limb can be sought straight above it. Eye and clip planes are in millions of metres.
    gluLookAt(distance, 0, 0, 0, 0, 0, 0, 0, 1);
    glDisable(GL_DEPTH_TEST);
    atmosphere.BeginSky(10000000.0, Atmosphere::kThickness);
    atmosphere.DrawSkyDome();
    atmosphere.EndSky();

    // Screen row of a ray at an angle from the planet's centre, upwards.
    const double pixelsPerTangent = 256.0 / std::tan(fovY / 2 * M_PI / 180);
    // A ray that grazes a sphere makes an angle with the view axis whose sine is radius /
    // distance. With radii of about 6.378 and 6.537 the edges fall near rows 488 and 495.
    auto row = [&](double sine) { return int(256 + std::tan(std::asin(sine)) * pixelsPerTangent); };
    const int planetEdge = row(Atmosphere::kInnerRadius / distance);
    const int atmosphereEdge = row(Atmosphere::kOuterRadius / distance);
    // Ensures that the limb spans more than two rows, so the search below has pixels to look at.
    ASSERT_LT(planetEdge + 2, atmosphereEdge);
    int bluest = 0;
    for (int y = planetEdge; y <= atmosphereEdge; ++y) {
        // Red is in the top byte and alpha in the lowest. Only pixels with more blue than red
        // count, so a white or reddish glow would not pass.
        const uint32_t p = m_target.PixelRGBA(256, y);
        const int r = int(p >> 24), b = int((p >> 8) & 0xFF);
        if (b > r)
            bluest = std::max(bluest, b);
    }
    EXPECT_GT(bluest, 60) << "rows " << planetEdge << " to " << atmosphereEdge;
    // The shift drops alpha, which the clear set to 1, so only the colour has to be black.
    EXPECT_EQ(m_target.PixelRGBA(256, atmosphereEdge + 4) >> 8, 0u) << "space beyond";
    EXPECT_EQ(m_target.PixelRGBA(5, 5) >> 8, 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    atmosphere.Release();
}

} // namespace
