#include "core/TriangulateWithHoles.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "core/BridgedEarClipper.h"
#include "core/ClampedCell.h"
#include "core/EdgeCrossingSweep.h"
#include "core/FibonacciHash.h"
#include "core/PlaneBoxPairs.h"
#include "core/RingCrossingSplitter.h"
#include "core/MathConstants.h"

namespace {

double Cross(const kmt::Vector2D &a, const kmt::Vector2D &b) {
    return a.x * b.y - a.y * b.x;
}

kmt::Vector2D Minus(const kmt::Vector2D &a, const kmt::Vector2D &b) {
    return {a.x - b.x, a.y - b.y};
}

// Exact comparison: repeated points are copies of one coordinate pair.
bool SamePoint(const kmt::Vector2D &a, const kmt::Vector2D &b) {
    return a.x == b.x && a.y == b.y;
}

// A step ab followed by bc turns straight back: a spike of zero width at b.
bool IsTurnBack(const kmt::Vector2D &ab, const kmt::Vector2D &bc) {
    return Cross(ab, bc) == 0 && ab.x * bc.x + ab.y * bc.y < 0;
}

// The ring doubles back on itself at b.
bool IsSpike(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c) {
    return IsTurnBack(Minus(b, a), Minus(c, b));
}

// Circle around the box, centred on it.
void CircleAroundBox(const PlaneBox &box, double &centreX, double &centreY, double &radius) {
    centreX = box.minX + (box.maxX - box.minX) * 0.5;
    centreY = box.minY + (box.maxY - box.minY) * 0.5;
    radius = std::hypot(centreX - box.minX, centreY - box.minY);
}

// One ring of the caller's list after cleaning: the caller's indices of its
// vertices in ring order, without the closing duplicate, repeated points and
// spikes.
struct CleanRing {
    std::vector<int> indices;
    bool closed = false;
    bool counterClockwise = false;
    double area = 0.0; // absolute
    RingSpan span;     // into the cleaned copy, with its bounding circle
    PlaneBox box;      // of the ring's points
};

// Room for `count` elements, grown by at least half again when short: a
// working list kept between calls then settles at its largest size after a
// few calls instead of being moved to a fresh block (whose pages fault
// anew) for every larger one.
template <typename T> void GrowCapacity(std::vector<T> &list, size_t count) {
    if (list.capacity() < count)
        list.reserve(std::max(count, list.capacity() + list.capacity() / 2));
}

} // namespace

void CleanRingIndices(const std::vector<kmt::Vector2D> &points, int first, int last,
                      std::vector<int> &out) {
    const size_t most = last >= first ? static_cast<size_t>(last - first + 1) : 0;
    GrowCapacity(out, most);
    out.resize(most);
    int *kept = out.data();
    size_t count = 0;
    // The last vertex kept, and the step into it from the one kept before
    // (when there is one): what the next vertex is tested against.
    kmt::Vector2D back, stepIn;
    for (int v = first; v <= last; ++v) {
        const kmt::Vector2D &p = points[v];
        bool keep = true;
        while (count > 0) {
            if (SamePoint(back, p)) {
                keep = false;
                break;
            }
            const kmt::Vector2D stepOut = Minus(p, back);
            if (count >= 2 && IsTurnBack(stepIn, stepOut)) {
                --count;
                back = points[kept[count - 1]];
                if (count >= 2)
                    stepIn = Minus(back, points[kept[count - 2]]);
                continue;
            }
            stepIn = stepOut;
            break;
        }
        if (keep) {
            kept[count++] = v;
            back = p;
        }
    }
    out.resize(count);
    // Where the ring closes: the same two rules across its seam.
    size_t begin = 0;
    bool changed = true;
    while (changed && out.size() - begin >= 2) {
        changed = false;
        const kmt::Vector2D &front = points[out[begin]];
        if (SamePoint(points[out.back()], front)) {
            out.pop_back();
            changed = true;
        } else if (out.size() - begin >= 3 &&
                   IsSpike(points[out[out.size() - 2]], points[out.back()], front)) {
            out.pop_back();
            changed = true;
        } else if (out.size() - begin >= 3 &&
                   IsSpike(points[out.back()], front, points[out[begin + 1]])) {
            ++begin;
            changed = true;
        }
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(begin));
    if (out.size() < 3)
        out.clear();
}

