#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/sync/CriticalSection.h"
#include "viewer/CameraPose.h"
#include "viewer/RenderView.h"

class ISceneWindow;
class ViewScene;

// Splits a window's client area into up to four views and runs the
// per-frame work over the active ones: viewports from the client size, clip
// planes, fog and cameras from the camera pose, culling and drawing.
//
// Layout modes: 0 one view; 1 two, stacked; 2 two, side by side; 3 three
// columns; 4 four quarters; 5 one view with an inset view (view 1) over it;
// 6 one orthographic view over a blue background.
class ViewLayout {
public:
    static constexpr int kViewCount = 4;
    static constexpr uint8_t kModeCount = 7;

    ViewLayout();
    ~ViewLayout();
    ViewLayout(const ViewLayout &) = delete;
    ViewLayout &operator=(const ViewLayout &) = delete;

    void Init(ViewScene *scene, uint8_t mode, int32_t width, int32_t height);
    // The window whose views these are: their cull passes keep its overlay.
    void SetSceneWindow(ISceneWindow *window);
    // Ignored when a side is 10 pixels or less.
    void SetClientSize(int32_t width, int32_t height);
    // Modes above 6 leave the mode unchanged.
    void SetLayoutMode(uint8_t mode);
    void SetInsetRect(float x, float y, float w, float h);
    void SetFovY(double degrees);
    // Clip planes, fog and view cameras for this frame. interactionMode 13
    // (walking) uses the walking clip range.
    void SetCameras(const CameraPose &pose, uint8_t interactionMode = 0);
    // The cull pass of the frame ahead of DrawViews, which issues no GL: the
    // render thread runs it without the GL driver lock. False when the views
    // cull inside DrawViews (stereo culls with the left eye's frustum).
    bool CullViewsAhead(bool cameraChanged);
    // Culls first unless CullViewsAhead already did for this frame.
    void DrawViews(bool *cameraChanged, bool culledAhead = false);
    void CullAllViews();
    void CullView(RenderView &view);
    void RunViewPrepasses();
    void ResetCullVisitors();
    void ResetCullVisitorsLocked();
    void Clear();

    // View under a window point (top-left origin); view 0 when none.
    RenderView *ViewAt(int32_t x, int32_t y);
    bool UnProjectAt(int32_t x, int32_t y, kmt::Vector3D &world);
    bool ProjectToWindow(const kmt::Vector3D &world, int32_t &x, int32_t &y, int viewIndex);
    void DrawSplitters() const;

    uint8_t GetLayoutMode() const { return m_mode; }
    int ActiveViewCount() const { return kActiveViews[m_mode]; }
    RenderView &GetView(int index) { return m_views[index]; }
    const RenderView &GetView(int index) const { return m_views[index]; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    double Near() const { return m_near; }
    // The near clip distance until the next SetCameras chooses it again.
    void SetNear(double zNear);
    double Far() const { return m_far; }
    double FovY() const { return m_fovY; }
    // The main view's clip distances of the latest frame, for queries from
    // other threads than the one drawing (it sets them under the lock).
    void MainClipRange(double &zNear, double &zFar) const {
        zNear = m_mainNear.load();
        zFar = m_mainFar.load();
    }
    // The clear colour of the layout mode (blue in mode 6, else black).
    void ClearColour(float rgba[4]) const;

    platform::CriticalSection &Lock() { return m_lock; }
    RenderView *PassView() const { return m_passView; }

private:
    static constexpr uint8_t kActiveViews[kModeCount] = {1, 2, 2, 3, 4, 2, 1};

    void ApplyViewports();
    void ApplyFog(const CameraPose &pose, double fogDistance);
    void DrawViewsMono(bool *cameraChanged, bool culledAhead);
    void DrawViewsStereo(bool *cameraChanged);
    void CullIfDue(bool cameraChanged);
    void DrawInsetBackground(const RenderView &inset) const;

    mutable platform::CriticalSection m_lock;
    ViewScene *m_scene = nullptr;
    std::array<RenderView, kViewCount> m_views;
    std::atomic<double> m_mainNear{m_views[0].zNear};
    std::atomic<double> m_mainFar{m_views[0].zFar};
    int32_t m_width = 10, m_height = 10;
    int32_t m_halfWidth = 0, m_halfHeight = 0;
    uint8_t m_mode = 0;
    double m_fovY = 45.0;
    double m_near = 0.1, m_far = 10000.0;
    RenderView *m_passView;
    float m_inset[4] = {0.0f, 0.0f, 0.4f, 0.5f};
};

// In layout mode 5 the view under the last mouse press, else null; set by
// the input handler, cleared by a layout change.
extern RenderView *g_inputView;
