#pragma once

#include <cstdint>
#include <vector>

#include "core/MonotoneTriangulator.h"
#include "core/Vector2D.h"

// Triangulates a planar polygon given as several rings (outer rings, holes,
// islands) over the caller's points. ringStarts[i] is the index of ring i's
// first point; a ring ends where the next one starts and may repeat its first
// point at its end. Appends three indices per triangle to `triangles` (which
// is not cleared), every triangle counter-clockwise (x right, y up).
//
// A ring of a single point (a Steiner point) changes nothing.
//
// Rings that cross or touch themselves or each other at their own vertices
// are filled by their even-odd region (what the GLU tessellator's odd
// winding rule fills).
//
// Returns 0 on success, 1 on failure: no rings, only rings of a single
// point, ring starts out of order or outside the points, coordinates that
// are not finite, edges crossing away from the rings' vertices (their
// even-odd region has corners that are none of the caller's points: the
// overload below fills it), or (when every ring has the same orientation) a
// ring that cannot be triangulated. Sets `reversed` to 1 when the outer rings were
// counter-clockwise and were walked in reverse; never writes it otherwise.
//
// Safe to call from several threads at once: all working state is per call.
int TriangulateWithHoles(const std::vector<kmt::Vector2D> &points,
                         const std::vector<int> &ringStarts, std::vector<int> &triangles,
                         uint8_t &reversed);

// The same, and rings whose edges cross are split at their crossings and
// their even-odd region filled (what the GLU tessellator's odd winding rule
// fills) instead of answering 1. The crossing points are appended to
// `crossingPoints`: an index i at or past points.size() names
// (*crossingPoints)[i - points.size()], counting what the list held before.
int TriangulateWithHoles(const std::vector<kmt::Vector2D> &points,
                         const std::vector<int> &ringStarts, std::vector<int> &triangles,
                         uint8_t &reversed, std::vector<kmt::Vector2D> *crossingPoints);

// The indices of the ring first..last (inclusive) without consecutive
// repeated points and spikes (removing one can make another), the closing
// duplicate included: what the triangulation works on. Empty when fewer
// than three vertices are left, as the ring then encloses nothing.
void CleanRingIndices(const std::vector<kmt::Vector2D> &points, int first, int last,
                      std::vector<int> &out);

// Orientation of the ring first..last (inclusive), read at its topmost vertex.
bool IsRingCounterClockwise(const std::vector<kmt::Vector2D> &points, int first, int last);

// Circle around the bounding box of the ring first..last.
void RingBoundingCircle(const std::vector<kmt::Vector2D> &points, int first, int last,
                        double &centreX, double &centreY, double &radius);

// True when every edge of ring `inner` lies inside ring `outer` without
// touching it. Both spans need their bounding circles.
bool RingInsideRing(const RingSpan &inner, const RingSpan &outer,
                    const std::vector<kmt::Vector2D> &points);

// Both end points inside the ring and the segment touches none of its edges.
bool SegmentInsideRing(const kmt::Vector2D &a, const kmt::Vector2D &b,
                       const std::vector<kmt::Vector2D> &points, const RingSpan &ring);

// Crossing-number test of a point against the ring first..last.
bool PointInRing(const kmt::Vector2D &point, const std::vector<kmt::Vector2D> &points, int first,
                 int last);

// True when segments ab and cd cross, touch or overlap.
bool SegmentsTouch2D(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c,
                     const kmt::Vector2D &d);
