#pragma once

#include <cmath>

#include "core/Vector2D.h"

// Side of c relative to the directed line ab as exact arithmetic has it: 1
// left, -1 right, 0 on it. The cross product (b - a) x (c - a) in doubles
// decides when it lies beyond its rounding error, which it does for nearly
// every triple of real data; the rest are worked out exactly.
int ExactOrientationSign(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c);

inline int OrientationSign(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c) {
    const double abx = b.x - a.x, aby = b.y - a.y, acx = c.x - a.x, acy = c.y - a.y;
    const double left = abx * acy, right = aby * acx;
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
    // A difference of doubles is zero only where they are equal, so a term
    // with a zero factor is exactly zero: most triples left to this point
    // hold one point twice (edges from one vertex) or share a coordinate.
    if ((abx == 0 || acy == 0) && (aby == 0 || acx == 0))
        return 0;
    return ExactOrientationSign(a, b, c);
}
