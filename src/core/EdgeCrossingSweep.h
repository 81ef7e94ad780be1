#pragma once

#include <vector>

#include "core/MonotoneTriangulator.h"
#include "core/Vector2D.h"

// How the edges of a set of rings meet besides at their own shared ring
// vertices: `Cross` when two edges cross at a point inside both, `Touch`
// when none crosses but a vertex lies on another edge, two vertices share a
// position or two edges run along each other.
enum class EdgeContact { None, Touch, Cross };

// Sweeps a horizontal line over the rings' edges from top to bottom, keeping
// the edges it cuts in their order from left to right. Two edges that cross
// are neighbours in that order somewhere before their first crossing, so
// only neighbours are tested, and the sweep stops at the first crossing:
// O(n log n) whatever the rings' shape.
//
// Touches do not change the order, so the sweep goes on past them; they are
// found where the touching edges are neighbours (a vertex on another edge)
// or from the sorted vertices (two vertices at one position).
//
// When `sweepOrder` is given and the rings have enough edges for the sweep,
// it receives every ring vertex (point index) in the sweep's order: from top
// to bottom, left to right at one height, by point index at one position.
// This is the order the monotone triangulator visits them in, which then
// need not sort them again; it is left empty when the rings were small
// enough to pair every two edges.
EdgeContact FindEdgeContact(const std::vector<kmt::Vector2D> &points,
                            const std::vector<RingSpan> &rings,
                            std::vector<int> *sweepOrder = nullptr);
