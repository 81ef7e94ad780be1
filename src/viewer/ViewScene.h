#pragma once

#include <cstdint>

#include "viewer/CameraPose.h"

// What the view layout and the captures ask of the window's scene manager:
// the scene's drawing of one view, its request frame around a cull pass, its
// pre-passes and the camera and objects of the inset view. The scene manager
// implements it; the layout never draws scene content itself.
class ViewScene {
public:
    virtual ~ViewScene() = default;

    // Reset the request queues' cutoffs before a cull pass / swap them after.
    virtual void BeginRequestFrame() = 0;
    virtual void EndRequestFrame() = 0;
    // Draws the scene for the view made current by RenderView::Apply.
    virtual void RenderViewFrame(bool *cameraChanged) = 0;
    // Per-view pre-passes (reflections) run while the reflection pass is on.
    virtual bool IsReflectionOn() const = 0;
    virtual void ViewPrepass() = 0;
    // Water bump maps; also run by the captures before they draw.
    virtual void WaterPrepass() = 0;
    // Inset view of layout mode 5: its camera and its own objects. The frame's
    // main camera comes as copied under the navigation lock: the view-layout
    // lock the caller holds comes after that lock.
    virtual void UpdateSubViewCamera(const CameraPose &frame) = 0;
    virtual CameraPose GetSubViewPose() const = 0;
    virtual void DrawSubView() = 0;

    // Screen overlays (the HUD) over a capture that shows the whole window
    // in one tile of the given size.
    virtual void DrawScreenOverlays(int32_t /*width*/, int32_t /*height*/) {}
    // The scene's last pass of a frame (software antialiasing mode).
    virtual void EndFramePass(uint8_t softwareAntialiasMode) = 0;
    // The scene's copies of the client size (the captures draw at other sizes).
    virtual void SetViewSize(int32_t width, int32_t height) = 0;
    // The scene camera, and its axes replaced while a capture draws a tile.
    virtual CameraPose GetCameraPose() const = 0;
    virtual void SetCameraAxes(const kmt::Vector3D &forward, const kmt::Vector3D &up,
                               const kmt::Vector3D &right) = 0;
    // The sun direction of the frame, for the sky and atmosphere.
    virtual void SetSunDirection(const kmt::Vector3D &direction) = 0;
};

// Stores the projection matrix (16 doubles, GL column order) of the view
// being applied, for the scene's screen-space drawing.
void CopyViewMatrix(const double matrix[16]);
const double *ViewProjectionMatrix();