namespace {

// Orientation read at the topmost vertex, as IsRingCounterClockwise does.
bool TurnsCounterClockwiseAtTop(const std::vector<kmt::Vector2D> &points,
                                const std::vector<int> &ring) {
    size_t top = 0;
    for (size_t k = 1; k < ring.size(); ++k) {
        const kmt::Vector2D &p = points[ring[k]];
        const kmt::Vector2D &t = points[ring[top]];
        if (p.y > t.y || (p.y == t.y && p.x < t.x))
            top = k;
    }
    const size_t n = ring.size();
    const kmt::Vector2D &b = points[ring[top]];
    const kmt::Vector2D &p = points[ring[(top + n - 1) % n]];
    const kmt::Vector2D &nx = points[ring[(top + 1) % n]];
    return (b.x - p.x) * (nx.y - b.y) - (b.y - p.y) * (nx.x - b.x) > 0;
}

// Area of the ring, taken relative to its first vertex so that rings far
// from the origin keep their precision.
double RingArea(const kmt::Vector2D *points, int first, int last) {
    double sum = 0.0;
    const kmt::Vector2D &o = points[first];
    for (int i = first, j = last; i <= last; j = i++)
        sum += Cross(Minus(points[j], o), Minus(points[i], o));
    return 0.5 * sum;
}

// Orientation of the ring by the sign of its area. A ring touching itself
// at its topmost vertex turns there the way one of its loops does, not
// necessarily the way most of it does; for a simple ring both agree.
bool CounterClockwise(const std::vector<kmt::Vector2D> &points, const std::vector<int> &ring,
                      double twiceArea) {
    return twiceArea != 0 ? twiceArea > 0 : TurnsCounterClockwiseAtTop(points, ring);
}

// Parses the caller's ring starts. False on starts out of order or outside
// the points, coordinates that are not finite, or rings that are all single
// points.
bool CleanRings(const std::vector<kmt::Vector2D> &points, const std::vector<int> &ringStarts,
                std::vector<CleanRing> &rings) {
    const int pointCount = static_cast<int>(points.size());
    const int ringCount = static_cast<int>(ringStarts.size());
    rings.resize(static_cast<size_t>(ringCount));
    bool anyRing = false;
    for (int i = 0; i < ringCount; ++i) {
        const int first = ringStarts[i];
        const int end = i + 1 < ringCount ? ringStarts[i + 1] - 1 : pointCount - 1;
        if (first < 0 || end >= pointCount || end < first)
            return false;
        // A coordinate is finite unless its exponent bits are all set; adding
        // one to the lowest of them then carries into the sign bit, and
        // nowhere else. Bits joined by plain ors: no chain of additions, one
        // after the other, holds the walk up, and it runs several at a time.
        constexpr uint64_t kExponent = 0x7FF0000000000000ULL, kLowest = 0x0010000000000000ULL;
        uint64_t carried = 0;
        for (int v = first; v <= end; ++v) {
            uint64_t bx, by;
            std::memcpy(&bx, &points[v].x, sizeof bx);
            std::memcpy(&by, &points[v].y, sizeof by);
            carried |= ((bx & kExponent) + kLowest) | ((by & kExponent) + kLowest);
        }
        if ((carried >> 63) != 0)
            return false;
        CleanRing &ring = rings[i];
        ring.counterClockwise = false;
        ring.area = 0.0;
        ring.span = RingSpan{};
        ring.closed = end > first && SamePoint(points[end], points[first]);
        // A ring of one point (a Steiner point, given alone or with its
        // closing duplicate) encloses nothing and changes no fill.
        if ((ring.closed ? end - 1 : end) - first < 1) {
            ring.indices.clear();
            continue;
        }
        anyRing = true;
        CleanRingIndices(points, first, ring.closed ? end - 1 : end, ring.indices);
    }
    // Points alone are no polygon at all.
    return anyRing;
}

// The cleaned rings as one point list in the caller's ring order, each ring
// in its own orientation; fills every ring's span, box, bounding circle,
// area and orientation. The area is taken relative to the ring's first
// vertex so that rings far from the origin keep their precision.
void CopyCleanRings(const std::vector<kmt::Vector2D> &points, std::vector<CleanRing> &rings,
                    std::vector<kmt::Vector2D> &copy) {
    size_t total = 0;
    for (const CleanRing &ring : rings)
        total += ring.indices.size();
    GrowCapacity(copy, total);
    copy.resize(total);
    kmt::Vector2D *to = copy.data();
    int at = 0;
    for (CleanRing &ring : rings) {
        if (ring.indices.empty())
            continue;
        ring.span.first = at;
        PlaneBox box{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
        const kmt::Vector2D &o = points[ring.indices[0]];
        // The term of the closing edge into the first vertex is zero.
        double twice = 0.0;
        kmt::Vector2D previous = Minus(o, o);
        for (int index : ring.indices) {
            const kmt::Vector2D &p = points[index];
            to[at++] = p;
            box = {std::min(box.minX, p.x), std::min(box.minY, p.y), std::max(box.maxX, p.x),
                   std::max(box.maxY, p.y)};
            const kmt::Vector2D current = Minus(p, o);
            twice += Cross(previous, current);
            previous = current;
        }
        ring.counterClockwise = CounterClockwise(points, ring.indices, twice);
        ring.area = std::abs(0.5 * twice);
        ring.span.last = at - 1;
        ring.span.open = ring.closed ? 0 : 1;
        ring.box = box;
        CircleAroundBox(box, ring.span.centreX, ring.span.centreY, ring.span.radius);
    }
}

// One outer ring and the holes cut out of it, as indices into the rings.
struct RingGroup {
    int outer = 0;
    std::vector<int> holes;
};

// The working lists of one call, kept per thread between calls: taken anew
// for each polygon, the large ones would have their pages faulted in (and
// handed back to the system) every time.
struct Scratch {
    std::vector<CleanRing> rings;
    std::vector<RingGroup> groups;
    std::vector<kmt::Vector2D> clean;
    std::vector<kmt::Vector2D> work;
    std::vector<int> origin;
    std::vector<int> local;
    std::vector<RingSpan> spans;
    std::vector<int> laidTriangles; // of every group, into `work`
    std::vector<RingSpan> laidSpans;
    // The crossing check's sweep order of `clean`, bucketed by group, and
    // where each point of `clean` went in `work`.
    std::vector<int> sweepOrder;
    std::vector<int> groupOrder;
    std::vector<int> groupOrderStart;
    std::vector<int> groupOfClean;
    std::vector<int> workOf;
    std::vector<int> groupEvents;
    // The caller's index of each point of `clean`.
    std::vector<int> pointOfClean;
    // The rings copied out for the split at their crossings, which works
    // on them while the lists above serve the fill of its loops. The fill
    // of the loops is itself a call on this thread's lists: it rewrites
    // every list above, which the call splitting its rings reads no more
    // once it has split them, but it must never split again while these
    // are in use (it does not: loops that still cross are refused before
    // that). `loopsInUse` marks them taken, so that a split reached while
    // they are refuses the polygon instead of overwriting them.
    std::vector<std::vector<int>> loops;
    bool loopsInUse = false;
};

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

    enum class Location { Outside, Inside, Boundary };

    // Where the point lies: on an edge (or vertex) of the ring, inside or outside.
    Location Locate(const kmt::Vector2D &point) const {
        bool inside = false;
        auto onEdge = [&](int j, int i) {
            const kmt::Vector2D &pj = m_points[j];
            const kmt::Vector2D &pi = m_points[i];
            const double c = Cross(Minus(pj, pi), Minus(point, pi));
            if (c == 0 && point.x >= std::min(pj.x, pi.x) && point.x <= std::max(pj.x, pi.x) &&
                point.y >= std::min(pj.y, pi.y) && point.y <= std::max(pj.y, pi.y))
                return true;
            if ((pj.y <= point.y && point.y < pi.y && c < 0) ||
                (pi.y <= point.y && point.y < pj.y && c > 0))
                inside = !inside;
            return false;
        };
        if (m_slabs == 0) {
            int j = m_ring.last;
            for (int i = m_ring.first; i <= m_ring.last; j = i++)
                if (onEdge(j, i))
                    return Location::Boundary;
        } else {
            const int slab = SlabOf(point.y);
            for (int k = m_starts[slab]; k < m_starts[slab + 1]; ++k)
                if (onEdge(PrevOf(m_edges[k]), m_edges[k]))
                    return Location::Boundary;
        }
        return inside ? Location::Inside : Location::Outside;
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
        return ClampedCell((y - m_low) / m_height * m_slabs, m_slabs);
    }

    const std::vector<kmt::Vector2D> &m_points;
    RingSpan m_ring;
    double m_low = 0.0;
    double m_height = 0.0;
    int m_slabs = 0;
    std::vector<int> m_starts;
    std::vector<int> m_edges; // edge i runs from PrevOf(i) to i
};

// Whether the hole lies inside the outer ring: decided by the first vertex
// (else edge midpoint) of the hole that is not on the outer ring, so holes
// touching the outer ring at points or along edges still count.
bool HoleInside(const CleanRing &hole, const CleanRing &outer,
                const std::vector<kmt::Vector2D> &copy, std::unique_ptr<RingEdgeIndex> &index) {
    const RingSpan &h = hole.span;
    const RingSpan &o = outer.span;
    if (hole.area > outer.area ||
        h.radius + o.radius <= std::hypot(h.centreX - o.centreX, h.centreY - o.centreY))
        return false;
    if (!index)
        index = std::make_unique<RingEdgeIndex>(copy, o);
    for (int v = h.first; v <= h.last; ++v) {
        const RingEdgeIndex::Location where = index->Locate(copy[v]);
        if (where != RingEdgeIndex::Location::Boundary)
            return where == RingEdgeIndex::Location::Inside;
    }
    for (int v = h.first, previous = h.last; v <= h.last; previous = v++) {
        const kmt::Vector2D middle((copy[v].x + copy[previous].x) * 0.5,
                                   (copy[v].y + copy[previous].y) * 0.5);
        const RingEdgeIndex::Location where = index->Locate(middle);
        if (where != RingEdgeIndex::Location::Boundary)
            return where == RingEdgeIndex::Location::Inside;
    }
    return false;
}

// Rings of one orientation are outer rings, the others holes. Each hole goes
// to the smallest outer ring holding it (an island in a lake in an island
// keeps its own lake); a hole inside no outer ring is a filled ring of its
// own, as the even-odd rule sees it.
//
// `groups` is a working list of the caller's: the holes' lists keep their
// capacity from call to call.
void GroupRings(std::vector<CleanRing> &rings, const std::vector<kmt::Vector2D> &copy,
                bool outerCounterClockwise, bool uniform, std::vector<RingGroup> &groups) {
    size_t count = 0;
    auto add = [&](size_t ring) {
        if (count == groups.size())
            groups.emplace_back();
        groups[count].outer = static_cast<int>(ring);
        groups[count].holes.clear();
        ++count;
    };
    if (uniform) {
        for (size_t i = 0; i < rings.size(); ++i)
            if (!rings[i].indices.empty())
                add(i);
        groups.resize(count);
        return;
    }
    std::vector<int> groupOfRing(rings.size(), -1);
    for (size_t i = 0; i < rings.size(); ++i)
        if (!rings[i].indices.empty() && rings[i].counterClockwise == outerCounterClockwise) {
            groupOfRing[i] = static_cast<int>(count);
            add(i);
        }
    std::vector<std::unique_ptr<RingEdgeIndex>> indexes(rings.size());
    for (size_t i = 0; i < rings.size(); ++i) {
        if (rings[i].indices.empty() || rings[i].counterClockwise == outerCounterClockwise)
            continue;
        int best = -1;
        for (size_t g = 0; g < count; ++g) {
            const int o = groups[g].outer;
            if (rings[o].counterClockwise != outerCounterClockwise)
                continue;
            if (best >= 0 && rings[o].area >= rings[best].area)
                continue;
            if (HoleInside(rings[i], rings[o], copy, indexes[o]))
                best = o;
        }
        if (best >= 0) {
            groups[groupOfRing[best]].holes.push_back(static_cast<int>(i));
        } else {
            groupOfRing[i] = static_cast<int>(count);
            add(i);
        }
    }
    groups.resize(count);
    // Stray holes joined the list late; keep the groups in ring order.
    std::sort(groups.begin(), groups.end(),
              [](const RingGroup &a, const RingGroup &b) { return a.outer < b.outer; });
}

// True when the triangles cover the group: none turns clockwise by more than
// rounding and their areas add up to the outer ring's less its holes'. As
// the triangles' edges then bound what the rings bound, nothing is missing
// and nothing is covered twice.
bool CoversGroup(const std::vector<kmt::Vector2D> &points, const int *triangles,
                 size_t cornerCount, double expectedArea, double scale, double boxArea) {
    double sum = 0.0;
    double sumAbs = 0.0;
    for (size_t t = 0; t + 2 < cornerCount; t += 3) {
        const kmt::Vector2D &a = points[triangles[t]];
        const double twice =
            Cross(Minus(points[triangles[t + 1]], a), Minus(points[triangles[t + 2]], a));
        sum += twice;
        sumAbs += std::abs(twice);
    }
    // Areas read from doubles carry rounding of about the epsilon times the
    // rings' box: a sliver far thinner than its box has no finer area.
    const double tolerance = 1e-10 * scale + 64 * DBL_EPSILON * boxArea;
    return std::abs(0.5 * sum - expectedArea) <= tolerance &&
           std::abs(0.5 * sumAbs - expectedArea) <= tolerance;
}

bool CoversGroup(const std::vector<kmt::Vector2D> &points, const std::vector<int> &triangles,
                 double expectedArea, double scale, double boxArea) {
    return CoversGroup(points, triangles.data(), triangles.size(), expectedArea, scale, boxArea);
}

PlaneBox BoxAround(std::initializer_list<const kmt::Vector2D *> corners) {
    PlaneBox box{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const kmt::Vector2D *p : corners)
        box = {std::min(box.minX, p->x), std::min(box.minY, p->y), std::max(box.maxX, p->x),
               std::max(box.maxY, p->y)};
    return box;
}

// True when every triangle's centroid lies inside the group by the even-odd
// rule. Rings that touch themselves can wrap a region twice the same way
// (a loop inside a loop of the same turn); the area test cannot tell that
// from a proper fill, the parity can. Triangles too thin for their centroid
// to be told from an edge are passed over.
bool CentroidsInside(const std::vector<kmt::Vector2D> &cornerPoints,
                     const std::vector<int> &triangles, const std::vector<kmt::Vector2D> &points,
                     const std::vector<RingSpan> &spans) {
    std::vector<std::pair<int, int>> edges;
    double low = DBL_MAX, high = -DBL_MAX;
    for (const RingSpan &ring : spans)
        for (int i = ring.first, j = ring.last; i <= ring.last; j = i++) {
            edges.emplace_back(j, i);
            low = std::min(low, points[i].y);
            high = std::max(high, points[i].y);
        }
    const int slabs = std::clamp(static_cast<int>(edges.size() / 4), 1, 1 << 16);
    auto slabOf = [&](double y) {
        if (!(high > low))
            return 0;
        return ClampedCell((y - low) / (high - low) * slabs, slabs);
    };
    std::vector<uint32_t> starts(static_cast<size_t>(slabs) + 1, 0);
    auto range = [&](const std::pair<int, int> &e) {
        return std::make_pair(slabOf(std::min(points[e.first].y, points[e.second].y)),
                              slabOf(std::max(points[e.first].y, points[e.second].y)));
    };
    for (const auto &e : edges) {
        const auto [from, to] = range(e);
        for (int b = from; b <= to; ++b)
            ++starts[static_cast<size_t>(b) + 1];
    }
    for (int b = 0; b < slabs; ++b)
        starts[static_cast<size_t>(b) + 1] += starts[static_cast<size_t>(b)];
    // Each slab holds copies of its edges' end points: the many lookups
    // below then read one run of memory per slab.
    struct SlabEdge {
        kmt::Vector2D e0, e1;
    };
    thread_local std::vector<SlabEdge> bucketed;
    bucketed.resize(starts.back());
    std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
    for (size_t k = 0; k < edges.size(); ++k) {
        const auto [from, to] = range(edges[k]);
        for (int b = from; b <= to; ++b)
            bucketed[fill[static_cast<size_t>(b)]++] = {points[edges[k].first],
                                                        points[edges[k].second]};
    }
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const kmt::Vector2D &a = cornerPoints[triangles[t]], &b = cornerPoints[triangles[t + 1]],
                            &c = cornerPoints[triangles[t + 2]];
        const double twice = std::abs(Cross(Minus(b, a), Minus(c, a)));
        // One square root instead of three hypot calls; hypot only where
        // the squares overflow.
        auto squared = [](const kmt::Vector2D &p, const kmt::Vector2D &q) {
            return (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
        };
        double longest = std::sqrt(std::max({squared(a, b), squared(b, c), squared(c, a)}));
        if (!std::isfinite(longest))
            longest = std::max({std::hypot(b.x - a.x, b.y - a.y), std::hypot(c.x - b.x, c.y - b.y),
                                std::hypot(a.x - c.x, a.y - c.y)});
        const double magnitude = std::max({1.0, std::abs(a.x), std::abs(a.y)});
        if (twice <= 1e-12 * magnitude * longest)
            continue;
        auto inside = [&](double wa, double wb, double wc) {
            const kmt::Vector2D p(wa * a.x + wb * b.x + wc * c.x, wa * a.y + wb * b.y + wc * c.y);
            const int slab = slabOf(p.y);
            bool odd = false;
            for (uint32_t k = starts[static_cast<size_t>(slab)];
                 k < starts[static_cast<size_t>(slab) + 1]; ++k) {
                const kmt::Vector2D &e0 = bucketed[k].e0;
                const kmt::Vector2D &e1 = bucketed[k].e1;
                if ((e0.y > p.y) != (e1.y > p.y) &&
                    p.x < (e1.x - e0.x) * (p.y - e0.y) / (e1.y - e0.y) + e0.x)
                    odd = !odd;
            }
            return odd;
        };
        // A zero-width spike through the centroid leaves it undecided: two
        // more inner points get a say.
        if (!inside(1 / 3.0, 1 / 3.0, 1 / 3.0) && !inside(0.5, 0.3, 0.2) && !inside(0.2, 0.5, 0.3))
            return false;
    }
    return true;
}

// Area of the group's region by the even-odd rule. Touching rings may run
// along each other or wrap a stretch twice, so their signed areas need not
// add up to it. Their edges meet only at vertices or overlap, never cross
// inside: between two consecutive vertex heights the edges keep their order
// from left to right, and the region fills the slab between the first and
// the second, the third and the fourth edge, and so on.
//
// `sweepOrder`, when given, lists the rings' points in the sweep's order (top to
// bottom): read backwards it hands out the heights and, at each point, the
// edges rising from it, both from low to high without a sort.
double EvenOddArea(const std::vector<kmt::Vector2D> &points, const std::vector<RingSpan> &spans,
                   const int *sweepOrder = nullptr, size_t orderCount = 0) {
    struct Edge {
        double lowY;   // carried along, so that the sort reads no points
        int low, high; // end points by height
    };
    thread_local std::vector<Edge> edges;
    thread_local std::vector<double> heights;
    edges.clear();
    heights.clear();
    bool sorted = false;
    if (sweepOrder && !spans.empty()) {
        int low = spans.front().first, high = spans.front().last;
        size_t total = 0;
        for (const RingSpan &ring : spans) {
            low = std::min(low, ring.first);
            high = std::max(high, ring.last);
            total += static_cast<size_t>(ring.last - ring.first + 1);
        }
        // Each point's neighbours along its ring.
        thread_local std::vector<std::pair<int, int>> around;
        if (orderCount == total) {
            // Points between the rings, if any, must read as taken: the
            // list keeps the last call's entries.
            if (total == static_cast<size_t>(high - low) + 1)
                around.resize(total);
            else
                around.assign(static_cast<size_t>(high - low) + 1, {-1, -1});
            for (const RingSpan &ring : spans)
                for (int i = ring.first, j = ring.last; i <= ring.last; j = i++) {
                    around[static_cast<size_t>(i - low)].first = j;
                    around[static_cast<size_t>(j - low)].second = i;
                }
            sorted = true;
            const uint32_t range = static_cast<uint32_t>(high - low);
            for (size_t k = orderCount; k-- > 0;) {
                const int v = sweepOrder[k];
                if (static_cast<uint32_t>(v - low) > range) {
                    sorted = false;
                    break;
                }
                const double y = points[static_cast<size_t>(v)].y;
                if (heights.empty() || y > heights.back())
                    heights.push_back(y);
                else if (y < heights.back()) {
                    sorted = false;
                    break;
                }
                // Taken once: as many points as the rings', none twice, is
                // every point once.
                const auto [before, after] = around[static_cast<size_t>(v - low)];
                if (before < 0) {
                    sorted = false;
                    break;
                }
                around[static_cast<size_t>(v - low)].first = -1;
                if (points[static_cast<size_t>(before)].y > y)
                    edges.push_back(Edge{y, v, before});
                if (points[static_cast<size_t>(after)].y > y)
                    edges.push_back(Edge{y, v, after});
            }
            if (!sorted) {
                edges.clear();
                heights.clear();
            }
        }
    }
    if (!sorted) {
        for (const RingSpan &ring : spans)
            for (int i = ring.first, j = ring.last; i <= ring.last; j = i++) {
                heights.push_back(points[i].y);
                if (points[i].y != points[j].y)
                    edges.push_back(points[i].y < points[j].y ? Edge{points[i].y, i, j}
                                                              : Edge{points[j].y, j, i});
            }
        std::sort(heights.begin(), heights.end());
        heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
        std::sort(edges.begin(), edges.end(),
                  [](const Edge &a, const Edge &b) { return a.lowY < b.lowY; });
    }
    // Widths are taken relative to a vertex of the rings: far from the
    // origin the rounding of x itself would swamp the area of a sliver.
    const double originX = spans.empty() ? 0.0 : points[spans.front().first].x;
    auto xAt = [&](const Edge &e, double y) {
        const kmt::Vector2D &a = points[e.low], &b = points[e.high];
        if (y == a.y)
            return a.x - originX;
        if (y == b.y)
            return b.x - originX;
        return (a.x - originX) + (b.x - a.x) * ((y - a.y) / (b.y - a.y));
    };
    // An edge cut by the sweep: where it leaves one slab it enters the
    // next, so each slab works out one x per edge.
    struct Crossing {
        double middle, bottom, top;
        double highY;
        int edge;
    };
    thread_local std::vector<Crossing> order;
    thread_local std::vector<Crossing> next;
    order.clear();
    size_t nextEdge = 0;
    double area = 0.0;
    for (size_t s = 0; s + 1 < heights.size(); ++s) {
        const double bottom = heights[s], top = heights[s + 1];
        next.clear();
        // Fields written one by one into their place: a whole entry built
        // on the stack and copied in is read back as one wide load before
        // its narrow stores have landed, a stall per edge per slab.
        auto enter = [&](double x, double highY, int edge) {
            Crossing &entered = next.emplace_back();
            entered.bottom = x;
            entered.highY = highY;
            entered.edge = edge;
        };
        for (const Crossing &c : order)
            if (c.highY > bottom)
                enter(c.top, c.highY, c.edge);
        for (; nextEdge < edges.size() && edges[nextEdge].lowY <= bottom; ++nextEdge) {
            const Edge &e = edges[nextEdge];
            enter(xAt(e, bottom), points[e.high].y, static_cast<int>(nextEdge));
        }
        // Edges do not cross inside a slab: their order there is that of
        // their middles, or of the sums of their ends, one division fewer.
        for (Crossing &c : next) {
            c.top = xAt(edges[static_cast<size_t>(c.edge)], top);
            c.middle = c.bottom + c.top;
        }
        // The order changes little from slab to slab: an insertion sort
        // starting from the last one costs about one pass.
        for (size_t k = 1; k < next.size(); ++k)
            for (size_t m = k; m > 0 && next[m].middle < next[m - 1].middle; --m)
                std::swap(next[m], next[m - 1]);
        double width = 0.0;
        for (size_t k = 0; k + 1 < next.size(); k += 2)
            width += (next[k + 1].bottom - next[k].bottom) + (next[k + 1].top - next[k].top);
        area += 0.5 * width * (top - bottom);
        std::swap(order, next);
    }
    return area;
}

// True when two of the (counter-clockwise) triangles share more than an
// edge or a corner. Two convex shapes have disjoint insides exactly when
// the line through one of their edges keeps them apart, so each pair tries
// its six edges. Triangles are bucketed into a grid by their bounding boxes
// and only those sharing a cell are paired.
bool TrianglesOverlap(const std::vector<kmt::Vector2D> &points, const std::vector<int> &triangles) {
    const size_t count = triangles.size() / 3;
    if (count < 2)
        return false;
    std::vector<PlaneBox> boxes(count);
    for (size_t t = 0; t < count; ++t)
        boxes[t] = BoxAround({&points[triangles[3 * t]], &points[triangles[3 * t + 1]],
                              &points[triangles[3 * t + 2]]});
    // The far side of edge pq holds all of r, s and u, up to rounding.
    auto separates = [&](const kmt::Vector2D &p, const kmt::Vector2D &q, const kmt::Vector2D &r,
                         const kmt::Vector2D &s, const kmt::Vector2D &u) {
        const kmt::Vector2D d = Minus(q, p);
        const double length = std::abs(d.x) + std::abs(d.y);
        for (const kmt::Vector2D *v : {&r, &s, &u}) {
            const kmt::Vector2D w = Minus(*v, p);
            if (Cross(d, w) > 1e-12 * length * (std::abs(w.x) + std::abs(w.y)))
                return false;
        }
        return true;
    };
    auto overlap = [&](size_t i, size_t j) {
        const PlaneBox &bi = boxes[i], &bj = boxes[j];
        if (bi.maxX <= bj.minX || bj.maxX <= bi.minX || bi.maxY <= bj.minY || bj.maxY <= bi.minY)
            return false;
        const kmt::Vector2D *t[2][3];
        for (int k = 0; k < 3; ++k) {
            t[0][k] = &points[triangles[3 * i + k]];
            t[1][k] = &points[triangles[3 * j + k]];
        }
        for (int o = 0; o < 2; ++o)
            for (int k = 0; k < 3; ++k)
                if (separates(*t[o][k], *t[o][(k + 1) % 3], *t[1 - o][0], *t[1 - o][1],
                              *t[1 - o][2]))
                    return false;
        return true;
    };
    return AnyPairSharingACell(boxes, overlap);
}

// True when edges left over from the exact matching below cancel once each is
// cut at the left-over end points lying exactly on it. Ear clipping passes
// over a vertex lying on the line of its neighbours, so one triangle edge
// spans two ring edges along one line: run as a chain through that vertex,
// the edge bounds what the two do. `left` holds keys (first position in the
// high half, second in the low half, first < second) with their count: +1
// for each run from first to second, -1 for each run back.
bool LeftoverChainsCancel(const std::vector<kmt::Vector2D> &points,
                          const std::vector<std::pair<uint64_t, int>> &left) {
    auto first = [](uint64_t key) { return static_cast<int>(key >> 32); };
    auto second = [](uint64_t key) { return static_cast<int>(static_cast<uint32_t>(key)); };
    auto before = [&](int a, int b) {
        return points[a].x < points[b].x || (points[a].x == points[b].x && points[a].y < points[b].y);
    };
    std::vector<int> ends;
    ends.reserve(2 * left.size());
    for (const auto &[key, count] : left) {
        ends.push_back(first(key));
        ends.push_back(second(key));
    }
    std::sort(ends.begin(), ends.end(), before);
    ends.erase(std::unique(ends.begin(), ends.end(),
                           [&](int a, int b) { return SamePoint(points[a], points[b]); }),
               ends.end());
    std::vector<std::pair<uint64_t, int>> pieces;
    std::vector<int> inner;
    auto addPiece = [&](int u, int v, int count) {
        pieces.emplace_back(u < v ? (static_cast<uint64_t>(u) << 32) | static_cast<uint32_t>(v)
                                  : (static_cast<uint64_t>(v) << 32) | static_cast<uint32_t>(u),
                            u < v ? count : -count);
    };
    for (const auto &[key, count] : left) {
        const int u = first(key), v = second(key);
        const bool forward = before(u, v);
        const int lo = forward ? u : v, hi = forward ? v : u;
        const kmt::Vector2D &a = points[lo], &b = points[hi];
        inner.clear();
        // The end points from a to b in sweep order: on a line, that is
        // the order along it.
        auto it = std::upper_bound(ends.begin(), ends.end(), lo, before);
        for (; it != ends.end() && before(*it, hi); ++it) {
            const kmt::Vector2D &p = points[*it];
            if (p.y < std::min(a.y, b.y) || p.y > std::max(a.y, b.y))
                continue;
            if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) == 0)
                inner.push_back(*it);
        }
        if (!forward)
            std::reverse(inner.begin(), inner.end());
        int from = u;
        for (int w : inner) {
            addPiece(from, w, count);
            from = w;
        }
        addPiece(from, v, count);
    }
    std::sort(pieces.begin(), pieces.end());
    for (size_t i = 0; i < pieces.size();) {
        int sum = 0;
        const uint64_t key = pieces[i].first;
        for (; i < pieces.size() && pieces[i].first == key; ++i)
            sum += pieces[i].second;
        if (sum != 0)
            return false;
    }
    return true;
}

