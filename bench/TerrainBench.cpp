// Per-frame cost of the terrain mesh at 1024 x 768 on llvmpipe along fixed
// camera scripts: the CPU step alone (no GL) and with drawing, against an
// empty frame (clear and finish) of the same target.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "support/OffscreenTarget.h"
#include "terrain/CTerrainLodEngine.h"
#include "terrain/TerrainCamera.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

enum Script { kOrbit = 0, kDescent = 1, kPan = 2 };

// Camera of frame f of a script; every script repeats.
test::TerrainCamera ScriptCamera(int script, int64_t f) {
    switch (script) {
    case kOrbit: // 20,000 km up, half a degree per frame
        return test::TerrainCamera::Above(std::fmod(0.5 * f, 360.0) - 180.0, 20.0, 2e7);
    case kDescent: { // 20,000 km down to 500 m over 300 frames, and back
        const int64_t k = f % 600;
        const int step = static_cast<int>(k < 300 ? k : 600 - k);
        return test::TerrainCamera::Above(10.0, 44.0, test::GeometricStep(2e7, 500.0, step, 300));
    }
    default: // 2 km up, about 55 m per frame eastwards
        return test::TerrainCamera::Above(10.0 + 0.0005 * (f % 20000), 44.0, 2000.0);
    }
}

void BM_TerrainEmptyFrame(benchmark::State &state) {
    test::OffscreenTarget target(kWidth, kHeight);
    if (!target.IsValid()) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
}
BENCHMARK(BM_TerrainEmptyFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Arguments: script, draw (0: the CPU step with no GL, 1: drawn).
void BM_TerrainFrame(benchmark::State &state) {
    const int script = static_cast<int>(state.range(0));
    const bool draw = state.range(1) != 0;
    test::OffscreenTarget target(kWidth, kHeight);
    if (!target.IsValid()) {
        state.SkipWithError("no GL context");
        return;
    }
    CTerrainLodEngine engine(draw ? nullptr : std::make_unique<HeadlessTerrainGraphics>());
    if (!engine.Init()) {
        state.SkipWithError("terrain pool not allocated");
        return;
    }
    int64_t frame = 0;
    double splits = 0, merges = 0, entries = 0;
    for (auto _ : state) {
        const test::TerrainCamera camera = ScriptCamera(script, frame++);
        if (draw) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            camera.LoadGLMatrices(kWidth, kHeight);
        }
        camera.Frame(engine);
        if (draw)
            glFinish();
        splits += engine.LastFrameStats().splits;
        merges += engine.LastFrameStats().merges;
        entries += engine.DrawListNext() - 1;
    }
    if (engine.DrawListNext() < 65) {
        state.SkipWithError("the mesh lost its roots");
        return;
    }
    const double frames = static_cast<double>(frame);
    state.counters["splits"] = splits / frames;
    state.counters["merges"] = merges / frames;
    state.counters["entries"] = entries / frames;
    engine.FreeNodes();
}
BENCHMARK(BM_TerrainFrame)
    ->ArgsProduct({{kOrbit, kDescent, kPan}, {0, 1}})
    ->ArgNames({"script", "draw"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(600);

} // namespace
