// Frame time of the environment at 1024 x 768 on the GL (llvmpipe here): a
// star field, the globe mesh and a water surface in view, drawn the way the
// scene's frame draws them, with the atmosphere (sky dome and ground
// scattering), the dynamic water (waves, bump map, reflection) and the
// weather switched on against off, together and one at a time. Two fixed
// camera scripts: an orbit from 10,000 km, and a low flight 2 km up moving
// 40 m and turning a little each frame. Compare a script's rows with its
// "none" row for the cost ratios.
#include <GL/glew.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/FrameValues.h"
#include "render/Atmosphere.h"
#include "render/DynamicWater.h"
#include "render/GLStar.h"
#include "render/SphereMesh.h"
#include "render/Weather.h"
#include "support/OffscreenTarget.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr double kEarthRadius = 6378137.0;

struct CameraPose {
    kmt::Vector3D eye, forward, up;
    double altitude;
};

enum Script { kOrbit = 0, kLowFlight = 1 };

// Effects a frame draws (bits).
enum Effects { kNone = 0, kAtmosphere = 1, kWater = 2, kWeather = 4, kAll = 7 };

// Frame n of a script: the orbit turns 0.1 degree about the pole a frame,
// looking at the centre; the low flight heads north 40 m a frame over the
// equator at longitude 0, the heading swaying by up to 10 degrees.
CameraPose PoseOf(Script script, int frame) {
    CameraPose pose;
    if (script == kOrbit) {
        const double a = frame * 0.1 * M_PI / 180.0;
        pose.altitude = 1.0e7;
        pose.eye = kmt::Vector3D(std::cos(a), std::sin(a), 0.3) * (kEarthRadius + pose.altitude) /
                   std::sqrt(1.09);
        pose.forward = -pose.eye / pose.eye.Length();
        pose.up = kmt::Vector3D(0, 0, 1);
        return pose;
    }
    pose.altitude = 2000.0;
    const double north = frame * 40.0 / kEarthRadius;
    pose.eye =
        kmt::Vector3D(std::cos(north), 0.0, std::sin(north)) * (kEarthRadius + pose.altitude);
    const kmt::Vector3D up = pose.eye / pose.eye.Length();
    const double sway = 10.0 * M_PI / 180.0 * std::sin(frame * 0.05);
    const kmt::Vector3D northward(-std::sin(north), 0.0, std::cos(north));
    const kmt::Vector3D east(0.0, 1.0, 0.0);
    // Looking 20 degrees down, ahead.
    kmt::Vector3D ahead = northward * std::cos(sway) + east * std::sin(sway);
    pose.forward = ahead * std::cos(0.35) - up * std::sin(0.35);
    pose.up = up;
    return pose;
}

class EnvironmentScene {
public:
    EnvironmentScene() : m_target(kWidth, kHeight), m_globe(float(kEarthRadius)) {
        m_globe.Build(6, 3);
        m_stars.starInit(2000.0f, 10000);
        m_atmosphere = std::make_unique<Atmosphere>();
        m_atmosphere->InitRenderTarget(1024, 1024, GL_RGBA16F_ARB, 1);
        m_waterReady = m_water.Init();
        m_weather.Init();
        glGenTextures(1, &m_rainTexture);
        glBindTexture(GL_TEXTURE_2D, m_rainTexture);
        unsigned char streaks[16 * 16 * 4];
        for (int i = 0; i < 16 * 16; ++i) {
            const unsigned char v = (i % 16 == 5 || i % 16 == 11) ? 160 : 0;
            streaks[i * 4] = streaks[i * 4 + 1] = streaks[i * 4 + 2] = v;
            streaks[i * 4 + 3] = v;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, streaks);
        for (int kind = 0; kind < Weather::kKindCount; ++kind)
            m_weather.SetTexture(kind, m_rainTexture);
    }
    ~EnvironmentScene() {
        glDeleteTextures(1, &m_rainTexture);
        m_water.Release();
        m_atmosphere->Release();
        m_stars.starRelease();
    }

    bool IsValid() const { return m_target.IsValid(); }
    bool WaterReady() const { return m_waterReady; }

