#include "core/TriangulateWithHoles.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "core/MathConstants.h"

namespace {

double Cross(const kmt::Vector2D &a, const kmt::Vector2D &b) {
    return a.x * b.y - a.y * b.x;
}

kmt::Vector2D Minus(const kmt::Vector2D &a, const kmt::Vector2D &b) {
    return {a.x - b.x, a.y - b.y};
}

// A ring of the caller's list as its span plus the end of its index range,
// which includes the closing duplicate of a closed ring.
struct RingRange {
    RingSpan span;
    int end = 0;
};

bool BuildRings(const std::vector<kmt::Vector2D> &points, const std::vector<int> &ringStarts,
                std::vector<RingRange> &rings) {
    const int pointCount = static_cast<int>(points.size());
    const int ringCount = static_cast<int>(ringStarts.size());
    rings.resize(static_cast<size_t>(ringCount));
    for (int i = 0; i < ringCount; ++i) {
        const int first = ringStarts[i];
        const int end = i + 1 < ringCount ? ringStarts[i + 1] - 1 : pointCount - 1;
        if (first < 0 || end >= pointCount || end < first)
            return false;
        for (int v = first; v <= end; ++v)
            if (!std::isfinite(points[v].x) || !std::isfinite(points[v].y))
                return false;
        RingRange &ring = rings[i];
        ring.end = end;
        ring.span.first = first;
        const bool closed = end > first && points[end] == points[first];
        ring.span.last = closed ? end - 1 : end;
        ring.span.open = closed ? 0 : 1;
        // The orientation test and the sweep read two neighbours per vertex.
        if (ring.span.last - first < 1)
            return false;
    }
    return true;
}

// A copy of the points with every ring (closing duplicate included) reversed.
std::vector<kmt::Vector2D> ReversedCopy(const std::vector<kmt::Vector2D> &points,
                                        const std::vector<RingRange> &rings) {
    std::vector<kmt::Vector2D> copy(points);
    for (const RingRange &ring : rings)
        std::reverse(copy.begin() + ring.span.first, copy.begin() + ring.end + 1);
    return copy;
}

// Index in the caller's list of the point at `index` of the reversed copy; the
// closing duplicate of a closed ring is reported as the ring's first point.
int MapBack(int index, const RingRange &ring) {
    const int mapped = ring.span.first + ring.end - index;
    return ring.span.open == 0 && mapped == ring.end ? ring.span.first : mapped;
}

const RingRange &RingContaining(int index, const std::vector<const RingRange *> &group) {
    for (const RingRange *ring : group)
        if (index >= ring->span.first && index <= ring->span.last)
            return *ring;
    return *group.front();
}

void AppendMapped(const std::vector<int> &scratch, const std::vector<const RingRange *> &group,
                  std::vector<int> &triangles) {
    for (int index : scratch)
        triangles.push_back(MapBack(index, RingContaining(index, group)));
}

// The edges of one ring bucketed by horizontal slabs, so that containment
// tests of many holes against a large outer ring only look at the edges near
// each query. Answers exactly as the plain scans over every edge do: a slab
// holds every edge whose y-extent meets it, and both queries only need edges
// whose y-extent meets the query's.
class RingEdgeIndex {
public:
    RingEdgeIndex(const std::vector<kmt::Vector2D> &points, const RingSpan &ring)
        : m_points(points), m_ring(ring) {
        const int edges = ring.last - ring.first + 1;
        double low = DBL_MAX, high = -DBL_MAX;
        for (int v = ring.first; v <= ring.last; ++v) {
            low = std::min(low, points[v].y);
            high = std::max(high, points[v].y);
        }
        m_low = low;
        m_height = high - low;
        const int slabs = std::clamp(edges / 2, 1, 4096);
        if (!(m_height > 0) || slabs < 2)
            return;
        m_slabs = slabs;
        // Rings whose edges span many slabs would bloat the table: scan instead.
        size_t entries = 0;
        ForEachEdge([&](int j, int i) {
            entries += static_cast<size_t>(SlabOf(std::max(points[j].y, points[i].y)) -
                                           SlabOf(std::min(points[j].y, points[i].y)) + 1);
        });
        if (entries > 16 * static_cast<size_t>(edges)) {
            m_slabs = 0;
            return;
        }
        m_starts.assign(static_cast<size_t>(m_slabs) + 1, 0);
        ForEachEdge([&](int j, int i) {
            const int from = SlabOf(std::min(points[j].y, points[i].y));
            const int to = SlabOf(std::max(points[j].y, points[i].y));
            for (int s = from; s <= to; ++s)
                ++m_starts[s + 1];
        });
        for (int s = 0; s < m_slabs; ++s)
            m_starts[s + 1] += m_starts[s];
        m_edges.resize(entries);
        std::vector<int> fill(m_starts.begin(), m_starts.end() - 1);
        ForEachEdge([&](int j, int i) {
            const int from = SlabOf(std::min(points[j].y, points[i].y));
            const int to = SlabOf(std::max(points[j].y, points[i].y));
            for (int s = from; s <= to; ++s)
                m_edges[fill[s]++] = i;
        });
    }

