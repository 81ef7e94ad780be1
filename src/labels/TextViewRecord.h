#pragma once

#include <cstdint>

#include "core/Vector3D.h"

// What a text pass knows of the view it draws: filled by the frame for each
// view (a window's overlay pass fills only the viewport).
struct TextViewRecord {
    int32_t viewport[4] = {0, 0, 0, 0}; // x, y, width, height in pixels
    kmt::Vector3D eye;
    kmt::Vector3D forward; // unit view direction
    kmt::Vector3D up;      // unit screen up, world space
    kmt::Vector3D right;   // unit screen right, world space
    int32_t reserved = 0;
    // Perspective frustum: left, right, bottom, top, near, far.
    double frustum[6] = {0, 0, 0, 0, 0, 0};
    // Scene texts send positions relative to this point (32-bit floats stay
    // exact near it); the frame moves it to the eye when the eye is more
    // than about 316 m away.
    kmt::Vector3D textOrigin;
    // Turns a world position into the frame's model-view coordinates (the
    // negated render origin).
    kmt::Vector3D renderOffset;
};