    void Frame(Script script, int frame, int effects) {
        const CameraPose pose = PoseOf(script, frame);
        PublishEyePosition(pose.eye);
        const uint32_t now = 1000u + uint32_t(frame) * 33u;
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        if ((effects & kWater) && m_waterReady && m_water.Update(now)) {
            m_water.RenderBumpMap();
            // The reflection pass into its own frame buffer, with nothing
            // mirrored: the switch of targets is what each frame pays.
            m_water.BeginReflection();
            m_water.EndReflection();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        // Stars around the camera.
        LoadCamera(pose, 0.1, 2100.0);
        glDisable(GL_DEPTH_TEST);
        m_stars.starDraw();

        // Sky and globe in units of 10^6 m around the eye.
        LoadCamera(pose, std::max(pose.altitude * 0.5, 10.0) / 1e6, 100.0);
        const bool atmosphere = (effects & kAtmosphere) != 0;
        if (atmosphere) {
            m_atmosphere->SetLightDirection(kmt::Vector3D(1, 0.3, 0.4));
            m_atmosphere->SetCameraPosition(pose.eye);
            glPushMatrix();
            glTranslated(-pose.eye.x / 1e6, -pose.eye.y / 1e6, -pose.eye.z / 1e6);
            m_atmosphere->BeginSky(pose.altitude, Atmosphere::kThickness);
            m_atmosphere->DrawSkyDome();
            m_atmosphere->EndSky();
            glPopMatrix();
        }
        glEnable(GL_DEPTH_TEST);
        glPushMatrix();
        glScaled(1e-6, 1e-6, 1e-6);
        glTranslated(-pose.eye.x, -pose.eye.y, -pose.eye.z);
        glColor3f(0.58875f, 0.66125f, 0.735f);
        if (atmosphere) {
            m_atmosphere->BeginGround(pose.altitude, Atmosphere::kThickness);
            m_atmosphere->SetReferencePosition(0.0f, 0.0f, 0.0f);
        }
        pose.altitude < kEarthRadius / 4 ? m_globe.DrawNear() : m_globe.DrawFar();
        if (atmosphere)
            m_atmosphere->EndGround();
        glPopMatrix();

        // A sea of 4 by 4 km under the low flight's camera.
        if ((effects & kWater) && m_waterReady && script == kLowFlight) {
            glPushMatrix();
            glScaled(1e-6, 1e-6, 1e-6);
            glTranslated(-pose.eye.x, -pose.eye.y, -pose.eye.z);
            const kmt::Vector3D ground = pose.up * kEarthRadius;
            m_water.BeginWater();
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, m_water.GetBumpTexture());
            glActiveTexture(GL_TEXTURE1);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, m_water.GetReflectionTexture());
            m_water.SetWaterColor(0.015f, 0.1f, 0.15f, 1.0f);
            m_water.SetNormal(float(pose.up.x), float(pose.up.y), float(pose.up.z));
            m_water.SetEye(float(pose.eye.x - ground.x), float(pose.eye.y - ground.y),
                           float(pose.eye.z - ground.z));
            float mvp[16], mv[16], p[16];
            glGetFloatv(GL_MODELVIEW_MATRIX, mv);
            glGetFloatv(GL_PROJECTION_MATRIX, p);
            Multiply(p, mv, mvp);
            m_water.SetModelViewProjection(mvp);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex3d(ground.x, ground.y - 2000, ground.z - 2000);
            glTexCoord2f(40, 0);
            glVertex3d(ground.x, ground.y + 2000, ground.z - 2000);
            glTexCoord2f(40, 40);
            glVertex3d(ground.x, ground.y + 2000, ground.z + 2000);
            glTexCoord2f(0, 40);
            glVertex3d(ground.x, ground.y - 2000, ground.z + 2000);
            glEnd();
            glDisable(GL_TEXTURE_2D);
            glActiveTexture(GL_TEXTURE0);
            glDisable(GL_TEXTURE_2D);
            m_water.EndWater();
            glPopMatrix();
        }

        if ((effects & kWeather) && pose.altitude < 8000.0)
            m_weather.Draw(3, 0.033, pose.eye, pose.forward, pose.up, 0.35, 0.0, 0.0);
        glFinish();
    }

private:
    static void Multiply(const float *a, const float *b, float *out) {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += a[k * 4 + r] * b[c * 4 + k];
                out[c * 4 + r] = sum;
            }
    }

    // Projection and a model-view turned to the pose, relative to the eye.
    static void LoadCamera(const CameraPose &pose, double zNear, double zFar) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45.0, double(kWidth) / kHeight, zNear, zFar);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(0, 0, 0, pose.forward.x, pose.forward.y, pose.forward.z, pose.up.x, pose.up.y,
                  pose.up.z);
    }

    test::OffscreenTarget m_target;
    SphereMesh m_globe;
    GLStar m_stars;
    std::unique_ptr<Atmosphere> m_atmosphere;
    DynamicWater m_water;
    bool m_waterReady = false;
    Weather m_weather;
    GLuint m_rainTexture = 0;
};

// Arguments: script (0 orbit, 1 low flight), effects (bits of Effects).
void BM_EnvironmentFrame(benchmark::State &state) {
    EnvironmentScene scene;
    if (!scene.IsValid() || !scene.WaterReady()) {
        state.SkipWithError("no off-screen GL target or no shaders");
        return;
    }
    const Script script = static_cast<Script>(state.range(0));
    const int effects = int(state.range(1));
    int frame = 0;
    for (auto _ : state)
        scene.Frame(script, frame++, effects);
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error during the frames");
    std::string label = script == kOrbit ? "orbit 10000 km:" : "low flight 2 km:";
    if (effects == kNone)
        label += " none";
    if (effects & kAtmosphere)
        label += " atmosphere";
    if (effects & kWater)
        label += " water";
    if (effects & kWeather)
        label += " weather";
    state.SetLabel(label);
}
BENCHMARK(BM_EnvironmentFrame)
    ->ArgsProduct({{kOrbit, kLowFlight}, {kNone, kAtmosphere, kWater, kWeather, kAll}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

} // namespace