// Names each point of the rings by the first (lowest) index of the rings'
// points at its position: position[v - low]; -1 for indices in low..high
// outside the rings. Equal coordinates are found by hashing them, where a
// sort by coordinates costs a comparison per level for every point.
void NameByFirstAtPosition(const std::vector<kmt::Vector2D> &points,
                           const std::vector<RingSpan> &spans, int low, int high,
                           std::vector<int> &position) {
    size_t count = 0;
    for (const RingSpan &ring : spans)
        count += static_cast<size_t>(ring.last - ring.first + 1);
    int bits = 4;
    while ((size_t{1} << bits) < 2 * count)
        ++bits;
    const size_t mask = (size_t{1} << bits) - 1;
    thread_local std::vector<int> table; // the lowest index at a position, or -1
    table.assign(mask + 1, -1);
    position.assign(static_cast<size_t>(high - low + 1), -1);
    auto slotOf = [&](int v) {
        // -0 and +0 are one position.
        size_t slot = fibonaccihash::Slot(fibonaccihash::PositionKey(points[v].x, points[v].y),
                                          static_cast<unsigned>(bits));
        while (true) {
            const int held = table[slot];
            if (held < 0 || (points[held].x == points[v].x && points[held].y == points[v].y))
                return slot;
            slot = (slot + 1) & mask;
        }
    };
    // First each position's lowest index, then every point takes it: the
    // rings need not come in the order of their indices.
    for (const RingSpan &ring : spans)
        for (int v = ring.first; v <= ring.last; ++v) {
            const size_t slot = slotOf(v);
            if (table[slot] < 0 || v < table[slot])
                table[slot] = v;
            position[static_cast<size_t>(v - low)] = static_cast<int>(slot);
        }
    for (const RingSpan &ring : spans)
        for (int v = ring.first; v <= ring.last; ++v) {
            int &named = position[static_cast<size_t>(v - low)];
            named = table[static_cast<size_t>(named)];
        }
}

