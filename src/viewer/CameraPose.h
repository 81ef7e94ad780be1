#pragma once

#include "core/Vector3D.h"

// The camera a view draws with: position, unit axes (right = forward x up)
// and the two heights, in world metres. Copying copies the 14 doubles.
struct CameraPose {
    kmt::Vector3D eye;
    kmt::Vector3D forward;
    kmt::Vector3D up;
    kmt::Vector3D right;
    double altitude = 0.0;          // |eye| - earth radius
    double heightAboveGround = 0.0; // altitude minus the ground height under the eye
};
