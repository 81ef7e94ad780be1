#pragma once

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FeatureLayer/CFeatureBlock.h"
#include "core/Vector3D.h"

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

// A frame of the draw scenes: cleared, depth-tested, looking from `eye`
// (rendered relative to it) towards the world centre, north up.
inline void BeginFrameLookingDown(const kmt::Vector3D &eye, int width, int height, double nearPlane,
                                  double farPlane) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, double(width) / height, nearPlane, farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    kmt::Vector3D down = -eye;
    down.Normalize();
    gluLookAt(0, 0, 0, down.x, down.y, down.z, 0, 0, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
}

// What a block's own transform puts on the matrix stack for a bare peer:
// its matrix, moved to its centre relative to the eye.
inline void MultBlockMatrix(const CFeatureBlock &block, const kmt::Vector3D &eye) {
    kmt::Matrix4F m = block.GetBlockMatrix();
    const kmt::Vector3D offset = block.GetCenter() - eye;
    m.m[12] = float(offset.x);
    m.m[13] = float(offset.y);
    m.m[14] = float(offset.z);
    glMultMatrixf(m.m);
}

// Whether a scene's two draws paint the same picture: a good part of it
// (one pixel in twenty) painted, and at most one pixel in a thousand more
// than 5/255 off in a colour channel. The scene offers BeginFrame,
// DrawOurs, DrawBare and ReadRGBA.
template <class Scene> bool PaintSamePicture(Scene &scene) {
    scene.BeginFrame();
    scene.DrawOurs();
    const std::vector<uint8_t> ours = scene.ReadRGBA();
    scene.BeginFrame();
    scene.DrawBare();
    const std::vector<uint8_t> bare = scene.ReadRGBA();
    if (ours.size() != bare.size())
        return false;
    size_t differing = 0, lit = 0;
    for (size_t i = 0; i + 3 < ours.size(); i += 4) {
        bool same = true;
        for (size_t c = 0; c < 3; ++c)
            same = same && std::abs(int(ours[i + c]) - int(bare[i + c])) <= 5;
        differing += same ? 0 : 1;
        lit += (ours[i] | ours[i + 1] | ours[i + 2]) != 0 ? 1 : 0;
    }
    const size_t pixels = ours.size() / 4;
    return lit > pixels / 20 && differing * 1000 < pixels;
}
