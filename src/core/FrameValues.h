#pragma once

#include <cstdint>

#include "core/Vector3D.h"

// Values of the frame being drawn, shared by every subsystem that animates,
// pages or culls. Written by the render thread at the start of each frame
// (and by the captures on the host thread while they hold the GL lock).

// Frame counter: 1000 at load, one more per drawn frame. Visit stamps of
// reclaimable objects compare against it.
extern uint32_t g_frameNumber;
// timeGetTime in milliseconds at the start of the frame.
extern uint32_t g_frameTime;
// The camera eye, published in two copies: one for the culling code and one
// for the drawing code.
extern kmt::Vector3D g_eyePosition[2];

inline void PublishEyePosition(const kmt::Vector3D &eye) {
    g_eyePosition[0] = eye;
    g_eyePosition[1] = eye;
}
