#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector2D.h"

// Triangulates one ring of 2D points into indices of the ring, three per
// triangle. A closed ring (first point repeated as the last) is fanned with
// diagonal tests, falling back to classic ear clipping; any other ring is cut
// recursively at its leftmost vertex. The fans expect a clockwise ring (x
// right, y up) and then give counter-clockwise triangles.
//
// Built, loaded once, run once. Triangulators share no state; the cutter of
// open rings keeps its working lists per thread.
class EarClipTriangulator {
public:
    // Rings of this many points or more are refused.
    static constexpr int kMaxPoints = 65536;
    static constexpr int kTooManyPoints = 4;

    EarClipTriangulator() = default;
    EarClipTriangulator(const EarClipTriangulator &) = delete;
    EarClipTriangulator &operator=(const EarClipTriangulator &) = delete;

    // 0 when loaded; kTooManyPoints (nothing loaded) for 65,536 points or more.
    int SetPolygon(const std::vector<kmt::Vector2D> &ring);

    // Appends the triangles to `triangles`. 0 on success (a ring of fewer than
    // three points gives none); 1 when nothing is loaded, a coordinate is not
    // finite, or the ear-clipping fallback gave up (the list then keeps the
    // triangles found so far). When the fans make no progress the list is
    // emptied and the fallback's triangles are returned as it made them.
    int TriangulateEarClip(std::vector<int> &triangles);

    // SetPolygon and TriangulateEarClip in one call, with their answers
    // (SetPolygon's first) and triangles; an open ring is cut where it lies,
    // not copied first.
    static int Triangulate(const std::vector<kmt::Vector2D> &ring, std::vector<int> &triangles);

    int Mode() const { return m_mode; }
    bool IsClosed() const { return m_closed != 0; }

private:
    enum Mode { kNothingLoaded = 0, kClosedRing = 1, kGeneralRing = 3 };

    // Over the closed-mode ring. 1 when no fan could be cut.
    int TriangulateByFans(std::vector<int> &triangles) const;
    int ClipEars(std::vector<int> &triangles) const;

    int m_mode = kNothingLoaded;
    uint8_t m_closed = 0;
    std::vector<int> m_ringIndices;
    std::vector<kmt::Vector2D> m_ringPoints;
    std::vector<kmt::Vector2D> m_points;
};

// True when the segments properly cross; touching at an end point, parallel
// and collinear segments do not count.
bool SegmentsIntersect2D(double x1, double y1, double x2, double y2, double x3, double y3,
                         double x4, double y4);

// True when the segment properly crosses one of the edges p0-p1 .. p[n-3]-p[n-2]
// of the list (the last edge is left out); lists of two points or fewer never.
bool SegmentCrossesPolyline(const kmt::Vector2D &a, const kmt::Vector2D &b,
                            const std::vector<kmt::Vector2D> &polyline);

// False only for a proper (non-degenerate) counter-clockwise triangle.
bool TriangleDegenerateOrClockwise(const kmt::Vector2D &a, const kmt::Vector2D &b,
                                   const kmt::Vector2D &c);

// Crossing-number test against a closed ring (last point equal to the first);
// vertices at the point's own height count as below it.
bool PointInPolygon(const kmt::Vector2D &point, const std::vector<kmt::Vector2D> &ring);

// The exact sign (-1, 0, 1) of a*b - c*d, free of rounding.
int SignOfDeterminant2x2(double a, double b, double c, double d);