    bool Contains(const kmt::Vector2D &point) const {
        if (m_slabs == 0)
            return PointInRing(point, m_points, m_ring.first, m_ring.last);
        bool inside = false;
        const int slab = SlabOf(point.y);
        for (int k = m_starts[slab]; k < m_starts[slab + 1]; ++k) {
            const int i = m_edges[k];
            const kmt::Vector2D &pj = m_points[PrevOf(i)];
            const kmt::Vector2D &pi = m_points[i];
            const double c = Cross(Minus(pj, pi), Minus(point, pi));
            if ((pj.y <= point.y && point.y < pi.y && c < 0) ||
                (pi.y <= point.y && point.y < pj.y && c > 0))
                inside = !inside;
        }
        return inside;
    }

    bool ContainsSegment(const kmt::Vector2D &a, const kmt::Vector2D &b) const {
        if (m_slabs == 0)
            return SegmentInsideRing(a, b, m_points, m_ring);
        if (!Contains(a) || !Contains(b))
            return false;
        const int from = SlabOf(std::min(a.y, b.y));
        const int to = SlabOf(std::max(a.y, b.y));
        for (int s = from; s <= to; ++s)
            for (int k = m_starts[s]; k < m_starts[s + 1]; ++k) {
                const int i = m_edges[k];
                if (SegmentsTouch2D(a, b, m_points[PrevOf(i)], m_points[i]))
                    return false;
            }
        return true;
    }

private:
    template <typename F> void ForEachEdge(F &&f) const {
        int j = m_ring.last;
        for (int i = m_ring.first; i <= m_ring.last; ++i) {
            f(j, i);
            j = i;
        }
    }
    int PrevOf(int i) const { return i == m_ring.first ? m_ring.last : i - 1; }
    // Monotone in y, so overlapping extents always share a slab.
    int SlabOf(double y) const {
        const double t = (y - m_low) / m_height * m_slabs;
        if (!(t > 0))
            return 0;
        return t >= m_slabs - 1 ? m_slabs - 1 : static_cast<int>(t);
    }

