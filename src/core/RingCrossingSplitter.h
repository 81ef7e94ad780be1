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
std::vector<RingLoop> SplitRingsAtCrossings(const std::vector<kmt::Vector2D> &points,
                                            const std::vector<std::vector<int>> &rings,
                                            std::vector<kmt::Vector2D> &crossings,
                                            bool *everyPiece = nullptr);
