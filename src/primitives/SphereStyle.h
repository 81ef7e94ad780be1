#pragma once

#include <cstdint>

// Which part of a sphere is drawn.
enum SphereStyle : int32_t {
    SphereNormal = 0,
    SphereUpperHalf = 1,
    SphereLowerHalf = 2,
    SphereUpperHalfBase = 3,
    SphereLowerHalfBase = 4,
};
