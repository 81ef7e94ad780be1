#pragma once

#include <benchmark/benchmark.h>

#include <GL/glew.h>

// Frames of a scene drawn one of two ways, the engine's draw (argument 0)
// or the bare GL calls of the same arrays (argument 1), once both are seen
// to paint the same image: a peer that painted less would make a faster
// figure that means nothing. The scene offers IsValid, PaintSameImage,
// BeginFrame, DrawOurs and DrawBare; frames end at glFinish.
template <class Scene>
void RunDrawComparison(benchmark::State &state, Scene &scene, const char *oursLabel,
                       const char *bareLabel) {
    if (!scene.IsValid()) {
        state.SkipWithError("no off-screen GL target or nothing to draw");
        return;
    }
    if (!scene.PaintSameImage()) {
        state.SkipWithError("the bare calls paint another image than the engine's draw");
        return;
    }
    const bool bare = state.range(0) == 1;
    for (auto _ : state) {
        scene.BeginFrame();
        if (bare)
            scene.DrawBare();
        else
            scene.DrawOurs();
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error during the frames");
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(bare ? bareLabel : oursLabel);
}
