#pragma once

#include <atomic>
#include <cstdint>

#include "core/Vector3D.h"

class CullingView;
class DynamicWater;
class TextRender;

// The values of the frame a window is drawing: its frame counter and time,
// the camera eye, the view being culled and the view being drawn. Several
// viewers draw at once, each on its own render thread, so these values
// belong to a window, never to the process.
//
// Who sees which values:
// - A render window owns one FrameContext and installs it (FrameContextScope)
//   on its render thread for the thread's whole life; a capture on the host
//   thread installs it while it holds the window's GL lock; an exported call
//   installs the current viewer's context for the call (the entry guard).
// - Code running there reads the values through the accessors below, which
//   keep the names the engine has always used (g_frameNumber() and so on).
// - A thread with nothing installed (a test, a tool) has a context of its own:
//   it never sees a window's values and no window sees its values.
// - A loader thread, the memory monitor or the terrain pager working for a
//   window reads that window's frame number as
//       window.GetFrameContext().frameNumber.load()
//   (ISceneWindow::GetFrameContext), or installs the window's context with a
//   FrameContextScope for the duration of its job so that g_frameNumber()
//   answers for that window. Only the counter and the time are atomics: the
//   eye and the two view pointers are written and read under the window's GL
//   lock only (by its render thread or a capture).
struct FrameContext {
    // A context is known by its serial while it lives (FrameNumberOf).
    FrameContext();
    ~FrameContext();
    FrameContext(const FrameContext &) = delete;
    FrameContext &operator=(const FrameContext &) = delete;

    // Unique in the process and never reused, unlike the context's address:
    // what a window's context stands for in caches kept beyond its life.
    const uint64_t serial = NextSerial();
    // 1000 at load, one more per drawn frame. Visit stamps of reclaimable
    // objects compare against it.
    std::atomic<uint32_t> frameNumber{1000};
    // timeGetTime in milliseconds at the start of the frame.
    std::atomic<uint32_t> frameTime{0};
    // The camera eye, published in two copies: one for the culling code and
    // one for the drawing code.
    kmt::Vector3D eyePosition[2];
    // The view whose cull pass is running; null outside a cull pass.
    CullingView *cullingView = nullptr;
    // The view last applied for drawing (a RenderView of the viewer).
    CullingView *currentView = nullptr;
    // Projection of the view last applied, in GL column order.
    double viewProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Whether the terrain relief is shown in this frame (flat filled shapes
    // then push their faces towards the eye to stay above the ground).
    std::atomic<bool> terrainReliefShown{false};
    // The view is changing in this frame: the camera moved, or a stereo or
    // capture pass draws it. Feature blocks then refine their heights less
    // often, and the window's loaders pause after every request, so that the
    // render thread keeps the frame rate while the view moves.
    std::atomic<bool> viewChanging{false};
    // The occlusion pass of the view being drawn: the query object its
    // occluders count their samples with (0 when the GL has none), and the
    // water surface most visible in it: its visible sample count and its
    // water level above the sphere (metres). The pass resets the count;
    // the scene reads both to decide on water and reflections.
    uint32_t occlusionQuery = 0;
    uint32_t waterSamples = 0;
    double waterLevel = 0.0;
    // The text pass texts join while they are drawn (a view's around its
    // scene pass, the window's around its overlay labels); null outside.
    // Render thread only.
    TextRender *activeTextPass = nullptr;
    // The water effect the view's water surfaces are drawn with, for the
    // surfaces to give it their own colour and eye; null outside that pass.
    // Render thread only.
    DynamicWater *activeWater = nullptr;
    // Consecutive scene billboards skip the state they share: the kind of
    // the last draw (1 after a billboard, else the effect index of the item
    // drawn), whether other drawing has touched the state since, and the
    // texture and colour last set. The queue drawing invalidates it.
    struct BillboardState {
        int kind = 0;
        bool dirty = true;
        uint64_t texture = 0;
        int color[4] = {-1, -1, -1, -1};
    } billboardState;
    // Vertices drawn by the scene models in this frame (the statistics text
    // shows them as triangles). Render thread only.
    uint64_t drawnVertices = 0;
    // The window's skinning program (a GL name, 0 without one), made at its
    // GL set-up: the characters of the shared tree draw with the program of
    // the window drawing them, which outlives the one that made them only
    // by chance. Render thread and captures.
    uint32_t skinningProgram = 0;

private:
    static uint64_t NextSerial();
};

// The context installed on the calling thread, else the thread's own.
FrameContext &CurrentFrame();
// Whether a window's context is installed on the calling thread (a render
// thread, a capture, a guarded call); false on a thread left with its own.
bool FrameContextInstalled();

// The frame counter of the live context with that serial, read from any
// thread: false once that context has ended. Caches shared by the windows
// age a stamp in the frames of the window that made it, since every window
// counts its own frames from 1000.
bool FrameNumberOf(uint64_t serial, uint32_t &frameNumber);

// Installs a context on the calling thread until the scope ends; scopes nest
// and restore what was installed before.
class FrameContextScope {
public:
    explicit FrameContextScope(FrameContext &context);
    ~FrameContextScope();
    FrameContextScope(const FrameContextScope &) = delete;
    FrameContextScope &operator=(const FrameContextScope &) = delete;

private:
    FrameContext *m_previous;
};

// The frame values of the calling thread's frame, under their old names.
inline std::atomic<uint32_t> &g_frameNumber() {
    return CurrentFrame().frameNumber;
}
inline std::atomic<uint32_t> &g_frameTime() {
    return CurrentFrame().frameTime;
}
inline kmt::Vector3D (&g_eyePosition())[2] {
    return CurrentFrame().eyePosition;
}

inline void PublishEyePosition(const kmt::Vector3D &eye) {
    FrameContext &frame = CurrentFrame();
    frame.eyePosition[0] = eye;
    frame.eyePosition[1] = eye;
}