// Names each point of the rings by the first point at its position in
// `order`, the rings' points in sweep order: points at one position come
// one after the other there. A name then only ever stands for one position
// (a position given two names only makes edges fail to cancel). False when
// `order` names a point outside low..high or misses one of the rings'.
bool NameInSweepOrder(const std::vector<kmt::Vector2D> &points, const std::vector<RingSpan> &spans,
                      int low, int high, const int *order, int count, std::vector<int> &position) {
    position.assign(static_cast<size_t>(high - low + 1), -1);
    int name = -1;
    for (int k = 0; k < count; ++k) {
        const int v = order[k];
        if (v < low || v > high)
            return false;
        if (k == 0 ||
            !SamePoint(points[static_cast<size_t>(v)], points[static_cast<size_t>(order[k - 1])]))
            name = v;
        position[static_cast<size_t>(v - low)] = name;
    }
    for (const RingSpan &ring : spans)
        for (int v = ring.first; v <= ring.last; ++v)
            if (position[static_cast<size_t>(v - low)] < 0)
                return false;
    return true;
}

// Runs between points, each dropped against a run the other way between
// the same two as it comes in. A run lives in the bucket of its lower
// point, as its higher point and its direction. A bucket never holds a run
// and its opposite (the second to come drops them both), so it holds only
// what is still open there; a bucket full with nothing to drop passes the
// run on to a spill list. Each drop takes out one run each way between the
// same two points: the buckets and the spill list together always hold the
// runs' sum for every pair of points, exactly.
class RunTally {
public:
    // For points in low..high.
    void Reset(int low, int high) {
        m_low = low;
        const size_t range = static_cast<size_t>(high - low) + 1;
        m_held.assign(range, 0);
        // A bucket's entries are read only below its count: never cleared.
        if (m_room < range * kRoom) {
            m_room = std::max(range * kRoom, 2 * m_room);
            m_entries = std::make_unique_for_overwrite<uint32_t[]>(m_room);
        }
        m_spill.clear();
        m_open = 0;
    }

    void Add(int from, int to) {
        AddEach([&](auto &&add) { add(from, to); });
    }

    // Calls each(add) once, where add(from, to) adds a run: the tally's
    // lists are held in locals meanwhile, which the stores to the counts
    // (bytes, which may alias anything) do not make the compiler read anew
    // for every run.
    template <typename F> void AddEach(F &&each) {
        uint8_t *const counts = m_held.data();
        uint32_t *const entries = m_entries.get();
        const int low = m_low;
        size_t open = m_open;
        each([&](int from, int to) {
            const uint32_t f = static_cast<uint32_t>(from - low);
            const uint32_t t = static_cast<uint32_t>(to - low);
            const uint32_t back = f > t ? 1 : 0;
            const uint32_t lower = back ? t : f;
            const uint32_t entry = (back ? f : t) << 1 | back;
            uint32_t *bucket = entries + static_cast<size_t>(lower) * kRoom;
            const uint32_t held = counts[lower];
            for (uint32_t k = 0; k < held; ++k)
                if (bucket[k] == (entry ^ 1)) {
                    bucket[k] = bucket[held - 1];
                    counts[lower] = static_cast<uint8_t>(held - 1);
                    --open;
                    return;
                }
            if (held < kRoom) {
                bucket[held] = entry;
                counts[lower] = static_cast<uint8_t>(held + 1);
                ++open;
            } else {
                m_spill.push_back(static_cast<uint64_t>(lower) << 32 | entry);
            }
        });
        m_open = open;
    }

    bool AllDropped() const { return m_open == 0 && m_spill.empty(); }

    // Calls f(from, to) for each run still open.
    template <typename F> void ForEachOpen(F &&f) const {
        auto run = [&](uint64_t lower, uint32_t entry) {
            const int a = static_cast<int>(lower) + m_low;
            const int b = static_cast<int>(entry >> 1) + m_low;
            if ((entry & 1) != 0)
                f(b, a);
            else
                f(a, b);
        };
        for (uint64_t spilled : m_spill)
            run(spilled >> 32, static_cast<uint32_t>(spilled));
        for (size_t lower = 0; lower < m_held.size(); ++lower)
            for (uint32_t k = 0; k < m_held[lower]; ++k)
                run(lower, m_entries[lower * kRoom + k]);
    }

private:
    static constexpr uint32_t kRoom = 6;
    int m_low = 0;
    std::vector<uint8_t> m_held;
    std::unique_ptr<uint32_t[]> m_entries; // kRoom per bucket
    size_t m_room = 0;
    std::vector<uint64_t> m_spill; // lower point's offset in the high half
    size_t m_open = 0;
};

// A run between two positions (names below 2^31) as a key that sorts runs
// between the same two next to each other: the lower name, the higher, and
// the direction in the lowest bit.
uint64_t RunKey(int from, int to) {
    return static_cast<uint64_t>(std::min(from, to)) << 33 |
           static_cast<uint64_t>(std::max(from, to)) << 1 | (from > to ? 1 : 0);
}

// True when the triangles' edges, each run the way its triangle turns, and
// the rings' edges, run the way the rings are laid (outer rings clockwise,
// holes counter-clockwise), add up to nothing, positions taken by their
// coordinates: each triangle edge cancels against a triangle edge back or
// runs back along a ring edge. The triangles then wrap every point as
// often as the rings do, so with none turned clockwise and their areas
// adding up to the even-odd region's, no point is covered twice (a point
// wrapped k > 1 times would add k to the areas and at most 1 to the
// region's) and none is missed. Runs are dropped in pairs as they come,
// where testing the triangles against each other and against the rings
// costs far more. False also where the fill is sound but the edges do not
// meet at the same positions (a vertex lying on another edge, a flat
// triangle): the caller then tests the triangles one by one.
//
// Runs are first summed by point, and only what is left is summed again by
// position: two runs that cancel between two points cancel between their
// positions too, so that sum is the sum by position of all runs.
//
// `order`, when given, lists the rings' points in sweep order (points at
// one position next to each other): positions are then named from it.
bool BoundariesMatch(const std::vector<kmt::Vector2D> &points, const std::vector<RingSpan> &spans,
                     const int *triangles, size_t cornerCount, const int *order = nullptr,
                     int orderCount = 0) {
    if (spans.empty())
        return false;
    int low = spans.front().first, high = spans.front().last;
    bool contiguous = true;
    for (size_t r = 0; r < spans.size(); ++r) {
        low = std::min(low, spans[r].first);
        high = std::max(high, spans[r].last);
        contiguous = contiguous && (r == 0 || spans[r].first == spans[r - 1].last + 1);
    }
    const uint32_t range = static_cast<uint32_t>(high - low);
    // Each point named by one point at its position.
    thread_local std::vector<int> position;
    auto name = [&] {
        if (!order || !NameInSweepOrder(points, spans, low, high, order, orderCount, position))
            NameByFirstAtPosition(points, spans, low, high, position);
    };
    auto nameOf = [&](int v) { return position[static_cast<size_t>(v - low)]; };
    thread_local RunTally tally;
    // The runs left open, by position.
    thread_local std::vector<uint64_t> open;
    open.clear();
    if (contiguous) {
        // The ring edge out of each point, its run still to be matched: -1
        // once a triangle edge ran back along it.
        thread_local std::vector<int> ringNext;
        ringNext.resize(static_cast<size_t>(range) + 1);
        for (const RingSpan &ring : spans) {
            for (int v = ring.first; v < ring.last; ++v)
                ringNext[static_cast<size_t>(v - low)] = v + 1;
            ringNext[static_cast<size_t>(ring.last - low)] = ring.first;
        }
        tally.Reset(low, high);
        size_t matched = 0;
        bool inside = true;
        int *const next = ringNext.data();
        tally.AddEach([&](auto &&add) {
            auto run = [&](int u, int v) {
                int &back = next[v - low];
                if (back == u) {
                    back = -1;
                    ++matched;
                } else {
                    add(u, v);
                }
            };
            for (size_t t = 0; t + 2 < cornerCount; t += 3) {
                const int a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
                if (static_cast<uint32_t>(a - low) > range ||
                    static_cast<uint32_t>(b - low) > range ||
                    static_cast<uint32_t>(c - low) > range) {
                    inside = false;
                    return;
                }
                run(a, b);
                run(b, c);
                run(c, a);
            }
        });
        if (!inside)
            return false;
        if (matched == static_cast<size_t>(range) + 1 && tally.AllDropped())
            return true;
        name();
        auto keep = [&](int u, int v) {
            if (nameOf(u) != nameOf(v))
                open.push_back(RunKey(nameOf(u), nameOf(v)));
        };
        tally.ForEachOpen(keep);
        for (int v = low; v <= high; ++v)
            if (ringNext[static_cast<size_t>(v - low)] >= 0)
                keep(v, ringNext[static_cast<size_t>(v - low)]);
    } else {
        name();
        tally.Reset(low, high);
        auto add = [&](int u, int v) {
            if (nameOf(u) != nameOf(v))
                tally.Add(nameOf(u), nameOf(v));
        };
        for (const RingSpan &ring : spans)
            for (int i = ring.first, j = ring.last; i <= ring.last; j = i++)
                add(j, i);
        for (size_t t = 0; t + 2 < cornerCount; t += 3) {
            for (int k = 0; k < 3; ++k) {
                const uint32_t offset =
                    static_cast<uint32_t>(triangles[t + k]) - static_cast<uint32_t>(low);
                if (offset > range || position[offset] < 0)
                    return false;
            }
            add(triangles[t], triangles[t + 1]);
            add(triangles[t + 1], triangles[t + 2]);
            add(triangles[t + 2], triangles[t]);
        }
        tally.ForEachOpen([&](int u, int v) { open.push_back(RunKey(u, v)); });
    }
    // What is left, summed per pair of positions: runs from the lower name
    // to the higher count +1, those back -1.
    std::sort(open.begin(), open.end());
    std::vector<std::pair<uint64_t, int>> left;
    for (size_t i = 0; i < open.size();) {
        const uint64_t pair = open[i] >> 1;
        int count = 0;
        for (; i < open.size() && open[i] >> 1 == pair; ++i)
            count += (open[i] & 1) != 0 ? -1 : 1;
        if (count != 0)
            left.emplace_back(pair, count);
    }
    return left.empty() || LeftoverChainsCancel(points, left);
}

bool BoundariesMatch(const std::vector<kmt::Vector2D> &points, const std::vector<RingSpan> &spans,
                     const std::vector<int> &triangles) {
    return BoundariesMatch(points, spans, triangles.data(), triangles.size());
}

// The rings a fill is judged against by the even-odd rule when they differ
// from the rings triangulated (rings split at their crossings into loops).
struct RegionRings {
    const std::vector<kmt::Vector2D> *points = nullptr;
    const std::vector<RingSpan> *spans = nullptr;
    // The loops hold every piece of the cut rings once: their even-odd
    // region is the rings' with the crossing points cut in, and the fill
    // needs no test against the rings themselves.
    bool loopsHoldEveryPiece = false;
    // Every test the split, the loops' outer/hole roles and the search for
    // pieces crossing again rest on came out beyond rounding: the loops
    // only touch and their roles are those of exact arithmetic.
    bool exactRoles = false;
    // The orientation the loops were laid in as outer rings.
    bool outerCounterClockwise = false;
    // Every laid point in the sweep's order (top to bottom), all groups
    // merged, where known: the test of all fills together reads its
    // heights from it instead of sorting them. May be null or empty.
    const std::vector<int> *sweepOrder = nullptr;
};