    const std::vector<kmt::Vector2D> &m_points;
    RingSpan m_ring;
    double m_low = 0.0;
    double m_height = 0.0;
    int m_slabs = 0;
    std::vector<int> m_starts;
    std::vector<int> m_edges; // edge i runs from PrevOf(i) to i
};

// RingInsideRing with the outer ring's edges indexed.
bool RingInsideIndexedRing(const RingSpan &inner, const RingSpan &outer,
                           const std::vector<kmt::Vector2D> &points,
                           std::unique_ptr<RingEdgeIndex> &index) {
    const double distance =
        std::hypot(inner.centreX - outer.centreX, inner.centreY - outer.centreY);
    if (inner.radius + outer.radius <= distance)
        return false;
    if (!index)
        index = std::make_unique<RingEdgeIndex>(points, outer);
    int previous = inner.last;
    for (int v = inner.first; v <= inner.last; ++v) {
        if (!index->ContainsSegment(points[previous], points[v]))
            return false;
        previous = v;
    }
    return true;
}

int TriangulateUniform(const std::vector<kmt::Vector2D> &points,
                       const std::vector<RingRange> &rings, bool counterClockwise,
                       std::vector<int> &triangles, uint8_t &reversed) {
    const int pointCount = static_cast<int>(points.size());
    if (!counterClockwise) {
        for (const RingRange &ring : rings) {
            MonotoneTriangulator triangulator(points.data(), pointCount, &ring.span, 1);
            if (triangulator.Run(triangles) != 0)
                return 1;
        }
        return 0;
    }
    const std::vector<kmt::Vector2D> copy = ReversedCopy(points, rings);
    std::vector<int> scratch;
    for (const RingRange &ring : rings) {
        scratch.clear();
        MonotoneTriangulator triangulator(copy.data(), pointCount, &ring.span, 1);
        if (triangulator.Run(scratch) != 0)
            return 1;
        AppendMapped(scratch, {&ring}, triangles);
    }
    reversed = 1;
    return 0;
}

int TriangulateMixed(const std::vector<kmt::Vector2D> &points, std::vector<RingRange> &rings,
                     const std::vector<bool> &counterClockwise, std::vector<int> &triangles,
                     uint8_t &reversed) {
    size_t reference = 0;
    double largest = -1.0;
    for (size_t i = 0; i < rings.size(); ++i) {
        RingSpan &span = rings[i].span;
        RingBoundingCircle(points, span.first, span.last, span.centreX, span.centreY, span.radius);
        const double area = span.radius * kmt::math::kPi * span.radius;
        if (area > largest) {
            largest = area;
            reference = i;
        }
    }
    // The largest ring's orientation decides which rings are outer rings.
    const bool reverse = counterClockwise[reference];
    std::vector<kmt::Vector2D> copy;
    if (reverse)
        copy = ReversedCopy(points, rings);
    const std::vector<kmt::Vector2D> &work = reverse ? copy : points;

    std::vector<const RingRange *> outers;
    std::vector<const RingRange *> candidates;
    for (size_t i = 0; i < rings.size(); ++i)
        (counterClockwise[i] == reverse ? outers : candidates).push_back(&rings[i]);

    const int pointCount = static_cast<int>(points.size());
    std::vector<int> scratch;
    for (const RingRange *outer : outers) {
        std::vector<const RingRange *> group{outer};
        std::unique_ptr<RingEdgeIndex> index;
        for (auto it = candidates.begin(); it != candidates.end();) {
            if (RingInsideIndexedRing((*it)->span, outer->span, work, index)) {
                group.push_back(*it);
                it = candidates.erase(it);
            } else {
                ++it;
            }
        }
        std::vector<RingSpan> spans;
        spans.reserve(group.size());
        for (const RingRange *ring : group)
            spans.push_back(ring->span);
        MonotoneTriangulator triangulator(work.data(), pointCount, spans.data(),
                                          static_cast<int>(spans.size()));
        if (!reverse) {
            triangulator.Run(triangles);
            continue;
        }
        scratch.clear();
        if (triangulator.Run(scratch) == 0)
            AppendMapped(scratch, group, triangles);
    }
    if (reverse)
        reversed = 1;
    return 0;
}

} // namespace

