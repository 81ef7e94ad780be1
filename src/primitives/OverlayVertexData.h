#pragma once

#include <vector>

#include "platform/sync/CriticalSection.h"

// The copy of a ground-clamped shape's outline that the terrain loader thread
// reads: (longitude, latitude) offsets of the outline points from the centre
// of the enclosing circle, the centre and the radius, all in radians. Written
// by the shape on the render thread and read by the loader, each under the
// copy's own lock, so the loader never takes the shape's lock.
struct OverlayVertexData {
    std::vector<float> offsets;
    double centerLongitude = 0.0;
    double centerLatitude = 0.0;
    float radius = 0.0f;
    mutable platform::CriticalSection lock;
};
