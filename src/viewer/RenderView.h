#pragma once

#include <cstdint>

#include "core/CullingView.h"
#include "labels/TextRender.h"
#include "scene/CullVisitor.h"
#include "scene/ScreenView.h"
#include "viewer/CameraPose.h"

// One of the up to four views of a window: its camera, projection, viewport
// and the matrices and frustum planes derived from them. All drawing is
// relative to the render origin (the eye), so the model-view holds the
// rotation only and single-precision vertex data stays accurate at globe
// scale.
class RenderView : public CullingView, public IScreenView {
public:
    enum ProjectionKind : int32_t { kPerspective = 0, kOrthographic = 1, kFrustum = 2 };

    RenderView();
    ~RenderView() override;

    // Ignored when width or height is below 2.
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    // Strictly inside the viewport (GL window coordinates, y up).
    bool ContainsPoint(int32_t x, int32_t y) const override;
    void GetViewport(int32_t out[4]) const override;
    // The window height the layout last set; without one, the top of the
    // viewport (a single view filling its window).
    int32_t GetWindowHeight() const override {
        return windowHeight > 0 ? windowHeight : viewport[1] + viewport[3];
    }
    bool UnProjectAtDepth(int32_t x, int32_t y, double depth, kmt::Vector3D &world) const override;
    kmt::Vector3D GetEyePosition() const override { return pose.eye; }
    kmt::Vector3D GetViewDirection() const override { return pose.forward; }

    // Loads model-view, projection and viewport into GL and makes this the
    // current view (g_currentView()); publishes the projection to the scene.
    void Apply();
    void ApplyProjection() const;
    // Model-view from the pose axes, projection read back from GL, frustum
    // planes. Needs a current GL context.
    void SetupModelview();
    // Loads an explicit frustum (or box) instead of the view's projection;
    // used by tiled captures.
    void SetFrustum(double left, double right, double bottom, double top, double zNear, double zFar,
                    bool orthographic);
    void LoadModelview() const;
    void ComputeFrustumPlanes();

    // gluProject of the world point; x, y truncated to GL window coordinates.
    bool Project(const kmt::Vector3D &world, int32_t &x, int32_t &y) const;
    // gluUnProject at the far plane.
    bool UnProject(int32_t x, int32_t y, kmt::Vector3D &world) const;

    // Stereo eyes from the mono pose (the projection kind must be kFrustum).
    void SetLeftEye(int32_t stereoDepthPercent);
    void SetRightEye(int32_t stereoDepthPercent);

    void DrawBorder() const;

    // Camera and render origin for this frame.
    void SetPose(const CameraPose &pose);
    void SetRenderOrigin(const kmt::Vector3D &origin) { m_renderOrigin = origin; }

    // Bit of this view in the visible masks of the objects it culls.
    uint8_t GetViewMask() const { return m_cullVisitor.GetViewMask(); }
    void SetViewMask(uint8_t mask) { m_cullVisitor.SetViewMask(mask); }
    // The view's render queues.
    CullVisitor &GetCullVisitor() { return m_cullVisitor; }

    CameraPose pose;
    CameraPose monoPose;
    int32_t projectionKind = kPerspective;
    int32_t savedProjectionKind = kPerspective;
    double zNear = 0.1, zFar = 10000.0;
    double left = -100.0, right = 100.0, top = 200.0, bottom = 0.0;
    float modelviewF[16] = {};
    double modelview[16] = {}; // GL column order
    double projection[16] = {};
    int32_t viewport[4] = {0, 0, 10, 10};
    int32_t windowHeight = 0;
    double fovY = 45.0;
    double aspect = 1.0;
    // The text pass of this view's scene frame: the texts shown while the
    // view draws join it and are drawn at the end of its frame.
    TextRender textPass;

private:
    void SetEye(const kmt::Vector3D &eye, double frustumLeft, double frustumRight);
    CullVisitor m_cullVisitor;
};

// The view last applied for drawing in the calling thread's frame (the
// window's render thread, or a capture on the host thread).
inline RenderView *g_currentView() {
    return static_cast<RenderView *>(CurrentFrame().currentView);
}
inline void SetCurrentView(RenderView *view) {
    CurrentFrame().currentView = view;
}

// Marks the calling thread as drawing a window while the scope lives: the
// window's render thread, or a capture holding the window's GL lock. Only
// there is the frame's current view the view being drawn; an exported call
// on the host thread sees the window's frame values too but must not follow
// the view pointers the render thread is writing.
class DrawingThreadScope {
public:
    DrawingThreadScope();
    ~DrawingThreadScope();
    DrawingThreadScope(const DrawingThreadScope &) = delete;
    DrawingThreadScope &operator=(const DrawingThreadScope &) = delete;
};
bool IsDrawingThread();
