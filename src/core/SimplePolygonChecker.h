#pragma once

#include <vector>

#include "core/Vector2D.h"

// Simplicity test of a closed ring. The tolerance bounds products of
// coordinate differences (areas), so it has the square of the coordinates'
// unit. Quadratic in the number of points.
class SimplePolygonChecker {
public:
    SimplePolygonChecker() = default;
    explicit SimplePolygonChecker(double tolerance) : m_tolerance(tolerance) {}

    // Three points are always simple, even collinear ones.
    bool IsSimple(std::vector<kmt::Vector2D> ring) const;
    // a, b, c collinear and the path turning back at b.
    bool IsDegenerateCorner(const kmt::Vector2D &a, const kmt::Vector2D &b,
                            const kmt::Vector2D &c) const;
    // Proper crossing or collinear overlap (either segment inside the other,
    // or equal); touching at an end point does not count.
    bool SegmentsIntersect(const kmt::Vector2D &p1, const kmt::Vector2D &p2,
                           const kmt::Vector2D &p3, const kmt::Vector2D &p4) const;

private:
    double m_tolerance = 0.001;
};
