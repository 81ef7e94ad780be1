#pragma once

#include <cstdint>

// How a terrain modifier changes the heights inside its ring.
enum ElevationBehaviorMode : int32_t {
    ElevationSet = 0,
    ElevationRaiseOnly = 1,
    ElevationLowerOnly = 2,
};
