#pragma once

#include <vector>

#include "core/Vector2D.h"

// One closed loop of a polygon whose rings crossed: point indices in ring
// order (an index at or past the point count names a crossing point), and
// whether the loop bounds filled area from outside (it lies inside an even
// number of other loops) or is a hole.
struct RingLoop {
    std::vector<int> indices;
    bool outer = true;
    // The loop directly holding this one (the innermost of the loops
    // holding it), -1 when none does. For a hole, the outer loop it is cut
    // out of.
    int enclosing = -1;
};

// Splits rings (lists of point indices, closing duplicate left out) at every
// point where two of their edges cross and then at every position a split
// ring visits twice, into loops that only touch. The even-odd region of the
// rings is what the outer loops enclose less what the holes enclose.
// Crossing points are appended to `crossings`; crossing k has the index
// points.size() + k.
//
// `everyPiece`, when given, is set to whether the loops hold every piece of
// the cut rings left after pieces running along each other in pairs drop
// out, each once: their even-odd region is then that of the rings with the
// crossing points cut in. It is false when a walk could not be closed, which
// only rounding of positions could cause.
//
// `exactRoles`, when given, is set to whether every test the split and the
// outer/hole decisions rest on came out beyond rounding: no two edges it
// left whole cross or touch where exact arithmetic would say otherwise, and
// each loop's role was read from one of its vertices lying clearly inside
// or outside each other loop. The roles are then those exact arithmetic
// gives, provided the pieces cut at crossing points do not cross again.
std::vector<RingLoop> SplitRingsAtCrossings(const std::vector<kmt::Vector2D> &points,
                                            const std::vector<std::vector<int>> &rings,
                                            std::vector<kmt::Vector2D> &crossings,
                                            bool *everyPiece = nullptr,
                                            bool *exactRoles = nullptr);

// True when the cross product (b - a) x (c - a), computed in doubles as
// (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), has the sign
// exact arithmetic gives it (zero included): it lies beyond its rounding
// error, or both its terms are exactly zero.
bool OrientationSignIsExact(const kmt::Vector2D &a, const kmt::Vector2D &b,
                            const kmt::Vector2D &c);

// True when the orientation tests of the edges ab and cd tell exactly
// whether and where they meet. Edges from one position meet nowhere else
// unless they run along each other from there, which a clear turn or a
// clear bend back at that position rules out; other edges need the sign of
// every end point's side of the other edge exact.
bool EdgeContactIsExact(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c,
                        const kmt::Vector2D &d);
