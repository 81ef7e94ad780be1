#pragma once

#include <cstdint>

#include "core/Vector3D.h"

// One view of a window as the tasks that follow the mouse see it (the model
// editor): its viewport, the way back from a window point into the world and
// its camera. The render view implements it; the viewer hands it over only
// under the window's view-layout lock, so one call sees the matrices of one
// frame.
//
// Window points are GL window coordinates: x from the left, y up from the
// bottom of the client area.
class IScreenView {
public:
    // Strictly inside the viewport.
    virtual bool ContainsPoint(int32_t x, int32_t y) const = 0;
    // Left, bottom, width, height.
    virtual void GetViewport(int32_t viewport[4]) const = 0;
    // Height of the window's client area: a message's y, counted down from
    // the top, is this height minus the GL window y.
    virtual int32_t GetWindowHeight() const = 0;
    // The world point under the window point at a depth between 0 (near
    // plane) and 1 (far plane); false when the matrices cannot be inverted.
    virtual bool UnProjectAtDepth(int32_t x, int32_t y, double depth,
                                  kmt::Vector3D &world) const = 0;
    // The eye in world coordinates and the unit direction from it into the
    // scene.
    virtual kmt::Vector3D GetEyePosition() const = 0;
    virtual kmt::Vector3D GetViewDirection() const = 0;

protected:
    ~IScreenView() = default;
};
