#pragma once

#include <cmath>

#include "core/Vector2D.h"

// Side of c relative to the directed line ab as exact arithmetic has it: 1
// left, -1 right, 0 on it. The cross product (b - a) x (c - a) in doubles
// decides when it lies beyond its rounding error, which it does for nearly
// every triple of real data; the rest are worked out exactly.
int ExactOrientationSign(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c);

inline int OrientationSign(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c) {
    const double left = (b.x - a.x) * (c.y - a.y), right = (b.y - a.y) * (c.x - a.x);
    const double cross = left - right;
    // Shewchuk's bound for the orientation test, (3 + 16 eps) eps of the
    // terms' magnitude, with room to spare for rounding the bound itself;
    // the constant covers products rounded among subnormal numbers, whose
    // error is absolute.
    const double bound = 8.8e-16 * (std::abs(left) + std::abs(right)) + 1e-300;
    if (cross > bound)
        return 1;
    if (cross < -bound)
        return -1;
    return ExactOrientationSign(a, b, c);
}
