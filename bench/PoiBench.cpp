// Points of interest, 10,000 per frame, 1024 x 768 on llvmpipe, the eye
// 5 km above the ground moving a little each frame:
// - PickPoi (distances, the farthest-first sort, the hit walk projecting
//   every POI) and DrawPois (the hover pick, then icons and name tags);
// - the floor: the same 10,000 distances computed and sorted with std::sort
//   plus the same 10,000 points projected with gluProject.
// Times are CPU times of the calling thread (Google Benchmark's default):
// DrawPois's figure is its CPU side, not llvmpipe's rasteriser threads.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/CCoordSystem.h"
#include "support/DDSFixture.h"
#include "support/OffscreenTarget.h"
#include "viewer/CScene.h"
#include "viewer/RenderView.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr size_t kPois = 10000;
constexpr double kEarthRadius = CCoordSystem::kEarthRadius;

// A window-less scene looking straight down at (R, 0, 0); the POIs lie on
// the ground within 4 km of the nadir, of types 1 (always shown) and 11
// (shown within 8 km), every tenth with a name only (a name tag), every
// tenth with a name and an info.
struct PoiField {
    PoiField() {
        for (int type : {1, 11})
            scene.tags[type] = test::SolidDDS(255, 0, 0);
        for (uint32_t &name : scene.poiTextures)
            name = SolidTexture();
        std::mt19937 random(5);
        std::uniform_real_distribution<double> spread(-4000.0, 4000.0);
        for (uint32_t id = 1; id <= kPois; ++id) {
            kmt::Vector3D at(kEarthRadius, spread(random), spread(random));
            // None within 400 m of the nadir: a pick at the screen's middle
            // walks every POI.
            while (std::abs(at.y) < 400.0 && std::abs(at.z) < 400.0)
                at = {kEarthRadius, spread(random), spread(random)};
            const std::wstring name = L"POI " + std::to_wstring(id);
            const bool named = id % 10 == 0 || id % 10 == 5;
            scene.AddPoi(id, uint8_t(id % 2 ? 1 : 11), 8000.0f, at, named ? name.c_str() : nullptr,
                         id % 10 == 5 ? L"info" : nullptr);
            positions.push_back(at);
        }
        Look(0.0);
        // The first frame makes the tag textures.
        scene.DrawPois();
    }
    ~PoiField() {
        SetCurrentView(nullptr);
        for (uint32_t &name : scene.poiTextures)
            glDeleteTextures(1, &name);
        for (uint32_t &name : scene.tagTextures)
            glDeleteTextures(1, &name);
    }
    static uint32_t SolidTexture() {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const uint8_t pixels[16] = {0, 200, 0, 255, 0, 200, 0, 255, 0, 200, 0, 255, 0, 200, 0, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        return name;
    }
    // The eye 5 km up, `shift` metres east of the nadir.
    void Look(double shift) {
        const kmt::Vector3D eye(kEarthRadius + 5000.0, shift, 0.0);
        const kmt::Vector3D forward(-1, 0, 0), up(0, 0, 1), right(0, 1, 0);
        scene.SetEye(eye);
        scene.SetCameraAxes(forward, up, right);
        scene.altitude = 5000.0;
        scene.SetViewSize(kWidth, kHeight);
        CameraPose pose;
        pose.eye = eye;
        pose.forward = forward;
        pose.up = up;
        pose.right = right;
        pose.altitude = 5000.0;
        view.SetPose(pose);
        view.SetRenderOrigin(eye);
        view.SetViewport(0, 0, kWidth, kHeight);
        view.fovY = 45.0;
        view.zNear = 1.0;
        view.zFar = 1.0e8;
        view.SetupModelview();
        view.Apply();
    }

    // Untimed: the eye half a metre further east than in the last frame,
    // the target cleared.
    void NextFrame(benchmark::State &state) {
        state.PauseTiming();
        shift += 0.5;
        Look(shift);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        state.ResumeTiming();
    }

    test::OffscreenTarget target{kWidth, kHeight};
    double shift = 0.0;
    RenderView view;
    CScene scene{nullptr};
    std::vector<kmt::Vector3D> positions;
};

void BM_Pois10000_PickPoi(benchmark::State &state) {
    PoiField field;
    int64_t hits = 0;
    for (auto _ : state) {
        field.NextFrame(state);
        // The middle of the screen, where no icon stands: the walk visits
        // every POI.
        hits += field.scene.PickPoi(kWidth / 2, kHeight / 2) ? 1 : 0;
    }
    if (field.scene.PoiCount() != kPois || hits != 0)
        state.SkipWithError("POIs missing, or one hit");
}
BENCHMARK(BM_Pois10000_PickPoi)->Unit(benchmark::kMillisecond);

void BM_Pois10000_DrawPois(benchmark::State &state) {
    PoiField field;
    for (auto _ : state) {
        field.NextFrame(state);
        field.scene.DrawPois();
        glFinish();
    }
    if (field.scene.PoiCount() != kPois || field.scene.tagTextures[1] == 0)
        state.SkipWithError("POIs or their tags missing");
}
BENCHMARK(BM_Pois10000_DrawPois)->Unit(benchmark::kMillisecond);

// The floor: distances from the eye, sorted, and every point projected.
void BM_Pois10000_SortAndProjectFloor(benchmark::State &state) {
    PoiField field;
    std::vector<double> distances(kPois);
    int64_t inside = 0;
    for (auto _ : state) {
        field.NextFrame(state);
        const kmt::Vector3D eye = field.view.pose.eye;
        const kmt::Vector3D origin = field.view.RenderOrigin();
        for (size_t i = 0; i < kPois; ++i)
            distances[i] = (field.positions[i] - eye).Length();
        std::sort(distances.begin(), distances.end(), std::greater<double>());
        for (const kmt::Vector3D &p : field.positions) {
            const kmt::Vector3D local = p - origin;
            double x = 0, y = 0, z = 0;
            if (gluProject(local.x, local.y, local.z, field.view.modelview, field.view.projection,
                           field.view.viewport, &x, &y, &z) == GL_TRUE &&
                x >= 0 && x < kWidth)
                ++inside;
        }
        benchmark::DoNotOptimize(distances.data());
    }
    state.counters["inside"] = double(inside) / double(state.iterations());
}
BENCHMARK(BM_Pois10000_SortAndProjectFloor)->Unit(benchmark::kMillisecond);

} // namespace
