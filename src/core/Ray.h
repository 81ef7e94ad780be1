#pragma once

#include "core/Vector3D.h"

namespace kmt {

// Origin and direction of every ray query. The direction is not normalised
// unless a query asks for it; ray parameters are in units of its length.
struct Ray {
    Vector3D origin;
    Vector3D direction;

    constexpr Ray() = default;
    constexpr Ray(const Vector3D &origin_, const Vector3D &direction_)
        : origin(origin_), direction(direction_) {}
};

} // namespace kmt