// Area of the box around the rings: the scale of their coordinates' rounding.
double BoxAreaOf(const std::vector<kmt::Vector2D> &points, const std::vector<RingSpan> &spans) {
    PlaneBox box{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const RingSpan &ring : spans)
        for (int v = ring.first; v <= ring.last; ++v)
            box = {std::min(box.minX, points[v].x), std::min(box.minY, points[v].y),
                   std::max(box.maxX, points[v].x), std::max(box.maxY, points[v].y)};
    return spans.empty() ? 0.0 : (box.maxX - box.minX) * (box.maxY - box.minY);
}

// The one soundness test of a fill of the rings `spans`: the triangles'
// areas add up to the region's, none turned clockwise. Where rings touch
// (`evenOdd`) a loop may wrap a stretch twice or rings run along each other,
// which the areas cannot tell from a proper fill: then the triangles' edges
// must add up to the rings' edges, or every triangle lie inside the region
// and none overlap another.
bool FillIsSound(const std::vector<kmt::Vector2D> &points, const std::vector<RingSpan> &spans,
                 const std::vector<int> &triangles, double expectedArea, double scale,
                 double boxArea, bool evenOdd) {
    if (!CoversGroup(points, triangles, expectedArea, scale, boxArea))
        return false;
    if (!evenOdd || BoundariesMatch(points, spans, triangles))
        return true;
    return CentroidsInside(points, triangles, points, spans) &&
           !TrianglesOverlap(points, triangles);
}

// True when the bounding circles of two groups' outer rings meet: their
// fills may then overlap (an island in a lake, or a ring of the outer
// orientation lying inside another one without a hole between them).
bool GroupsMayOverlap(const std::vector<CleanRing> &rings, const std::vector<RingGroup> &groups) {
    std::vector<const RingSpan *> outers;
    for (const RingGroup &group : groups)
        outers.push_back(&rings[group.outer].span);
    std::sort(outers.begin(), outers.end(), [](const RingSpan *a, const RingSpan *b) {
        return a->centreX - a->radius < b->centreX - b->radius;
    });
    for (size_t i = 0; i < outers.size(); ++i)
        for (size_t j = i + 1; j < outers.size(); ++j) {
            const RingSpan &a = *outers[i], &b = *outers[j];
            if (b.centreX - b.radius > a.centreX + a.radius)
                break;
            if (std::hypot(a.centreX - b.centreX, a.centreY - b.centreY) <= a.radius + b.radius)
                return true;
        }
    return false;
}

// Appends `ring` to the working list: clockwise when it is an outer ring,
// counter-clockwise for a hole. A ring turned round starts where the
// original ring would after a reversal of the caller's list: at its first
// point for a closed ring, at its last for an open one.
void AppendOriented(const std::vector<kmt::Vector2D> &points, const CleanRing &ring, bool asOuter,
                    std::vector<kmt::Vector2D> &work, std::vector<int> &origin, RingSpan &span,
                    std::vector<int> *workOf) {
    span = ring.span;
    const size_t base = work.size();
    span.first = static_cast<int>(base);
    const bool reverse = ring.counterClockwise == asOuter;
    const int *idx = ring.indices.data();
    const size_t n = ring.indices.size();
    GrowCapacity(work, base + n);
    GrowCapacity(origin, base + n);
    work.resize(base + n);
    origin.resize(base + n);
    kmt::Vector2D *toWork = work.data() + base;
    int *toOrigin = origin.data() + base;
    // The k-th laid vertex is the ring's vertex at(k).
    auto lay = [&](auto at) {
        for (size_t k = 0; k < n; ++k) {
            const int index = idx[at(k)];
            toWork[k] = points[index];
            toOrigin[k] = index;
        }
        if (workOf)
            for (size_t k = 0; k < n; ++k)
                (*workOf)[static_cast<size_t>(ring.span.first) + at(k)] =
                    static_cast<int>(base + k);
    };
    if (!reverse)
        lay([](size_t k) { return k; });
    else if (ring.closed)
        lay([n](size_t k) { return k == 0 ? 0 : n - k; });
    else
        lay([n](size_t k) { return n - 1 - k; });
    span.last = static_cast<int>(work.size()) - 1;
}

} // namespace

