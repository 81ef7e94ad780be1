#include "core/SimplePolygonChecker.h"

#include <cmath>

bool SimplePolygonChecker::IsDegenerateCorner(const kmt::Vector2D &a, const kmt::Vector2D &b,
                                              const kmt::Vector2D &c) const {
    const double e = m_tolerance;
    const double cross = (c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y);
    if (!(std::fabs(cross) < e))
        return false;
    return (a.x - b.x) * (b.x - c.x) <= -e || (a.y - b.y) * (b.y - c.y) <= -e;
}

bool SimplePolygonChecker::SegmentsIntersect(const kmt::Vector2D &p1, const kmt::Vector2D &p2,
                                             const kmt::Vector2D &p3,
                                             const kmt::Vector2D &p4) const {
    const double e = m_tolerance;
    const double s1 = (p4.x - p3.x) * (p1.y - p3.y) - (p1.x - p3.x) * (p4.y - p3.y);
    const double s2 = (p4.x - p3.x) * (p2.y - p3.y) - (p2.x - p3.x) * (p4.y - p3.y);
    if (std::fabs(s1) < e && std::fabs(s2) < e) {
        // Collinear: overlapping when a point of one lies strictly inside the
        // other's extent on x or on y. Testing only the first segment's ends
        // would miss a second segment lying inside the first, or an equal
        // one, so the second's ends and the first's midpoint are tried too.
        const auto strictlyWithin = [e](const kmt::Vector2D &p, const kmt::Vector2D &a,
                                        const kmt::Vector2D &b) {
            return (p.x - a.x) * (p.x - b.x) <= -e || (p.y - a.y) * (p.y - b.y) <= -e;
        };
        const kmt::Vector2D middle((p1.x + p2.x) * 0.5, (p1.y + p2.y) * 0.5);
        return strictlyWithin(p1, p3, p4) || strictlyWithin(p2, p3, p4) ||
               strictlyWithin(p3, p1, p2) || strictlyWithin(p4, p1, p2) ||
               strictlyWithin(middle, p3, p4);
    }
    if (s1 * s2 > e)
        return false;
    const auto side = [&](const kmt::Vector2D &p) {
        return (p2.x - p1.x) * (p.y - p1.y) - (p2.y - p1.y) * (p.x - p1.x);
    };
    return s1 * s2 <= -e && side(p3) * side(p4) <= -e;
}

bool SimplePolygonChecker::IsSimple(std::vector<kmt::Vector2D> ring) const {
    const size_t n = ring.size();
    if (n < 3)
        return false;
    if (n == 3)
        return true;
    for (size_t i = 0; i < n; ++i) {
        if (IsDegenerateCorner(ring[i], ring[(i + 1) % n], ring[(i + 2) % n]))
            return false;
        // Edges sharing a point with edge i are skipped: edge i - 1, and edge
        // 0 for the closing edge.
        const size_t firstEdge = (i == n - 1) ? 1 : 0;
        for (size_t j = firstEdge; j + 2 <= i; ++j)
            if (SegmentsIntersect(ring[i], ring[(i + 1) % n], ring[j], ring[j + 1]))
                return false;
    }
    return true;
}
