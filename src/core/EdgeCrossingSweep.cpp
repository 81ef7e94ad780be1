#include "core/EdgeCrossingSweep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/BlockedSweepLine.h"
#include "core/OrientationSign.h"
#include "core/Prefetch.h"
#include "core/ScratchList.h"

namespace {

// Side of c relative to the directed line ab: 1 left, -1 right, 0 on it.
int Orient(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c) {
    const double v = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// The sweep runs on the points turned a quarter turn counter-clockwise,
// (x, y) to (-y, x): a left-to-right sweep there is a top-to-bottom one of
// the points, in the monotone triangulator's order. Orientations are the
// same for the turned points, to the last bit (the turn only swaps and
// negates coordinates).
kmt::Vector2D Turned(const kmt::Vector2D &p) {
    return {-p.y, p.x};
}

// Sweep order of (turned) points: by x, then by y.
bool Before(const kmt::Vector2D &p, const kmt::Vector2D &q) {
    return p.x < q.x || (p.x == q.x && p.y < q.y);
}

struct SweepEdge {
    // The end points' coordinates travel with the edge: the sweep's order
    // compares edges far more often than it moves them.
    kmt::Vector2D l, r;
    int left, right; // point indices, left before right in sweep order
};

// Within for the box of an edge of the sweep.
[[gnu::always_inline]] inline bool WithinEdge(const kmt::Vector2D &q, const SweepEdge &e) {
    return q.x >= e.l.x && q.x <= e.r.x && q.y >= std::min(e.l.y, e.r.y) &&
           q.y <= std::max(e.l.y, e.r.y);
}

// Tests two edges (a, b) and (c, d) for a crossing and notes a touch: a
// vertex lying on the other edge (or on one of its vertices), a vertex the
// two edges share by index aside. The edges come as point indices and the
// points themselves, as given or all turned alike (the answer is the same).
class PairTest {
public:
    bool Crosses(const kmt::Vector2D &pa, const kmt::Vector2D &pb, const kmt::Vector2D &pc,
                 const kmt::Vector2D &pd, int a, int b, int c, int d) {
        // Edges whose boxes are apart neither cross nor touch: most pairs
        // end here, before any orientation is worked out.
        if (std::max(pa.x, pb.x) < std::min(pc.x, pd.x) ||
            std::max(pc.x, pd.x) < std::min(pa.x, pb.x) ||
            std::max(pa.y, pb.y) < std::min(pc.y, pd.y) ||
            std::max(pc.y, pd.y) < std::min(pa.y, pb.y))
            return false;
        return CrossesWhereBoxesMeet(pa, pb, pc, pd, a, b, c, d);
    }

    // Crosses for two edges whose boxes meet.
    bool CrossesWhereBoxesMeet(const kmt::Vector2D &pa, const kmt::Vector2D &pb,
                               const kmt::Vector2D &pc, const kmt::Vector2D &pd, int a, int b,
                               int c, int d) {
        return CrossesOrSharesVertex(
            pa, pb, pc, pd, a, b, c, d, [&](const kmt::Vector2D &q) { return Within(q, pa, pb); },
            [&](const kmt::Vector2D &q) { return Within(q, pc, pd); });
    }

    // CrossesWhereBoxesMeet for two edges of the sweep. Their ends come in
    // sweep order, so an edge's least and greatest x are its ends' without
    // comparing them.
    bool EdgesCross(const SweepEdge &e, const SweepEdge &f) {
        return CrossesOrSharesVertex(
            e.l, e.r, f.l, f.r, e.left, e.right, f.left, f.right,
            [&](const kmt::Vector2D &q) { return WithinEdge(q, e); },
            [&](const kmt::Vector2D &q) { return WithinEdge(q, f); });
    }

    // Crosses for two edges that share no vertex and whose boxes meet. The
    // answer does not hang on which edge comes first: the four
    // orientations are the same either way.
    bool CrossesApart(const kmt::Vector2D &pa, const kmt::Vector2D &pb, const kmt::Vector2D &pc,
                      const kmt::Vector2D &pd) {
        const int o1 = Orient(pa, pb, pc), o2 = Orient(pa, pb, pd);
        const int o3 = Orient(pc, pd, pa), o4 = Orient(pc, pd, pb);
        if (o1 * o2 < 0 && o3 * o4 < 0)
            return true;
        if ((o1 == 0 && Within(pc, pa, pb)) || (o2 == 0 && Within(pd, pa, pb)) ||
            (o3 == 0 && Within(pa, pc, pd)) || (o4 == 0 && Within(pb, pc, pd)))
            m_touching = true;
        return false;
    }

    // Crosses for the edges u -> v and v -> w of a ring of three or more
    // distinct vertices: they cannot cross, but either far end can lie on
    // the other edge (looked for in its box first, as above).
    //
    // Only a ring of three vertices needs it. In a longer ring, where w
    // lies on u -> v it starts w -> x, which shares no vertex with u -> v,
    // and pairing those two finds the touch by the very same orientation
    // (and u on v -> w is found with t -> u); where w -> x has no length, w
    // shares its position with x, a touch the sweep finds as well.
    void NoteTouchAtVertex(const kmt::Vector2D &pu, const kmt::Vector2D &pv,
                           const kmt::Vector2D &pw) {
        if ((Within(pw, pu, pv) && Orient(pu, pv, pw) == 0) ||
            (Within(pu, pv, pw) && Orient(pv, pw, pu) == 0))
            m_touching = true;
    }

    bool Touching() const { return m_touching; }

    void NoteTouch() { m_touching = true; }
    EdgeContact Result() const { return m_touching ? EdgeContact::Touch : EdgeContact::None; }

private:
    // CrossesWhereBoxesMeet, told whether a point lies in the box of
    // (a, b) and of (c, d).
    template <typename InAB, typename InCD>
    [[gnu::always_inline]] bool
    CrossesOrSharesVertex(const kmt::Vector2D &pa, const kmt::Vector2D &pb, const kmt::Vector2D &pc,
                          const kmt::Vector2D &pd, int a, int b, int c, int d, InAB inAB,
                          InCD inCD) {
        // Edges that share a vertex (neighbours along a ring) do not cross:
        // the shared vertex lies on the other edge's line, its orientation
        // exactly 0. Only the other two vertices can touch, which matters
        // only until a touch is found. A far end is looked for in the
        // other edge's box before its side is worked out: most lie outside.
        if (c == a || c == b || d == a || d == b) {
            if (!m_touching && ((c != a && c != b && inAB(pc) && Orient(pa, pb, pc) == 0) ||
                                (d != a && d != b && inAB(pd) && Orient(pa, pb, pd) == 0) ||
                                (a != c && a != d && inCD(pa) && Orient(pc, pd, pa) == 0) ||
                                (b != c && b != d && inCD(pb) && Orient(pc, pd, pb) == 0)))
                m_touching = true;
            return false;
        }
        return CrossesApart(pa, pb, pc, pd);
    }

    static bool Within(const kmt::Vector2D &q, const kmt::Vector2D &u, const kmt::Vector2D &v) {
        return q.x >= std::min(u.x, v.x) && q.x <= std::max(u.x, v.x) &&
               q.y >= std::min(u.y, v.y) && q.y <= std::max(u.y, v.y);
    }

    bool m_touching = false;
};

// Bottom-to-top order (of the turned points) of two edges cut by the sweep line, read where the
// later-starting one begins: its start lies below or above the other edge's
// line, and when it lies on it, its end decides. Edges along one line keep
// the order of their numbers.
//
// The line holds places; each place names the edge on it (`occupant`), so
// that an edge ending where the next edge of its ring starts hands its
// place on without leaving the line.
struct BelowInSweep {
    const SweepEdge *edges;
    const int *occupant;

    bool operator()(int placeA, int placeB) const {
        return Edges(occupant[placeA], occupant[placeB]);
    }

    // The same order read on the edges themselves. The sides are exact, so
    // that edges whose spans across the sweep line lie apart (most pairs)
    // are in the order of their spans without working any side out: the
    // later start lies on the sweep line within the other edge's extent
    // along it, strictly on its span's side of that edge (an edge along
    // the sweep line that both are cut by ends before a start beyond it).
    bool Edges(int a, int b) const {
        if (a == b)
            return false;
        const SweepEdge &ea = edges[a], &eb = edges[b];
        if (std::max(ea.l.y, ea.r.y) < std::min(eb.l.y, eb.r.y))
            return true;
        if (std::max(eb.l.y, eb.r.y) < std::min(ea.l.y, ea.r.y))
            return false;
        if (!Before(ea.l, eb.l)) {
            int side = OrientationSign(eb.l, eb.r, ea.l);
            if (side == 0)
                side = OrientationSign(eb.l, eb.r, ea.r);
            return side != 0 ? side < 0 : a < b;
        }
        int side = OrientationSign(ea.l, ea.r, eb.l);
        if (side == 0)
            side = OrientationSign(ea.l, ea.r, eb.r);
        return side != 0 ? side > 0 : a < b;
    }
};

// Small rings (building footprints, small islands) pair every two edges
// whose boxes meet: below about a hundred edges cheaper than sorting the
// vertices for the sweep, even counting the sort the monotone triangulator
// then makes of its own. The edges are
// sorted by their lowest y, so that an edge is paired only with those that
// start below its top, without reading the points. The pairs tested are
// all pairs whose boxes meet, in whatever order: PairTest answers the same
// for either order of two edges, so the answer does not hang on the sort.
// Kept out of line, as PairAlongSweep is: inlined into FindEdgeContact, the
// compiler leaves the small tests their loops call out of line instead.
constexpr size_t kPairEveryEdgeUpTo = 96;

[[gnu::noinline]] EdgeContact PairEveryEdge(const std::vector<kmt::Vector2D> &points,
                                            const std::vector<RingSpan> &rings) {
    struct EdgeBox {
        double minX, maxX, maxY;
        int from, to;
        // Two neighbours along a ring of three or more vertices are not
        // paired (see NoteTouchAtVertex).
        bool alongRing;
    };
    // An edge's box in the order of lowest y, whole, so that pairing reads
    // the edges in a row rather than each through its number.
    struct ByLowest {
        double minY, maxY, minX, maxX;
        int from, to;
        bool alongRing;
    };
    std::array<EdgeBox, kPairEveryEdgeUpTo> boxes;
    std::array<double, kPairEveryEdgeUpTo> lowY;
    std::array<ByLowest, kPairEveryEdgeUpTo> order;
    PairTest test;
    size_t count = 0, sorted = 0;
    auto insert = [&](size_t edge) {
        const EdgeBox &box = boxes[edge];
        const ByLowest entry{lowY[edge], box.maxY, box.minX,     box.maxX,
                             box.from,   box.to,   box.alongRing};
        size_t at = sorted++;
        for (; at > 0 && entry.minY < order[at - 1].minY; --at)
            order[at] = order[at - 1];
        order[at] = entry;
    };
    for (const RingSpan &ring : rings) {
        const bool alongRing = ring.last - ring.first >= 2;
        const size_t first = count;
        size_t lowest = count;
        for (int i = ring.first, j = ring.last; i <= ring.last; j = i++) {
            const kmt::Vector2D &a = points[j], &b = points[i];
            boxes[count] = {std::min(a.x, b.x), std::max(a.x, b.x), std::max(a.y, b.y), j, i,
                            alongRing};
            lowY[count] = std::min(a.y, b.y);
            if (lowY[count] < lowY[lowest])
                lowest = count;
            ++count;
            if (ring.last - ring.first == 2)
                test.NoteTouchAtVertex(a, b, points[i == ring.last ? ring.first : i + 1]);
        }
        if (count == first)
            continue;
        // The ring's edges are sorted in as its two ways up from its lowest
        // edge are merged, the lower next edge first: a ring rising on both
        // sides to one top comes in order, others nearly so, where the
        // ring's own order would move each edge past about half the others.
        insert(lowest);
        size_t up = lowest, down = lowest;
        for (size_t taken = first + 1; taken < count; ++taken) {
            const size_t above = up + 1 == count ? first : up + 1;
            const size_t below = down == first ? count - 1 : down - 1;
            if (lowY[above] <= lowY[below])
                insert(up = above);
            else
                insert(down = below);
        }
    }
    // The edges starting below an edge's top whose boxes meet its own,
    // noted without branching on the boxes before any is tested. Its
    // neighbours along a ring of three or more vertices, most of the edges
    // whose boxes meet, are left out (see NoteTouchAtVertex).
    std::array<int, kPairEveryEdgeUpTo> meeting;
    for (size_t e = 0; e < count; ++e) {
        const ByLowest &oe = order[e];
        size_t met = 0;
        for (size_t f = e + 1; f < count && order[f].minY <= oe.maxY; ++f) {
            const ByLowest &of = order[f];
            const bool shared =
                (of.from == oe.from) | (of.from == oe.to) | (of.to == oe.from) | (of.to == oe.to);
            meeting[met] = static_cast<int>(f);
            met += !(oe.maxX < of.minX) & !(of.maxX < oe.minX) & !(shared & oe.alongRing);
        }
        for (size_t m = 0; m < met; ++m) {
            const ByLowest &of = order[static_cast<size_t>(meeting[m])];
            if (of.from == oe.from || of.from == oe.to || of.to == oe.from || of.to == oe.to) {
                if (test.Crosses(points[oe.from], points[oe.to], points[of.from], points[of.to],
                                 oe.from, oe.to, of.from, of.to))
                    return EdgeContact::Cross;
                continue;
            }
            if (test.CrossesApart(points[oe.from], points[oe.to], points[of.from], points[of.to]))
                return EdgeContact::Cross;
        }
    }
    return test.Result();
}

// A vertex of the sweep, 24 bytes: the sort moves each several times.
struct SweepVertex {
    double x, y;     // turned
    int point, next; // the point and its successor along the ring
};

// Sweep order, with the point index deciding between vertices at one
// position so that the order handed out does not hang on the sort's
// algorithm. Worked out whole, without branching: the sort asks it mostly
// of neighbours in x, whose order is anyone's guess.
bool SweepsBefore(const SweepVertex &a, const SweepVertex &b) {
    return (a.x < b.x) | ((a.x == b.x) & ((a.y < b.y) | ((a.y == b.y) & (a.point < b.point))));
}

// Sorts vertices into sweep order by distributing them over buckets of
// equal width in x, two buckets to a vertex, and sorting each bucket on its
// own: a few instructions a vertex where a comparison sort spends a
// dozen levels of unpredictable branches. Bucketing only narrows where a
// vertex can go (the bucket number never falls as x grows, rounding
// included); the order within a bucket is the exact comparison's. A crowded
// bucket (a cluster of vertices) is bucketed once more over its own width,
// and then sorted by comparisons, so the worst case stays O(n log n).
class SweepSorter {
public:
    // `minX` and `maxX` are the vertices' least and greatest x as
    // std::min and std::max find them from the first vertex on.
    // Sorts the first n vertices of the list, handing it a list of its own.
    void Sort(ScratchList<SweepVertex> &vertices, size_t n, double minX, double maxX) {
        // The counts of the levels being walked at once are at most 4n + 2
        // (2m + 1 for m vertices; a crowded bucket holds at most n vertices,
        // and the last level counts none): room for them is taken up front
        // and fresh, so that no level's growing copies the counts of the
        // levels above.
        if (m_counts.capacity() < 4 * n + 2) {
            std::vector<uint32_t>().swap(m_counts);
            m_counts.reserve(4 * n + 2);
        }
        m_bucket.Fit(n);
        Sort(vertices.data(), m_spare.Fit(n), n, 0, minX, maxX);
        vertices.swap(m_spare);
    }

private:
    static constexpr size_t kSmall = 12;
    static constexpr int kLevels = 2;

    static void InsertionSort(SweepVertex *v, size_t n) {
        for (size_t i = 1; i < n; ++i) {
            if (!SweepsBefore(v[i], v[i - 1]))
                continue;
            const SweepVertex moving = v[i];
            size_t j = i;
            do {
                v[j] = v[j - 1];
                --j;
            } while (j > 0 && SweepsBefore(moving, v[j - 1]));
            v[j] = moving;
        }
    }

    // Sorts from[0, n) into to[0, n); `from` is left in any order.
    void Sort(SweepVertex *from, SweepVertex *to, size_t n, int level, double minX, double maxX) {
        // Twice as many buckets as vertices: vertices clustered in x (a
        // coast's) share a bucket less often, and each one shared costs the
        // insertion sort below a branch it cannot foresee.
        const size_t buckets = 2 * n;
        const double scale = static_cast<double>(buckets) / (maxX - minX);
        if (n <= kSmall || level == kLevels || !(maxX > minX) || !std::isfinite(maxX - minX) ||
            !std::isfinite(scale)) {
            std::copy(from, from + n, to);
            if (n <= kSmall)
                InsertionSort(to, n);
            else
                std::sort(to, to + n, SweepsBefore);
            return;
        }
        const double last = static_cast<double>(buckets - 1);
        // The counts live after the ones of the levels above, which are
        // still being walked; the bucket numbers of this level are written
        // over those of the level above, which have been used up.
        const size_t base = m_counts.size();
        m_counts.resize(base + buckets + 1);
        uint32_t *start = m_counts.data() + base;
        uint32_t *bucket = m_bucket.data();
        for (size_t i = 0; i < n; ++i) {
            const double at = (from[i].x - minX) * scale;
            bucket[i] = at < last ? static_cast<uint32_t>(static_cast<int64_t>(at))
                                  : static_cast<uint32_t>(buckets - 1);
            ++start[bucket[i] + 1];
        }
        // Crowded buckets are noted as the counts are summed up; the others
        // hold a few vertices each, mostly one.
        const size_t crowdedBase = m_crowded.size();
        for (size_t b = 0; b < buckets; ++b) {
            if (start[b + 1] > kSmall)
                m_crowded.push_back(static_cast<uint32_t>(b));
            start[b + 1] += start[b];
        }
        for (size_t i = 0; i < n; ++i)
            to[start[bucket[i]]++] = from[i];
        // Each bucket's start has moved to its end, the next one's start.
        for (size_t k = crowdedBase; k < m_crowded.size(); ++k) {
            const size_t b = m_crowded[k];
            const size_t first = b == 0 ? 0 : m_counts[base + b - 1], end = m_counts[base + b];
            std::copy(to + first, to + end, from + first);
            double low = from[first].x, high = from[first].x;
            for (size_t i = first + 1; i < end; ++i) {
                low = std::min(low, from[i].x);
                high = std::max(high, from[i].x);
            }
            Sort(from + first, to + first, end - first, level + 1, low, high);
        }
        m_crowded.resize(crowdedBase);
        m_counts.resize(base);
        // A vertex sorts before every vertex of a later bucket, so one
        // insertion sort of all buckets in a row moves each vertex within
        // its own bucket only, and passes over the crowded ones, sorted.
        InsertionSort(to, n);
    }

    ScratchList<SweepVertex> m_spare;
    ScratchList<uint32_t> m_bucket;
    std::vector<uint32_t> m_counts;
    std::vector<uint32_t> m_crowded; // buckets to sort on their own, of every level
};

// The working lists of one sweep, kept per thread between calls so that the
// many medium-sized polygons of a data set cost no allocations. Edges and
// places are numbered by their points from the rings' first point on; only
// the slots of ring points are written and read. The lists of places are
// sized only when the ordered sweep runs.
struct SweepScratch {
    ScratchList<SweepVertex> vertices;
    SweepSorter sorter;
    ScratchList<int> entering;   // edges in the order they come in
    ScratchList<int> occupant;   // per place: the edge on it
    ScratchList<int> under, above; // per place: its neighbours, -1 at the ends
    ScratchList<int> placeOf;    // per edge: its place, -1 when not cut
    ScratchList<int> code;       // per place: its code in the line
    BlockedSweepLine line;
};

// The edges cut by the sweep line, in their order from bottom to top. The
// line of places finds where an edge comes in; each place's neighbours are
// linked beside it, because most steps ask only for the neighbours of a
// place.
class SweepLine {
public:
    using Hint = BlockedSweepLine::Place;

    // `slots` edges, numbered from the point `first` on.
    SweepLine(SweepScratch &scratch, const SweepEdge *edges, const std::vector<RingSpan> &rings,
              int first, size_t slots)
        : m_below{edges, scratch.occupant.Fit(slots)}, m_line(scratch.line),
          m_occupant(scratch.occupant.data()), m_under(scratch.under.Fit(slots)),
          m_above(scratch.above.Fit(slots)), m_placeOf(scratch.placeOf.Fit(slots)),
          m_code(scratch.code.Fit(slots)) {
        for (const RingSpan &ring : rings)
            if (ring.first <= ring.last)
                std::fill(m_placeOf + (ring.first - first), m_placeOf + (ring.last - first) + 1,
                          -1);
        m_line.Lay(nullptr, 0, [](int, int) {});
    }

    BelowInSweep Order() const { return m_below; }

    // For an edge whose vertex comes up soon: its place and its
    // neighbours' links, read at random across lists as long as the ring.
    void PrefetchPlaceOf(int edge) const {
        __builtin_prefetch(m_placeOf + edge);
        __builtin_prefetch(m_under + edge);
        __builtin_prefetch(m_above + edge);
    }

    bool Holds(int edge) const { return m_placeOf[edge] >= 0; }
    int PlaceOf(int edge) const { return m_placeOf[edge]; }
    // The edges on the places below and above a place, -1 where there is none.
    int EdgeUnder(int place) const { return EdgeOn(m_under[place]); }
    int EdgeAbove(int place) const { return EdgeOn(m_above[place]); }

    // The edge coming in takes the place of the one leaving.
    void HandOver(int place, int leaving, int coming) {
        m_occupant[place] = coming;
        m_placeOf[coming] = place;
        m_placeOf[leaving] = -1;
    }

    // Takes the edge off the line; gives where its upper neighbour is, a
    // hint for the next edge to come in.
    Hint Remove(int edge) {
        const int place = m_placeOf[edge], under = m_under[place], above = m_above[place];
        if (under >= 0)
            m_above[under] = above;
        if (above >= 0)
            m_under[above] = under;
        m_placeOf[edge] = -1;
        return m_line.Erase(m_line.Find(place, m_code[place]));
    }

    // Puts the edge on the line, on a place of its own (numbered by it);
    // the hint spares the search when the edge fits just below or just
    // above the place it names.
    Hint Insert(Hint hint, int edge) {
        m_occupant[edge] = edge;
        Hint at = hint;
        if (at.block < 0 || !Fits(at, edge)) {
            const int there = at.block < 0 ? -1 : m_line.EntryAt(at);
            if (there >= 0 && m_below(there, edge) && Fits(m_line.After(at), edge))
                at = m_line.After(at);
            else
                at = m_line.PartitionPoint([this, edge](int place) { return m_below(edge, place); });
        }
        const int under = m_line.EntryBefore(at), above = m_line.EntryAt(at);
        const Hint put =
            m_line.Insert(at, edge, [this](int place, int code) { m_code[place] = code; });
        m_code[edge] = BlockedSweepLine::Code(put);
        m_placeOf[edge] = edge;
        m_under[edge] = under;
        m_above[edge] = above;
        if (under >= 0)
            m_above[under] = edge;
        if (above >= 0)
            m_under[above] = edge;
        return put;
    }

    static Hint Nowhere() { return {-1, -1, -1}; }

private:
    int EdgeOn(int place) const { return place < 0 ? -1 : m_occupant[place]; }

    // Whether the place lies between the places around it for the edge.
    bool Fits(Hint at, int edge) const {
        const int under = m_line.EntryBefore(at), above = m_line.EntryAt(at);
        return (under < 0 || m_below(under, edge)) && (above < 0 || m_below(edge, above));
    }

    BelowInSweep m_below;
    BlockedSweepLine &m_line;
    // Into the scratch lists, which keep their size through the sweep.
    int *m_occupant, *m_under, *m_above, *m_placeOf, *m_code;
};


double LowY(const SweepEdge &e) {
    return std::min(e.l.y, e.r.y);
}

double HighY(const SweepEdge &e) {
    return std::max(e.l.y, e.r.y);
}

// Rings of up to some thousands of edges (coastlines of islands, most
// countries) are cut by few edges at any place of the sweep line: each edge
// is paired with the edges cut where it starts whose boxes meet its own,
// kept in a short list in no order. That tests every two edges whose boxes
// meet, as PairEveryEdge does, for less than keeping the edges in order.
// False when more edges are cut at once than the list holds: the ordered
// sweep then takes over. Above the limit a ring is likely to fill the list
// after much of the pairing (a long coast folding back on itself), which
// would be spent for nothing.
constexpr size_t kPairAlongSweepUpTo = 10000;

[[gnu::noinline]] bool PairAlongSweep(const SweepVertex *vertices, size_t total,
                                      const SweepEdge *edges, PairTest test,
                                      ScratchList<int> &entering, EdgeContact &contact) {
    // The edges in the order they come in, each at its left end, listed
    // first without branching: which of a vertex's two edges starts there
    // is anyone's guess. Every vertex notes two, the second of the last
    // ones past the edges' count.
    int *const inOrder = entering.Fit(total + 2);
    size_t comings = 0;
    bool samePosition = false;
    for (size_t k = 0; k < total; ++k) {
        const SweepVertex &v = vertices[k];
        if (k > 0)
            samePosition |= (vertices[k - 1].x == v.x) & (vertices[k - 1].y == v.y);
        inOrder[comings] = v.point;
        comings += edges[static_cast<size_t>(v.point)].left == v.point;
        inOrder[comings] = v.next;
        comings += edges[static_cast<size_t>(v.next)].left == v.point;
    }
    if (samePosition)
        test.NoteTouch(); // two vertices at one position
    // The edges cut by the line, with the extent of their boxes the pairing
    // reads, one list to each: an edge coming in scans them all, keeping
    // the edges not yet passed and noting those whose boxes meet its own
    // without branching on either, which no branch predictor could guess.
    constexpr size_t kCut = 96;
    std::array<double, kCut> rightX, lowY, highY;
    // Each edge with the edge before it along its ring, the one ending where
    // it starts (edge e runs from that edge's number to e): two edges are
    // neighbours along a ring when one is the other's.
    std::array<uint64_t, kCut> cutEdges;
    std::array<int, kCut> meeting;
    auto edgeAndBefore = [](int e, const SweepEdge &edge) {
        const int before = edge.left + edge.right - e;
        return static_cast<uint64_t>(static_cast<uint32_t>(e)) << 32 |
               static_cast<uint32_t>(before);
    };
    size_t count = 0;
    // Pairs the edge with the edges cut where it starts; false when the
    // list is full.
    auto enter = [&](int e) {
        const SweepEdge &a = edges[static_cast<size_t>(e)];
        const double x = a.l.x, low = LowY(a), high = HighY(a);
        const uint64_t aEdges = edgeAndBefore(e, a);
        const int aBefore = static_cast<int>(static_cast<uint32_t>(aEdges));
        // Edges cut here started no later than this one: their spans along
        // the line meet its span unless they ended before it, and an edge
        // that ended before it meets no edge still to come. Its neighbours
        // along its ring (most edges met) share a vertex and do not cross;
        // they are left out, the caller having tested those of rings of
        // three vertices, the only ones that need it (see
        // NoteTouchAtVertex).
        size_t kept = 0, met = 0;
        for (size_t m = 0; m < count; ++m) {
            const double bRight = rightX[m], bLow = lowY[m], bHigh = highY[m];
            const uint64_t bEdges = cutEdges[m];
            const int b = static_cast<int>(bEdges >> 32);
            const int bBefore = static_cast<int>(static_cast<uint32_t>(bEdges));
            const bool keep = !(bRight < x);
            rightX[kept] = bRight;
            lowY[kept] = bLow;
            highY[kept] = bHigh;
            cutEdges[kept] = bEdges;
            meeting[met] = b;
            met += keep & (high >= bLow) & (bHigh >= low) & (b != aBefore) & (bBefore != e);
            kept += keep;
        }
        count = kept;
        for (size_t k = 0; k < met; ++k) {
            const SweepEdge &b = edges[static_cast<size_t>(meeting[k])];
            if (test.CrossesApart(a.l, a.r, b.l, b.r)) {
                contact = EdgeContact::Cross;
                return true;
            }
        }
        if (count == kCut)
            return false;
        rightX[count] = a.r.x;
        lowY[count] = low;
        highY[count] = high;
        cutEdges[count++] = aEdges;
        return true;
    };
    contact = EdgeContact::None;
    for (size_t k = 0; k < comings; ++k)
        if (!enter(inOrder[k]) || contact == EdgeContact::Cross)
            return contact == EdgeContact::Cross;
    contact = test.Result();
    return true;
}

} // namespace

EdgeContact FindEdgeContact(const std::vector<kmt::Vector2D> &points,
                            const std::vector<RingSpan> &rings, std::vector<int> *sweepOrder) {
    if (sweepOrder)
        sweepOrder->clear();
    size_t total = 0;
    for (const RingSpan &ring : rings)
        total += static_cast<size_t>(ring.last - ring.first + 1);
    if (total <= kPairEveryEdgeUpTo)
        return PairEveryEdge(points, rings);

    thread_local SweepScratch scratch;
    // Edge i runs from the ring predecessor of point first + i to that
    // point; a zero-length one (a vertex repeated) is left out, and the
    // sorted vertices below find the repetition. The edges, vertices and
    // places are numbered from the rings' first point on, so that points
    // before and after the rings take no room.
    int first = std::numeric_limits<int>::max(), last = -1, start = -1;
    for (const RingSpan &ring : rings)
        if (ring.first <= ring.last) {
            first = std::min(first, ring.first);
            last = std::max(last, ring.last);
            start = start < 0 ? ring.first : start;
        }
    const size_t slots = static_cast<size_t>(last - first + 1);
    // The edges, the largest list here, in the block the triangulation's
    // sweep takes next for its own vertices.
    PhaseRoom room;
    SweepEdge *const edgeAt = room.Fit<SweepEdge>(slots);
    SweepVertex *const vertices = scratch.vertices.Fit(total);
    double minX = 0, maxX = 0;
    {
        SweepVertex *out = vertices;
        minX = maxX = Turned(points[static_cast<size_t>(start)]).x;
        for (const RingSpan &ring : rings) {
            if (ring.last < ring.first)
                continue;
            kmt::Vector2D pj = Turned(points[ring.last]);
            const int ringFirst = ring.first - first, ringLast = ring.last - first;
            for (int i = ringFirst, j = ringLast; i <= ringLast; j = i++) {
                const kmt::Vector2D pi = Turned(points[static_cast<size_t>(i + first)]);
                *out++ = {pi.x, pi.y, i, i + 1};
                minX = std::min(minX, pi.x);
                maxX = std::max(maxX, pi.x);
                const bool forward = Before(pj, pi);
                const bool apart = pi.x != pj.x || pi.y != pj.y;
                SweepEdge &e = edgeAt[i];
                e.l = forward ? pj : pi;
                e.r = forward ? pi : pj;
                e.left = apart ? (forward ? j : i) : -1;
                e.right = apart ? (forward ? i : j) : -1;
                pj = pi;
            }
            out[-1].next = ringFirst;
        }
    }
    scratch.sorter.Sort(scratch.vertices, total, minX, maxX);
    const SweepVertex *const sorted = scratch.vertices.data();
    if (sweepOrder) {
        sweepOrder->resize(total);
        int *out = sweepOrder->data();
        for (size_t k = 0; k < total; ++k)
            *out++ = sorted[k].point + first;
    }
    EdgeContact contact = EdgeContact::None;
    if (total <= kPairAlongSweepUpTo) {
        // The pairing along the sweep leaves out neighbours along a ring;
        // those of rings of three vertices are tested here (see
        // NoteTouchAtVertex). Sharing a vertex, they never cross.
        PairTest neighbours;
        for (const RingSpan &ring : rings)
            if (ring.last - ring.first == 2)
                for (int i = ring.first - first; i < ring.last - first; ++i)
                    for (int j = i + 1; j <= ring.last - first; ++j)
                        if (edgeAt[i].left >= 0 && edgeAt[j].left >= 0)
                            neighbours.EdgesCross(edgeAt[i], edgeAt[j]);
        if (PairAlongSweep(sorted, total, edgeAt, neighbours, scratch.entering, contact))
            return contact;
    }

    SweepLine line(scratch, edgeAt, rings, first, slots);
    const BelowInSweep below = line.Order();
    PairTest test;
    // Both edges are cut by the sweep line, so their spans along it meet
    // and only the spans across it can be apart; the end points of an edge
    // come in sweep order along it.
    auto crosses = [&](int e, int f) {
        const SweepEdge &a = edgeAt[e], &b = edgeAt[f];
        if (HighY(a) < LowY(b) || HighY(b) < LowY(a) || a.r.x < b.l.x || b.r.x < a.l.x)
            return false;
        return test.EdgesCross(a, b);
    };
    // Tests an edge about to leave against its neighbours, and the
    // neighbours against each other.
    auto leaves = [&](int e) {
        const int place = line.PlaceOf(e);
        const int under = line.EdgeUnder(place), above = line.EdgeAbove(place);
        if (under >= 0) {
            if (crosses(e, under))
                return true;
            if (above >= 0 && crosses(under, above))
                return true;
        }
        return above >= 0 && crosses(e, above);
    };
    auto enters = [&](int e) {
        const int place = line.PlaceOf(e);
        const int under = line.EdgeUnder(place), above = line.EdgeAbove(place);
        return (under >= 0 && crosses(e, under)) || (above >= 0 && crosses(e, above));
    };
    // At one position the edges ending there leave before the ones starting
    // there come in, so that edges meeting at a vertex are never compared
    // there.
    const size_t count = total;
    // Sweep order jumps about the ring: on a large ring every vertex's edges
    // and places are a miss out of memory. They are asked for a few
    // vertices ahead.
    constexpr size_t kLookAhead = 12;
    for (size_t group = 0; group < count;) {
        if (group + kLookAhead < count) {
            const SweepVertex &ahead = sorted[group + kLookAhead];
            PrefetchForReading(edgeAt + ahead.point, sizeof(SweepEdge));
            PrefetchForReading(edgeAt + ahead.next, sizeof(SweepEdge));
            line.PrefetchPlaceOf(ahead.point);
            line.PrefetchPlaceOf(ahead.next);
        }
        const SweepVertex &v = sorted[group];
        size_t end = group + 1;
        if (end < count && sorted[end].x == v.x && sorted[end].y == v.y) {
            test.NoteTouch(); // two vertices at one position
            while (++end < count && sorted[end].x == v.x && sorted[end].y == v.y) {
            }
        } else {
            // A vertex alone at its position where one edge of its ring
            // ends and the next starts (most vertices): the next edge takes
            // the place of the one ending when it fits between the
            // neighbours there, which is where the search below would put
            // it. The same pairs are tested. An edge ending here is on the
            // sweep line: it came in at its other end, at another position.
            const int p = v.point, n = v.next;
            const SweepEdge &in = edgeAt[p], &out = edgeAt[n];
            int leaving = -1, coming = -1;
            if (in.right == p && out.left == p)
                leaving = p, coming = n;
            else if (out.right == p && in.left == p)
                leaving = n, coming = p;
            if (leaving >= 0 && coming >= 0) {
                // The edge leaving was tested against its neighbours when
                // they became neighbours; its neighbours become each other's
                // only if the edge coming in does not fit between them. A
                // neighbour whose span across the sweep line lies beyond the
                // coming edge's on its own side fits, and meets it nowhere.
                const int place = line.PlaceOf(leaving);
                const int edgeUnder = line.EdgeUnder(place), edgeAbove = line.EdgeAbove(place);
                const SweepEdge &c = edgeAt[coming];
                const bool clearUnder = edgeUnder < 0 || HighY(edgeAt[edgeUnder]) < LowY(c);
                const bool clearAbove = edgeAbove < 0 || HighY(c) < LowY(edgeAt[edgeAbove]);
                if ((clearUnder || below.Edges(edgeUnder, coming)) &&
                    (clearAbove || below.Edges(coming, edgeAbove))) {
                    line.HandOver(place, leaving, coming);
                    if ((!clearUnder && crosses(coming, edgeUnder)) ||
                        (!clearAbove && crosses(coming, edgeAbove)))
                        return EdgeContact::Cross;
                    group = end;
                    continue;
                }
                if (leaves(leaving))
                    return EdgeContact::Cross;
                line.Insert(line.Remove(leaving), coming);
                if (enters(coming))
                    return EdgeContact::Cross;
                group = end;
                continue;
            }
        }
        // Where the edges starting here likely go: where an edge ending here
        // was, or beside the one just put in. A hint only spares the search
        // when it is right; Insert checks it against its neighbours.
        auto hint = line.Nowhere();
        for (size_t k = group; k < end; ++k) {
            const SweepVertex &v = sorted[k];
            for (int e : {v.point, v.next}) {
                if (edgeAt[e].right != v.point || !line.Holds(e))
                    continue;
                if (leaves(e))
                    return EdgeContact::Cross;
                hint = line.Remove(e);
            }
        }
        for (size_t k = group; k < end; ++k) {
            const SweepVertex &v = sorted[k];
            for (int e : {v.point, v.next}) {
                if (edgeAt[e].left != v.point)
                    continue;
                hint = line.Insert(hint, e);
                if (enters(e))
                    return EdgeContact::Cross;
            }
        }
        group = end;
    }
    return test.Result();
}
