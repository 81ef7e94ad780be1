/*
 * Measures closed rings and tests them for self-crossing, which SimplePolygonChecker decides.
 */
#include "core/PolygonChecks.h"

#include <cmath>

#include "core/SimplePolygonChecker.h"

double PolygonArea(const std::vector<kmt::Vector2D> &ring) {
    const size_t n = ring.size();
    if (n < 3)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // Adding n first keeps i = 0 from wrapping below zero.
        const kmt::Vector2D &previous = ring[(i + n - 1) % n];
        const kmt::Vector2D &next = ring[(i + 1) % n];
        // A unit square sums to 2, halved to 1.
        sum += ring[i].y * (previous.x - next.x);
    }
    return std::fabs(sum * 0.5);
}

bool IsSimplePolygon(const std::vector<kmt::Vector2D> &ring) {
    if (ring.size() < 3)
        return false;
    return SimplePolygonChecker(0.001).IsSimple(ring);
}