int TriangulateWithHoles(const std::vector<kmt::Vector2D> &points,
                         const std::vector<int> &ringStarts, std::vector<int> &triangles,
                         uint8_t &reversed) {
    try {
        if (ringStarts.empty())
            return 1;
        std::vector<RingRange> rings;
        if (!BuildRings(points, ringStarts, rings))
            return 1;
        std::vector<bool> counterClockwise(rings.size());
        bool uniform = true;
        for (size_t i = 0; i < rings.size(); ++i) {
            counterClockwise[i] =
                IsRingCounterClockwise(points, rings[i].span.first, rings[i].span.last);
            uniform = uniform && counterClockwise[i] == counterClockwise[0];
        }
        if (uniform)
            return TriangulateUniform(points, rings, counterClockwise[0], triangles, reversed);
        return TriangulateMixed(points, rings, counterClockwise, triangles, reversed);
    } catch (...) {
        return 1;
    }
}

bool IsRingCounterClockwise(const std::vector<kmt::Vector2D> &points, int first, int last) {
    if (first < 0 || last < first || last >= static_cast<int>(points.size()))
        return false;
    int top = first;
    for (int v = first + 1; v <= last; ++v) {
        const kmt::Vector2D &p = points[v];
        const kmt::Vector2D &t = points[top];
        if (p.y > t.y || (p.y == t.y && p.x < t.x))
            top = v;
    }
    const kmt::Vector2D &b = points[top];
    const kmt::Vector2D &p = points[top == first ? last : top - 1];
    const kmt::Vector2D &n = points[top == last ? first : top + 1];
    return (b.x - p.x) * (n.y - b.y) - (b.y - p.y) * (n.x - b.x) > 0;
}

void RingBoundingCircle(const std::vector<kmt::Vector2D> &points, int first, int last,
                        double &centreX, double &centreY, double &radius) {
    double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
    for (int v = first; v <= last; ++v) {
        minX = std::min(minX, points[v].x);
        minY = std::min(minY, points[v].y);
        maxX = std::max(maxX, points[v].x);
        maxY = std::max(maxY, points[v].y);
    }
    centreX = minX + (maxX - minX) * 0.5;
    centreY = minY + (maxY - minY) * 0.5;
    radius = std::hypot(centreX - minX, centreY - minY);
}

bool RingInsideRing(const RingSpan &inner, const RingSpan &outer,
                    const std::vector<kmt::Vector2D> &points) {
    const double distance =
        std::hypot(inner.centreX - outer.centreX, inner.centreY - outer.centreY);
    if (inner.radius + outer.radius <= distance)
        return false;
    int previous = inner.last;
    for (int v = inner.first; v <= inner.last; ++v) {
        if (!SegmentInsideRing(points[previous], points[v], points, outer))
            return false;
        previous = v;
    }
    return true;
}

bool SegmentInsideRing(const kmt::Vector2D &a, const kmt::Vector2D &b,
                       const std::vector<kmt::Vector2D> &points, const RingSpan &ring) {
    if (!PointInRing(a, points, ring.first, ring.last) ||
        !PointInRing(b, points, ring.first, ring.last))
        return false;
    int j = ring.last;
    for (int i = ring.first; i <= ring.last; ++i) {
        if (SegmentsTouch2D(a, b, points[j], points[i]))
            return false;
        j = i;
    }
    return true;
}

bool PointInRing(const kmt::Vector2D &point, const std::vector<kmt::Vector2D> &points, int first,
                 int last) {
    bool inside = false;
    int j = last;
    for (int i = first; i <= last; ++i) {
        const kmt::Vector2D &pj = points[j];
        const kmt::Vector2D &pi = points[i];
        const double c = Cross(Minus(pj, pi), Minus(point, pi));
        if ((pj.y <= point.y && point.y < pi.y && c < 0) ||
            (pi.y <= point.y && point.y < pj.y && c > 0))
            inside = !inside;
        j = i;
    }
    return inside;
}

bool SegmentsTouch2D(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c,
                     const kmt::Vector2D &d) {
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    const kmt::Vector2D ab = Minus(b, a);
    const kmt::Vector2D cd = Minus(d, c);
    if (Cross(Minus(c, a), ab) * Cross(ab, Minus(d, a)) < 0)
        return false;
    return Cross(Minus(a, c), cd) * Cross(cd, Minus(b, c)) >= 0;
}
