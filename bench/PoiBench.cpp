// Points of interest, 10,000 per frame, 1024 x 768 on llvmpipe, the eye
// 5 km above the ground moving a little each frame:
// - PickPoi (distances, the farthest-first sort, the hit walk projecting
//   every POI);
// - LayOutPois, DrawPois's CPU side: the hover pick, then the icons and
//   name tags laid out into their draws, with no GL call;
// - DrawPois whole: the same and its GL calls, which on llvmpipe include
//   the driver's vertex work for every draw;
// - the floor: the same 10,000 distances computed and sorted with std::sort
//   plus the same 10,000 points projected with gluProject.
// Times are CPU times of the calling thread (Google Benchmark's default),
// not llvmpipe's rasteriser threads.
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
#include "support/PoiView.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr size_t kPois = 10000;
constexpr double kEarthRadius = CCoordSystem::kEarthRadius;

// The POI view looking straight down at (R, 0, 0); the POIs lie on the
// ground within 4 km of the nadir, of types 1 (always shown) and 11 (shown
// within 8 km), every tenth with a name only (a name tag), every tenth with
// a name and an info.
struct PoiField : test::PoiView {
    PoiField() : PoiView(kWidth, kHeight) {
        for (int type : {1, 11})
            m_scene.tagImages[type] = test::SolidDDS(255, 0, 0);
        for (uint32_t &name : m_scene.poiTextures)
            name = SolidTexture(0, 200, 0);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> spread(-4000.0, 4000.0);
        for (uint32_t id = 1; id <= kPois; ++id) {
            kmt::Vector3D at = Ground(spread(random), spread(random));
            // None within 400 m of the nadir: a pick at the screen's middle
            // walks every POI.
            while (std::abs(at.y) < 400.0 && std::abs(at.z) < 400.0)
                at = Ground(spread(random), spread(random));
            const std::wstring name = L"POI " + std::to_wstring(id);
            const bool named = id % 10 == 0 || id % 10 == 5;
            m_scene.AddPoi(id, uint8_t(id % 2 ? 1 : 11), 8000.0f, at,
                           named ? name.c_str() : nullptr, id % 10 == 5 ? L"info" : nullptr);
            positions.push_back(at);
        }
        LookDownFrom(5000.0);
        // The first frame makes the tag textures.
        m_scene.DrawPois();
    }
    ~PoiField() { DeleteSceneTextures(); }

    // Untimed: the eye half a metre east of its place in the last frame,
    // back at the start every 200 frames (it never leaves the 400 m
    // clearing around the nadir), the target cleared.
    void NextFrame(benchmark::State &state) {
        state.PauseTiming();
        frame = (frame + 1) % 200;
        LookFrom({kEarthRadius + 5000.0, 0.5 * frame, 0.0});
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        state.ResumeTiming();
    }

    int frame = 0;
    std::vector<kmt::Vector3D> positions;
};

void BM_Pois10000_PickPoi(benchmark::State &state) {
    PoiField field;
    int64_t hits = 0;
    for (auto _ : state) {
        field.NextFrame(state);
        // The middle of the screen, where no icon stands: the walk visits
        // every POI.
        hits += field.m_scene.PickPoi(kWidth / 2, kHeight / 2) ? 1 : 0;
    }
    if (field.m_scene.PoiCount() != kPois || hits != 0)
        state.SkipWithError("POIs missing, or one hit");
}
BENCHMARK(BM_Pois10000_PickPoi)->Unit(benchmark::kMillisecond);

void BM_Pois10000_DrawPois(benchmark::State &state) {
    PoiField field;
    for (auto _ : state) {
        field.NextFrame(state);
        field.m_scene.DrawPois();
        glFinish();
    }
    state.counters["icon_draws"] = double(field.m_scene.PoiIconDrawCount());
    state.counters["tag_draws"] = double(field.m_scene.PoiTagDrawCount());
    state.counters["tags"] = double(field.m_scene.PoiTagCount());
    if (field.m_scene.PoiCount() != kPois || field.m_scene.tagTextures[1] == 0)
        state.SkipWithError("POIs or their tags missing");
}
BENCHMARK(BM_Pois10000_DrawPois)->Unit(benchmark::kMillisecond);

void BM_Pois10000_LayOutPois(benchmark::State &state) {
    PoiField field;
    for (auto _ : state) {
        field.NextFrame(state);
        field.m_scene.LayOutPois();
    }
    state.counters["icon_draws"] = double(field.m_scene.PoiIconDrawCount());
    state.counters["tag_draws"] = double(field.m_scene.PoiTagDrawCount());
    state.counters["tags"] = double(field.m_scene.PoiTagCount());
    if (field.m_scene.PoiCount() != kPois || field.m_scene.PoiIconDrawCount() == 0)
        state.SkipWithError("POIs missing, or no icon laid out");
}
BENCHMARK(BM_Pois10000_LayOutPois)->Unit(benchmark::kMillisecond);

// The floor: distances from the eye, sorted, and every point projected.
void BM_Pois10000_SortAndProjectFloor(benchmark::State &state) {
    PoiField field;
    std::vector<double> distances(kPois);
    int64_t inside = 0;
    for (auto _ : state) {
        field.NextFrame(state);
        const kmt::Vector3D eye = field.m_view.pose.eye;
        const kmt::Vector3D origin = field.m_view.RenderOrigin();
        for (size_t i = 0; i < kPois; ++i)
            distances[i] = (field.positions[i] - eye).Length();
        std::sort(distances.begin(), distances.end(), std::greater<double>());
        for (const kmt::Vector3D &p : field.positions) {
            const kmt::Vector3D local = p - origin;
            double x = 0, y = 0, z = 0;
            if (gluProject(local.x, local.y, local.z, field.m_view.modelview, field.m_view.projection,
                           field.m_view.viewport, &x, &y, &z) == GL_TRUE &&
                x >= 0 && x < kWidth)
                ++inside;
        }
        benchmark::DoNotOptimize(distances.data());
    }
    state.counters["inside"] = double(inside) / double(state.iterations());
}
BENCHMARK(BM_Pois10000_SortAndProjectFloor)->Unit(benchmark::kMillisecond);

} // namespace
