#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector2D.h"

// How a height item changes the samples inside its ring.
enum class HeightRingMode : uint8_t {
    Set,       // the sample becomes the altitude
    RaiseOnly, // ... when the altitude is above it
    LowerOnly, // ... when the altitude is below it
};

// Changes the samples of a 17 x 17 height grid (north row first) that lie
// inside the ring. The ring is in grid coordinates: sample k at the centre of
// the unit cell [k, k + 1), columns from the west, rows from the south. A
// cell counts as inside when the ring covers at least 1/256 of it. Rings of
// fewer than 3 points change nothing.
void ApplyHeightRing(float *heights, const std::vector<kmt::Vector2D> &ring, double altitude,
                     HeightRingMode mode);
