#pragma once

#include "core/Vector3D.h"

// What a scene layer asks of the current window to fly its camera to a
// spot of the scene. The render window implements it; the routes it stops
// live above this folder.
class ISceneFlightWindow {
public:
    // Interaction mode 0, no drag or mouse capture, no camera motion; stops
    // the camera route and the scene route; then flies to `eye` looking
    // along `direction` (world coordinates) and updates the cursor.
    virtual void FlyToSpot(const kmt::Vector3D &eye, const kmt::Vector3D &direction) = 0;

protected:
    ~ISceneFlightWindow() = default;
};