namespace {

int TriangulateRings(const std::vector<kmt::Vector2D> &points,
                     const std::vector<int> &ringStarts, std::vector<int> &triangles,
                     uint8_t &reversed, std::vector<kmt::Vector2D> *crossingPoints,
                     const RegionRings &region, bool facesByPosition,
                     bool *pointsNeeded = nullptr);

// True when an edge of the laid loops crosses another away from their ends.
// The splitter tried every two edges of the rings whose boxes meet and cut
// both at each crossing, so two edges it kept whole cross nowhere: only the
// pieces of cut edges can cross again, where a crossing point rounded off
// its edges' lines. Those are tried against every edge their boxes meet.
//
// `all` is a box around the laid points. `exact` is cleared where an answer
// rests on a test that rounding could have turned; it is left alone
// otherwise.
bool LoopsStillCross(const std::vector<kmt::Vector2D> &points,
                     const std::vector<std::vector<int>> &rings,
                     const std::vector<kmt::Vector2D> &laid, const std::vector<int> &laidStarts,
                     const std::vector<int> &laidOrigin, const PlaneBox &all, bool &exact) {
    const int base = static_cast<int>(points.size());
    // Working lists as large as the rings are kept per thread: taken anew
    // for each polygon, their pages would be faulted in each time.
    thread_local std::vector<int> nextOf, from;
    thread_local std::vector<uint32_t> pieces;
    // Only the rings' own points are looked up, and each is written here.
    nextOf.resize(points.size());
    for (const std::vector<int> &ring : rings)
        for (size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++)
            nextOf[static_cast<size_t>(ring[j])] = ring[k];
    const int *const after = nextOf.data();
    auto whole = [after, base](int u, int v) {
        return u < base && v < base && (after[u] == v || after[v] == u);
    };
    // Edge i runs from from[i] to i.
    from.resize(laid.size());
    // Each point's cell in a coarse grid over the loops, as y * side + x:
    // where the rings cross a few times, the few cut pieces go into it.
    constexpr int side = 64;
    const double width = all.maxX - all.minX, height = all.maxY - all.minY;
    const double perX = width > 0 ? side / width : 0.0, perY = height > 0 ? side / height : 0.0;
    auto cellOf = [](double v, double low, double per) {
        return ClampedCell((v - low) * per, side);
    };
    thread_local std::vector<uint16_t> cell;
    cell.resize(laid.size());
    for (size_t v = 0; v < laid.size(); ++v)
        cell[v] = static_cast<uint16_t>(cellOf(laid[v].y, all.minY, perY) * side +
                                        cellOf(laid[v].x, all.minX, perX));
    pieces.clear();
    auto lastOf = [&](size_t l) {
        return (l + 1 < laidStarts.size() ? laidStarts[l + 1] : static_cast<int>(laid.size())) - 1;
    };
    const int *const origin = laidOrigin.data();
    int *const into = from.data();
    for (size_t l = 0; l < laidStarts.size(); ++l) {
        const int first = laidStarts[l], last = lastOf(l);
        for (int i = first, j = last; i <= last; j = i++) {
            into[i] = j;
            if (!whole(origin[j], origin[i]))
                pieces.push_back(static_cast<uint32_t>(i));
        }
    }
    if (pieces.empty())
        return false;
    auto boxOf = [&](size_t e) {
        return BoxAround({&laid[static_cast<size_t>(from[e])], &laid[e]});
    };
    auto strictlyApart = [](double p, double q) { return (p > 0 && q < 0) || (p < 0 && q > 0); };
    // An end of one edge inside the other: a loop may pass from one side
    // of the other edge to the other there, which no test of one pair of
    // edges tells from a touch.
    auto endInside = [](const kmt::Vector2D &p, double side, const kmt::Vector2D &a,
                        const kmt::Vector2D &b) {
        return side == 0 && !SamePoint(p, a) && !SamePoint(p, b) && p.x >= std::min(a.x, b.x) &&
               p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
               p.y <= std::max(a.y, b.y);
    };
    auto crossing = [&](size_t e, size_t f) {
        const kmt::Vector2D &a = laid[static_cast<size_t>(from[e])], &b = laid[e];
        const kmt::Vector2D &c = laid[static_cast<size_t>(from[f])], &d = laid[f];
        if (exact)
            exact = EdgeContactIsExact(a, b, c, d);
        const kmt::Vector2D ab = Minus(b, a), cd = Minus(d, c);
        const double cSide = Cross(ab, Minus(c, a)), dSide = Cross(ab, Minus(d, a));
        const double aSide = Cross(cd, Minus(a, c)), bSide = Cross(cd, Minus(b, c));
        if (strictlyApart(cSide, dSide) && strictlyApart(aSide, bSide))
            return true;
        // The loops' roles then rest on more than touches: the fill is judged
        // as that of touching rings, not taken from the splitter's roles.
        if (exact && (endInside(c, cSide, a, b) || endInside(d, dSide, a, b) ||
                      endInside(a, aSide, c, d) || endInside(b, bSide, c, d)))
            exact = false;
        return false;
    };
    if (16 * pieces.size() > laid.size()) {
        // Many cut pieces (rings crossing many times): a grid of all edges.
        std::vector<PlaneBox> boxes(laid.size());
        std::vector<char> cut(laid.size(), 0);
        for (size_t e = 0; e < laid.size(); ++e)
            boxes[e] = boxOf(e);
        for (uint32_t e : pieces)
            cut[e] = 1;
        return AnyPairSharingACell(
            boxes, [&](size_t e, size_t f) { return (cut[e] || cut[f]) && crossing(e, f); });
    }
    // Few cut pieces (rings crossing a few times) go into the grid, and each
    // edge is tried against the pieces in the cells its box covers. Cells
    // are numbered once per point: an edge covers the cells between those
    // of its ends. Any monotone numbering finds every two boxes that meet in
    // a cell they share.
    auto forCells = [&](size_t e, auto &&f) {
        const int a = cell[static_cast<size_t>(from[e])], b = cell[e];
        const int x0 = std::min(a % side, b % side), x1 = std::max(a % side, b % side);
        const int y0 = std::min(a / side, b / side), y1 = std::max(a / side, b / side);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (f(static_cast<size_t>(y * side + x)))
                    return true;
        return false;
    };
    thread_local std::vector<uint32_t> starts;
    starts.assign(side * side + 1, 0);
    for (uint32_t e : pieces)
        forCells(e, [&](size_t c) { return ++starts[c + 1], false; });
    for (size_t c = 0; c + 1 < starts.size(); ++c)
        starts[c + 1] += starts[c];
    std::vector<uint32_t> bucketed(starts.back());
    std::vector<PlaneBox> bucketedBoxes(starts.back());
    std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
    for (uint32_t e : pieces)
        forCells(e, [&](size_t c) {
            bucketedBoxes[fill[c]] = boxOf(e);
            bucketed[fill[c]++] = e;
            return false;
        });
    auto tryEdge = [&](size_t f) {
        bool boxed = false;
        PlaneBox bf{};
        const bool found = forCells(f, [&](size_t c) {
            for (uint32_t k = starts[c]; k < starts[c + 1]; ++k) {
                const size_t e = bucketed[k];
                if (!boxed) {
                    bf = boxOf(f);
                    boxed = true;
                }
                const PlaneBox &be = bucketedBoxes[k];
                if (e == f || be.maxX < bf.minX || bf.maxX < be.minX || be.maxY < bf.minY ||
                    bf.maxY < be.minY)
                    continue;
                if (crossing(e, f))
                    return true;
            }
            return false;
        });
        return found;
    };
    for (size_t l = 0; l < laidStarts.size(); ++l) {
        const int first = laidStarts[l], last = lastOf(l);
        for (int f = first, previous = cell[static_cast<size_t>(last)]; f <= last; ++f) {
            // Most edges lie in one cell, which holds no piece.
            const int c = cell[static_cast<size_t>(f)];
            const bool passed = c == previous && starts[static_cast<size_t>(c)] ==
                                                     starts[static_cast<size_t>(c) + 1];
            previous = c;
            if (!passed && tryEdge(static_cast<size_t>(f)))
                return true;
        }
    }
    return false;
}

// The laid loops' points in the sweep's order, from the rings' points in
// that order (`sweepOrder`, caller's indices): the rings' own points keep
// it, and the few crossing points are sorted and merged in. A point laid
// again (loops split where a ring passed one position twice) is merged in
// as the crossing points are. Into `merged`, every laid point in that
// order; into `events`, where `groupStarts` names groups, the same bucketed
// by group: the points of the loops laid from laidStarts[groupStarts[g]] on,
// in sweep order, take those places of `events`. Both empty when the order
// is not known or does not hold every laid point once (`events` also
// without groups).
void LaidSweepOrder(const std::vector<kmt::Vector2D> &laid, const std::vector<int> &laidOrigin,
                    int base, const std::vector<int> &sweepOrder,
                    const std::vector<int> &laidStarts, const std::vector<int> &groupStarts,
                    std::vector<int> &events, std::vector<int> &merged) {
    events.clear();
    merged.clear();
    if (sweepOrder.empty())
        return;
    thread_local std::vector<int> laidOf, crossing, groupOf, fill, end;
    laidOf.assign(static_cast<size_t>(base), -1);
    crossing.clear();
    for (size_t k = 0; k < laidOrigin.size(); ++k) {
        const int origin = laidOrigin[k];
        if (origin < base && laidOf[static_cast<size_t>(origin)] < 0)
            laidOf[static_cast<size_t>(origin)] = static_cast<int>(k);
        else
            crossing.push_back(static_cast<int>(k));
    }
    auto above = [&](int p, int q) {
        const kmt::Vector2D &a = laid[static_cast<size_t>(p)], &b = laid[static_cast<size_t>(q)];
        return a.y > b.y || (a.y == b.y && a.x < b.x);
    };
    std::sort(crossing.begin(), crossing.end(), above);
    merged.resize(laid.size());
    size_t placed = 0;
    bool fits = true;
    auto put = [&](int k) {
        if (placed == merged.size())
            fits = false;
        else
            merged[placed++] = k;
    };
    size_t next = 0;
    for (int point : sweepOrder) {
        const int k = laidOf[static_cast<size_t>(point)];
        if (k < 0)
            continue;
        for (; next < crossing.size() && !above(k, crossing[next]); ++next)
            put(crossing[next]);
        put(k);
    }
    for (; next < crossing.size(); ++next)
        put(crossing[next]);
    if (!fits || placed != merged.size()) {
        merged.clear();
        return;
    }
    if (groupStarts.empty())
        return;
    // Each group's points are laid one after the other: its bucket is
    // their places.
    const size_t groups = groupStarts.size();
    fill.resize(groups);
    end.resize(groups);
    groupOf.resize(laid.size());
    for (size_t g = 0; g < groups; ++g) {
        fill[g] = laidStarts[static_cast<size_t>(groupStarts[g])];
        end[g] = g + 1 < groups ? laidStarts[static_cast<size_t>(groupStarts[g + 1])]
                                : static_cast<int>(laid.size());
        std::fill(groupOf.begin() + fill[g], groupOf.begin() + end[g], static_cast<int>(g));
    }
    events.resize(laid.size());
    for (int k : merged) {
        int &at = fill[static_cast<size_t>(groupOf[static_cast<size_t>(k)])];
        if (at == end[static_cast<size_t>(groupOf[static_cast<size_t>(k)])])
            fits = false;
        else
            events[static_cast<size_t>(at++)] = k;
    }
    for (size_t g = 0; g < groups && fits; ++g)
        fits = fill[g] == end[g];
    if (!fits)
        events.clear();
}

// Fills the laid loops group by group, each group an outer loop and the
// holes it directly holds, as the splitter found them: laid one after the
// other (`groupStarts`, into `laidStarts`), outer loops clockwise and holes
// counter-clockwise, as the sweep wants them. Each group's fill stands where
// its triangles, none turned clockwise, add up to the outer loop's area less
// its holes' and their edges to the group's edges: it then winds round each
// point as the group's loops do, the test that proves the fill of a group of
// touching loops in TriangulateRings too. Where the loops only touch and each
// turns as its role (outer or hole) asks, they wind once round their
// even-odd region and nowhere else, so the fills together are that region.
//
// False where that does not hold, or where a loop is not clean (a repeated
// point, a spike, fewer than three points) or does not turn as its role
// asks by the sign of its area: the caller then fills the loops as rings of
// its own. `loopBoxes` holds the box around each loop's points, `events`
// the groups' points in sweep order as LaidSweepOrder buckets them (or
// nothing). `local` gets triangles into `laid`.
bool FillLoopGroups(const std::vector<kmt::Vector2D> &laid, const std::vector<int> &laidStarts,
                    const std::vector<PlaneBox> &loopBoxes, const std::vector<int> &groupStarts,
                    const std::vector<int> &events,
                    bool facesByPosition, std::vector<int> &local) {
    const int count = static_cast<int>(laid.size());
    const size_t groups = groupStarts.size();
    auto lastOf = [&](size_t l) {
        return (l + 1 < laidStarts.size() ? laidStarts[l + 1] : count) - 1;
    };
    auto loopsEnd = [&](size_t g) {
        return g + 1 < groups ? static_cast<size_t>(groupStarts[g + 1]) : laidStarts.size();
    };
    std::vector<RingSpan> spans(laidStarts.size());
    // Stays finite only where every coordinate is: one test after the walk.
    double nonFinite = 0.0;
    for (size_t l = 0; l < laidStarts.size(); ++l) {
        RingSpan &span = spans[l];
        span.first = laidStarts[l];
        span.last = lastOf(l);
        if (span.last - span.first < 2)
            return false;
        // Each step into a point is the step out of the one before.
        kmt::Vector2D stepIn = Minus(laid[static_cast<size_t>(span.last)],
                                     laid[static_cast<size_t>(span.last - 1)]);
        for (int v = span.first, p = span.last; v <= span.last; p = v++) {
            const kmt::Vector2D &b = laid[static_cast<size_t>(p)],
                                &c = laid[static_cast<size_t>(v)];
            nonFinite += c.x * 0.0 + c.y * 0.0;
            const kmt::Vector2D stepOut = Minus(c, b);
            if (SamePoint(b, c) || IsTurnBack(stepIn, stepOut))
                return false;
            stepIn = stepOut;
        }
    }
    if (nonFinite != 0.0)
        return false;
    // Each group's vertices in sweep order, where known: its laid places
    // in `events`.
    const bool ordered = static_cast<int>(events.size()) == count;
    local.clear();
    std::vector<RingSpan> groupSpans;
    for (size_t g = 0; g < groups; ++g) {
        groupSpans.assign(spans.begin() + groupStarts[g],
                          spans.begin() + static_cast<std::ptrdiff_t>(loopsEnd(g)));
        double expected = 0.0, scale = 0.0;
        for (size_t k = 0; k < groupSpans.size(); ++k) {
            const double area = RingArea(laid.data(), groupSpans[k].first, groupSpans[k].last);
            // Outer loop first, clockwise; holes counter-clockwise.
            if (area == 0 || (area < 0) != (k == 0))
                return false;
            expected -= area;
            scale += std::abs(area);
        }
        // The box around the group's points: the scale of their rounding.
        PlaneBox box = loopBoxes[static_cast<size_t>(groupStarts[g])];
        for (size_t l = static_cast<size_t>(groupStarts[g]) + 1; l < loopsEnd(g); ++l)
            box = {std::min(box.minX, loopBoxes[l].minX), std::min(box.minY, loopBoxes[l].minY),
                   std::max(box.maxX, loopBoxes[l].maxX), std::max(box.maxY, loopBoxes[l].maxY)};
        const double boxArea = (box.maxX - box.minX) * (box.maxY - box.minY);
        // Walked by vertex first; where three or more loops meet at one
        // point that can cut a face short, and the walk by position is tried.
        // The group's triangles go straight after the groups' before it.
        const size_t before = local.size();
        for (bool byPosition : {facesByPosition, true}) {
            MonotoneTriangulator sweep(laid.data(), count, groupSpans.data(),
                                       static_cast<int>(groupSpans.size()));
            if (byPosition)
                sweep.WalkFacesByPosition();
            const int first = laidStarts[static_cast<size_t>(groupStarts[g])];
            const int *order = ordered ? events.data() + first : nullptr;
            const int orderCount = lastOf(loopsEnd(g) - 1) + 1 - first;
            if (order)
                sweep.UseSweepOrder(order, orderCount);
            if (sweep.Run(local) == 0) {
                const int *filled = local.data() + before;
                const size_t corners = local.size() - before;
                if (CoversGroup(laid, filled, corners, expected, scale, boxArea) &&
                    BoundariesMatch(laid, groupSpans, filled, corners, order, orderCount))
                    break;
            }
            local.resize(before);
            if (byPosition)
                return false;
        }
    }
    return true;
}

// Rings whose edges cross, split at the crossings into loops that only
// touch, each laid out in the orientation its role asks for, and filled as
// a polygon of touching rings. Triangles name the caller's points or, past
// them, the crossing points appended to `crossingPoints`.
//
// `sweepOrder` holds the rings' points in the sweep's order, or nothing.
// `fromSplitter` takes the loops' groups from the splitter where the rings
// cross away from their vertices; rings that only touch (filled this way
// when their own fill failed) or cross only at their own vertices are
// grouped as rings of their own are, and keep the triangles of polygons
// that need no new points.
int TriangulateCrossingRings(const std::vector<kmt::Vector2D> &points,
                             const std::vector<std::vector<int>> &rings,
                             const std::vector<int> &sweepOrder, bool fromSplitter,
                             bool outerCounterClockwise, std::vector<int> &triangles,
                             uint8_t &reversed, std::vector<kmt::Vector2D> &crossingPoints,
                             bool facesByPosition, bool pointsRefused, bool *pointsNeeded) {
    std::vector<kmt::Vector2D> added;
    bool everyPiece = false, exactRoles = false;
    const std::vector<RingLoop> loops =
        SplitRingsAtCrossings(points, rings, added, &everyPiece, &exactRoles);
    // A caller without a list for crossing points refuses any fill that
    // needs one: known here, before the loops are filled.
    if (pointsRefused && !added.empty()) {
        if (pointsNeeded)
            *pointsNeeded = true;
        return 1;
    }
    const int base = static_cast<int>(points.size());
    auto at = [&](int index) -> const kmt::Vector2D & {
        return index < base ? points[index] : added[static_cast<size_t>(index - base)];
    };
    // Loops whose roles are exact are grouped as the splitter nested them,
    // each outer loop followed by the holes it directly holds, and laid as
    // the sweep wants them: outer loops clockwise.
    const bool grouped = fromSplitter && !added.empty() && everyPiece && exactRoles;
    const bool laidCounterClockwise = grouped ? false : outerCounterClockwise;
    std::vector<int> loopOrder, groupStarts;
    loopOrder.reserve(loops.size());
    if (grouped) {
        std::vector<std::vector<int>> holesOf(loops.size());
        for (size_t l = 0; l < loops.size(); ++l) {
            const int e = loops[l].enclosing;
            if (!loops[l].outer && e >= 0 && loops[static_cast<size_t>(e)].outer)
                holesOf[static_cast<size_t>(e)].push_back(static_cast<int>(l));
        }
        for (size_t l = 0; l < loops.size(); ++l) {
            const int e = loops[l].enclosing;
            if (!loops[l].outer && e >= 0 && loops[static_cast<size_t>(e)].outer)
                continue;
            groupStarts.push_back(static_cast<int>(loopOrder.size()));
            loopOrder.push_back(static_cast<int>(l));
            loopOrder.insert(loopOrder.end(), holesOf[l].begin(), holesOf[l].end());
        }
    } else {
        for (size_t l = 0; l < loops.size(); ++l)
            loopOrder.push_back(static_cast<int>(l));
    }
    thread_local std::vector<kmt::Vector2D> laid;
    thread_local std::vector<int> laidOrigin, laidOrder, laidMerged, local;
    thread_local std::vector<PlaneBox> loopBoxes;
    std::vector<int> laidStarts;
    size_t total = 0;
    for (int l : loopOrder)
        total += loops[static_cast<size_t>(l)].indices.size();
    GrowCapacity(laid, total);
    GrowCapacity(laidOrigin, total);
    laid.resize(total);
    laidOrigin.resize(total);
    loopBoxes.clear();
    PlaneBox all{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    size_t next = 0;
    for (int l : loopOrder) {
        const std::vector<int> &indices = loops[static_cast<size_t>(l)].indices;
        const size_t first = next;
        laidStarts.push_back(static_cast<int>(first));
        PlaneBox box{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
        // Laid as the splitter gave it, its area summed on the way (relative
        // to its first point, from the edge closing it on), and turned round
        // afterwards where its role asks for the other orientation.
        double twice = 0.0;
        if (!indices.empty()) {
            const kmt::Vector2D &o = at(indices[0]);
            kmt::Vector2D previous = Minus(at(indices.back()), o);
            for (int index : indices) {
                const kmt::Vector2D &p = at(index);
                const kmt::Vector2D current = Minus(p, o);
                twice += Cross(previous, current);
                previous = current;
                laid[next] = p;
                laidOrigin[next] = index;
                ++next;
                box = {std::min(box.minX, p.x), std::min(box.minY, p.y), std::max(box.maxX, p.x),
                       std::max(box.maxY, p.y)};
            }
        }
        if ((twice > 0) != (loops[static_cast<size_t>(l)].outer == laidCounterClockwise)) {
            std::reverse(laid.begin() + static_cast<std::ptrdiff_t>(first),
                         laid.begin() + static_cast<std::ptrdiff_t>(next));
            std::reverse(laidOrigin.begin() + static_cast<std::ptrdiff_t>(first),
                         laidOrigin.begin() + static_cast<std::ptrdiff_t>(next));
        }
        loopBoxes.push_back(box);
        all = {std::min(all.minX, box.minX), std::min(all.minY, box.minY),
               std::max(all.maxX, box.maxX), std::max(all.maxY, box.maxY)};
    }
    if (laid.empty())
        return 0;
    // What still crosses is rounding: the fill is refused.
    if (LoopsStillCross(points, rings, laid, laidStarts, laidOrigin, all, exactRoles))
        return 1;
    uint8_t laidReversed = 0;
    // The sweep order of all laid points serves the group fills, and the
    // test of all fills together where those fail or the loops are filled
    // as rings of their own.
    LaidSweepOrder(laid, laidOrigin, base, sweepOrder, laidStarts,
                   grouped && exactRoles ? groupStarts : std::vector<int>(), laidOrder,
                   laidMerged);
    if (!grouped || !exactRoles ||
        !FillLoopGroups(laid, laidStarts, loopBoxes, groupStarts, laidOrder, facesByPosition,
                        local)) {
        // The loops' edges are the rings' edges, so their even-odd region is
        // the rings'. Only where the splitter could not close a walk
        // (rounding) and left pieces out is that not so: the fill is then
        // judged against the rings themselves as well.
        std::vector<kmt::Vector2D> ringPoints;
        std::vector<RingSpan> ringSpans;
        for (const std::vector<int> &ring : rings) {
            if (everyPiece)
                break;
            RingSpan span;
            span.first = static_cast<int>(ringPoints.size());
            for (int index : ring)
                ringPoints.push_back(points[index]);
            span.last = static_cast<int>(ringPoints.size()) - 1;
            ringSpans.push_back(span);
        }
        local.clear();
        if (TriangulateRings(
                laid, laidStarts, local, laidReversed, nullptr,
                RegionRings{&ringPoints, &ringSpans, everyPiece, exactRoles, laidCounterClockwise,
                            &laidMerged},
                facesByPosition) != 0)
            return 1;
    }
    // Each laid point named as the caller will know it (crossing points go
    // after those already in `crossingPoints`), once per point, so that each
    // corner is a plain look-up.
    const int offset = static_cast<int>(crossingPoints.size());
    if (offset != 0)
        for (int &origin : laidOrigin)
            origin += origin < base ? 0 : offset;
    const size_t start = triangles.size();
    triangles.resize(start + local.size());
    int *out = triangles.data() + start;
    const int *named = laidOrigin.data();
    for (int index : local)
        *out++ = named[index];
    crossingPoints.insert(crossingPoints.end(), added.begin(), added.end());
    // The caller's outer rings turned counter-clockwise: loops laid the
    // other way for the sweep still report it.
    if (grouped ? outerCounterClockwise : laidReversed != 0)
        reversed = 1;
    return 0;
}

} // namespace

int TriangulateWithHoles(const std::vector<kmt::Vector2D> &points,
                         const std::vector<int> &ringStarts, std::vector<int> &triangles,
                         uint8_t &reversed) {
    return TriangulateWithHoles(points, ringStarts, triangles, reversed, nullptr);
}

int TriangulateWithHoles(const std::vector<kmt::Vector2D> &points,
                         const std::vector<int> &ringStarts, std::vector<int> &triangles,
                         uint8_t &reversed, std::vector<kmt::Vector2D> *crossingPoints) {
    bool pointsNeeded = false;
    if (TriangulateRings(points, ringStarts, triangles, reversed, crossingPoints, {}, false,
                         &pointsNeeded) == 0)
        return 0;
    // Refused for crossing points the caller has no list for: the crossings
    // are the same whichever way the faces are walked.
    if (pointsNeeded)
        return 1;
    // Where three or more loops meet at one point, a face of the monotone
    // partition passes through it from the edges of one vertex there to
    // those of another: walked by vertex it is cut short, and neither that
    // fill nor the ear clipper's covers the rings. Walked by position once
    // more, only here: polygons filled the first way keep their triangles.
    return TriangulateRings(points, ringStarts, triangles, reversed, crossingPoints, {}, true);
}

namespace {

int TriangulateRings(const std::vector<kmt::Vector2D> &points,
                     const std::vector<int> &ringStarts, std::vector<int> &triangles,
                     uint8_t &reversed, std::vector<kmt::Vector2D> *crossingPoints,
                     const RegionRings &region, bool facesByPosition, bool *pointsNeeded) {
    try {
        if (ringStarts.empty())
            return 1;
        // Working lists keep their capacity from call to call on a thread,
        // so that many small polygons cost no allocations.
        thread_local Scratch scratch;
        std::vector<CleanRing> &rings = scratch.rings;
        if (!CleanRings(points, ringStarts, rings))
            return 1;
        std::vector<kmt::Vector2D> &clean = scratch.clean;
        CopyCleanRings(points, rings, clean);

        // The orientation of the largest ring (by its bounding circle; the
        // first one on ties) decides which rings are outer rings.
        int reference = -1;
        bool uniform = true;
        for (size_t i = 0; i < rings.size(); ++i) {
            if (rings[i].indices.empty())
                continue;
            if (reference < 0) {
                reference = static_cast<int>(i);
                continue;
            }
            uniform = uniform && rings[i].counterClockwise == rings[reference].counterClockwise;
        }
        if (reference < 0)
            return 0; // no ring encloses anything: nothing to fill
        for (size_t i = 0; i < rings.size() && !uniform; ++i)
            if (!rings[i].indices.empty() && rings[i].span.radius > rings[reference].span.radius)
                reference = static_cast<int>(i);
        const bool outerCounterClockwise = rings[reference].counterClockwise;
        // Rings crossing each other or themselves are no valid polygon: their
        // even-odd region needs the crossing points, which the caller does
        // not have.
        std::vector<RingSpan> &allSpans = scratch.spans;
        allSpans.clear();
        for (const CleanRing &ring : rings)
            if (!ring.indices.empty())
                allSpans.push_back(ring.span);
        // Loops split from crossing rings were searched for what still
        // crosses where they were cut; elsewhere they only touch.
        std::vector<int> &sweepOrder = scratch.sweepOrder;
        sweepOrder.clear();
        const EdgeContact contact =
            region.points ? EdgeContact::Touch : FindEdgeContact(clean, allSpans, &sweepOrder);
        // Rings that cross, or touch so that a loop wraps a region twice,
        // are filled loop by loop when the caller takes crossing points.
        // A caller without a list for crossing points gets the fill only
        // where it needs none (rings that cross or touch at their own
        // vertices); elsewhere the region has corners it cannot name, and
        // filling part of it would pass off a wrong fill as success.
        auto splitIntoLoops = [&](bool crossed) {
            // Loops split once are not split again: what still crosses there
            // is rounding, and the fill is refused.
            if (region.points)
                return 1;
            // The lists below are the outer split's while its loops are
            // filled (see Scratch::loops).
            if (scratch.loopsInUse)
                return 1;
            struct Held {
                bool &inUse;
                explicit Held(bool &flag) : inUse(flag) { inUse = true; }
                ~Held() { inUse = false; }
            } held(scratch.loopsInUse);
            // The working lists are the next call's: copy out the crossing
            // check's order of the rings' points, and the rings.
            thread_local std::vector<int> order;
            order.clear();
            if (!sweepOrder.empty()) {
                std::vector<int> &pointOf = scratch.pointOfClean;
                pointOf.resize(clean.size());
                for (const CleanRing &ring : rings)
                    if (!ring.indices.empty())
                        std::copy(ring.indices.begin(), ring.indices.end(),
                                  pointOf.begin() + ring.span.first);
                order.reserve(sweepOrder.size());
                for (int c : sweepOrder)
                    order.push_back(pointOf[static_cast<size_t>(c)]);
            }
            std::vector<std::vector<int>> &loops = scratch.loops;
            size_t loopCount = 0;
            for (const CleanRing &ring : rings)
                if (!ring.indices.empty()) {
                    if (loopCount == loops.size())
                        loops.emplace_back();
                    loops[loopCount++].assign(ring.indices.begin(), ring.indices.end());
                }
            loops.resize(loopCount);
            if (crossingPoints)
                return TriangulateCrossingRings(points, loops, order, crossed,
                                                outerCounterClockwise, triangles, reversed,
                                                *crossingPoints, facesByPosition, false,
                                                nullptr);
            std::vector<kmt::Vector2D> added;
            std::vector<int> filled;
            uint8_t filledReversed = 0;
            if (TriangulateCrossingRings(points, loops, order, crossed, outerCounterClockwise,
                                         filled, filledReversed, added, facesByPosition,
                                         true, pointsNeeded) != 0 ||
                !added.empty())
                return 1;
            triangles.insert(triangles.end(), filled.begin(), filled.end());
            if (filledReversed)
                reversed = 1;
            return 0;
        };
        if (contact == EdgeContact::Cross)
            return splitIntoLoops(true);
        // Touching rings can wrap a region twice the same way without any
        // crossing: then every triangle must also pass the even-odd test.
        const bool touching = contact == EdgeContact::Touch;
        std::vector<RingGroup> &groups = scratch.groups;
        GroupRings(rings, clean, outerCounterClockwise, uniform, groups);

        // Each group is laid out outer ring first, clockwise, then its holes
        // counter-clockwise; `origin` maps the layout back to the caller.
        // One group whose outer ring turns as outer rings are laid
        // (clockwise) and comes first, its holes after it in their order
        // (they turn counter-clockwise, as holes are laid), is laid exactly
        // as the cleaned copy holds it: the copy serves as the layout and
        // the crossing check's order as the sweep's, neither copied.
        size_t firstRing = 0;
        while (firstRing < rings.size() && rings[firstRing].indices.empty())
            ++firstRing;
        const bool laidAsCleaned = groups.size() == 1 &&
                                   groups[0].outer == static_cast<int>(firstRing) &&
                                   !rings[firstRing].counterClockwise;
        std::vector<kmt::Vector2D> &laying = scratch.work;
        std::vector<int> &origin = scratch.origin;
        const std::vector<kmt::Vector2D> &work = laidAsCleaned ? clean : laying;
        std::vector<int> &local = scratch.local;
        std::vector<RingSpan> &spans = scratch.spans;
        std::vector<int> &laidTriangles = scratch.laidTriangles;
        std::vector<RingSpan> &laidSpans = scratch.laidSpans;
        // The crossing check sorted the vertices in the sweep's order: each
        // group takes its own out of it, in that order, instead of sorting
        // them again.
        const bool haveOrder = !sweepOrder.empty();
        std::vector<int> &groupOrder = scratch.groupOrder;
        std::vector<int> &groupOrderStart = scratch.groupOrderStart;
        std::vector<int> &workOf = scratch.workOf;
        std::vector<int> &groupEvents = scratch.groupEvents;
        if (haveOrder && !laidAsCleaned) {
            workOf.assign(clean.size(), -1);
            groupOrderStart.assign(groups.size() + 1, 0);
            if (groups.size() == 1) {
                groupOrder.assign(sweepOrder.begin(), sweepOrder.end());
                groupOrderStart[1] = static_cast<int>(groupOrder.size());
            } else {
                std::vector<int> &groupOfClean = scratch.groupOfClean;
                groupOfClean.assign(clean.size(), -1);
                for (size_t g = 0; g < groups.size(); ++g) {
                    auto mark = [&](const CleanRing &ring) {
                        for (int c = ring.span.first; c <= ring.span.last; ++c)
                            groupOfClean[static_cast<size_t>(c)] = static_cast<int>(g);
                    };
                    mark(rings[groups[g].outer]);
                    for (int hole : groups[g].holes)
                        mark(rings[hole]);
                }
                for (int c : sweepOrder)
                    ++groupOrderStart[static_cast<size_t>(groupOfClean[static_cast<size_t>(c)]) + 1];
                for (size_t g = 0; g < groups.size(); ++g)
                    groupOrderStart[g + 1] += groupOrderStart[g];
                groupOrder.resize(sweepOrder.size());
                std::vector<int> fill(groupOrderStart.begin(), groupOrderStart.end() - 1);
                for (int c : sweepOrder)
                    groupOrder[static_cast<size_t>(fill[static_cast<size_t>(groupOfClean[static_cast<size_t>(c)])]++)] = c;
            }
        }
        laying.clear();
        origin.clear();
        laidTriangles.clear();
        laidSpans.clear();
        double ringAreas = 0.0;
        bool everyBoundaryMatched = true;
        for (size_t g = 0; g < groups.size(); ++g) {
            const RingGroup &group = groups[g];
            std::vector<int> *mapTo = haveOrder ? &workOf : nullptr;
            spans.resize(1 + group.holes.size());
            if (laidAsCleaned)
                spans[0] = rings[group.outer].span;
            else
                AppendOriented(points, rings[group.outer], true, laying, origin, spans[0], mapTo);
            double expected = rings[group.outer].area;
            double scale = expected;
            PlaneBox box = rings[group.outer].box;
            for (size_t h = 0; h < group.holes.size(); ++h) {
                const CleanRing &hole = rings[group.holes[h]];
                if (laidAsCleaned)
                    spans[h + 1] = hole.span;
                else
                    AppendOriented(points, hole, false, laying, origin, spans[h + 1], mapTo);
                expected -= hole.area;
                scale += hole.area;
                box = {std::min(box.minX, hole.box.minX), std::min(box.minY, hole.box.minY),
                       std::max(box.maxX, hole.box.maxX), std::max(box.maxY, hole.box.maxY)};
            }
            // The box around the group's points: the scale of their rounding.
            const double boxArea = (box.maxX - box.minX) * (box.maxY - box.minY);
            local.clear();
            MonotoneTriangulator sweep(work.data(), static_cast<int>(work.size()), spans.data(),
                                       static_cast<int>(spans.size()));
            if (facesByPosition)
                sweep.WalkFacesByPosition();
            // The group's points in sweep order, as places in `work`.
            const int *events = sweepOrder.data();
            size_t eventCount = sweepOrder.size();
            if (haveOrder && !laidAsCleaned) {
                groupEvents.resize(
                    static_cast<size_t>(groupOrderStart[g + 1] - groupOrderStart[g]));
                int *event = groupEvents.data();
                for (int k = groupOrderStart[g]; k < groupOrderStart[g + 1]; ++k)
                    *event++ = workOf[static_cast<size_t>(groupOrder[static_cast<size_t>(k)])];
                events = groupEvents.data();
                eventCount = groupEvents.size();
            }
            if (haveOrder)
                sweep.UseSweepOrder(events, static_cast<int>(eventCount));
            // Where rings touch, the signed areas may miss stretches that
            // are wrapped twice or in opposite turns: the triangles must
            // then fill the even-odd region itself. Loops split from
            // crossing rings are always judged so, and all together once
            // more below: there a fill whose edges run as the group's loops
            // do, no triangle turned clockwise, needs no even-odd area of
            // its own (its signed area is then the loops').
            const bool evenOdd = touching || region.points;
            bool areaKnown = !evenOdd;
            const double signedArea = expected;
            bool boundaryMatched = false;
            auto covers = [&] {
                boundaryMatched =
                    region.points &&
                    CoversGroup(work, local, signedArea, scale, boxArea) &&
                    BoundariesMatch(work, spans, local);
                if (boundaryMatched)
                    return true;
                if (!areaKnown) {
                    expected = haveOrder ? EvenOddArea(work, spans, events, eventCount)
                                         : EvenOddArea(work, spans);
                    scale += expected;
                    areaKnown = true;
                }
                return FillIsSound(work, spans, local, expected, scale, boxArea, evenOdd);
            };
            if (sweep.Run(local) != 0 || !covers()) {
                local.clear();
                BridgedEarClipper clipper(work.data(), spans.data(),
                                          static_cast<int>(spans.size()));
                clipper.Run(local);
                if (!covers()) {
                    // Where rings cross at a shared point, an ear beside a
                    // copy of it may reach across: clip again blocking there.
                    local.clear();
                    BridgedEarClipper blocking(work.data(), spans.data(),
                                               static_cast<int>(spans.size()));
                    blocking.BlockAtCorners();
                    blocking.Run(local);
                    if (!covers())
                        return touching ? splitIntoLoops(false) : 1;
                }
            }
            if (laidTriangles.empty())
                laidTriangles.swap(local); // the first group's: no copy
            else
                laidTriangles.insert(laidTriangles.end(), local.begin(), local.end());
            laidSpans.insert(laidSpans.end(), spans.begin(), spans.end());
            ringAreas += scale;
            everyBoundaryMatched = everyBoundaryMatched && boundaryMatched;
        }
        // Loops split from crossing rings whose fills each run along their
        // group's loops, no triangle turned clockwise, wind round each point
        // as the loops do: outer loops less holes. Where the loops only
        // touch and each took the role its depth gives (every test behind
        // that beyond rounding, and the outer loops still taken as outer
        // here), that is once over the loops' even-odd region and nowhere
        // else, and the test of all fills together below adds nothing.
        const bool loopsProven = region.points && region.loopsHoldEveryPiece &&
                                 region.exactRoles &&
                                 outerCounterClockwise == region.outerCounterClockwise &&
                                 everyBoundaryMatched;
        // Groups of mixed orientations are only filled each on its own where
        // they cannot overlap; else (a ring sticking out of another, one
        // inside another without a hole between them) the fills together
        // must cover the even-odd region of all rings once.
        // Loops split from crossing rings are also judged against the rings.
        if ((region.points && !loopsProven) ||
            (!region.points && !uniform && groups.size() > 1 &&
             (touching || GroupsMayOverlap(rings, groups)))) {
            // Each group's fill winds round each point as often as the
            // group's rings do, or is the group's even-odd region (proven
            // above): either way an odd number of times exactly where an
            // odd number of its rings hold the point. Together the fills
            // then wind an odd number of times over the even-odd region of
            // all rings and an even number elsewhere, never fewer than none:
            // their areas add up to that region's only where they wind just
            // once over it and nowhere else.
            //
            // Loops that hold every piece of the cut rings once have the
            // rings' even-odd region (a piece twice, or a spike the cleaning
            // took out, changes no parity): the fill of the loops' region is
            // then the rings', and only loops that lost a piece by rounding
            // are tested against the rings themselves.
            // The loops' sweep order, where the caller has one, as places in
            // `work` (points the cleaning dropped left out); EvenOddArea
            // checks it holds every laid point once, or sorts.
            const std::vector<int> *merged = region.sweepOrder;
            double area;
            if (region.points && merged && !merged->empty()) {
                std::vector<int> &workOfLaid = scratch.workOf;
                workOfLaid.assign(points.size(), -1);
                if (laidAsCleaned) {
                    auto mark = [&](const CleanRing &ring) {
                        for (size_t p = 0; p < ring.indices.size(); ++p)
                            workOfLaid[static_cast<size_t>(ring.indices[p])] =
                                ring.span.first + static_cast<int>(p);
                    };
                    mark(rings[groups[0].outer]);
                    for (int hole : groups[0].holes)
                        mark(rings[hole]);
                } else {
                    for (size_t w = 0; w < origin.size(); ++w)
                        workOfLaid[static_cast<size_t>(origin[w])] = static_cast<int>(w);
                }
                std::vector<int> &order = scratch.groupEvents;
                order.clear();
                for (int k : *merged)
                    if (workOfLaid[static_cast<size_t>(k)] >= 0)
                        order.push_back(workOfLaid[static_cast<size_t>(k)]);
                area = EvenOddArea(work, laidSpans, order.data(), order.size());
            } else {
                area = EvenOddArea(work, laidSpans);
            }
            if (!CoversGroup(work, laidTriangles, area, area + ringAreas,
                             BoxAreaOf(work, laidSpans)) ||
                (region.points && !region.loopsHoldEveryPiece &&
                 !CentroidsInside(work, laidTriangles, *region.points, *region.spans)))
                return touching ? splitIntoLoops(false) : 1;
        }
        const size_t start = triangles.size();
        triangles.resize(start + laidTriangles.size());
        int *out = triangles.data() + start;
        const int *named = origin.data();
        if (laidAsCleaned && groups[0].holes.empty()) {
            named = rings[groups[0].outer].indices.data();
        } else if (laidAsCleaned) {
            origin.clear();
            for (const CleanRing &ring : rings)
                origin.insert(origin.end(), ring.indices.begin(), ring.indices.end());
            named = origin.data();
        }
        for (int index : laidTriangles)
            *out++ = named[index];
        if (outerCounterClockwise)
            reversed = 1;
        return 0;
    } catch (...) {
        return 1;
    }
}

} // namespace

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
    PlaneBox box{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (int v = first; v <= last; ++v)
        box = {std::min(box.minX, points[v].x), std::min(box.minY, points[v].y),
               std::max(box.maxX, points[v].x), std::max(box.maxY, points[v].y)};
    CircleAroundBox(box, centreX, centreY, radius);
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
