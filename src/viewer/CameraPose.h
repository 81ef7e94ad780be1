#pragma once

#include "core/Vector3D.h"

// The camera a view draws with: position, unit axes (right = forward x up)
// and the two heights, in world metres, and the navigation's two angles.
// Copying copies the 16 doubles.
struct CameraPose {
    kmt::Vector3D eye;
    kmt::Vector3D forward;
    kmt::Vector3D up;
    kmt::Vector3D right;
    double altitude = 0.0;          // |eye| - earth radius
    double heightAboveGround = 0.0; // altitude minus the ground height under the eye
    // Radians. The frame passes that orient by them (the weather) take them
    // from here, copied under the navigation lock with the rest, not from
    // the scene the host writes meanwhile.
    double tilt = 0.0;
    double heading = 0.0;
};
