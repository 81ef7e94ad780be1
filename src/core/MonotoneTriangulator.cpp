#include "core/MonotoneTriangulator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

double Cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// (a - o) x (b - o)
double CrossAt(const kmt::Vector2D &o, const kmt::Vector2D &a, const kmt::Vector2D &b) {
    return Cross(a.x - o.x, a.y - o.y, b.x - o.x, b.y - o.y);
}

// True when direction a lies at a smaller counter-clockwise angle from d1
// than direction b, angles taken in [0, 2pi). Compared by the half of the
// turn each lies in and then by their cross product, without the lengths or
// arc cosines the angles themselves would need. A zero direction counts as
// a quarter turn; from a zero d1 every direction ties.
bool TurnsLess(double d1x, double d1y, double ax, double ay, double bx, double by) {
    if (d1x == 0.0 && d1y == 0.0)
        return false;
    if (ax == 0.0 && ay == 0.0) {
        ax = -d1y;
        ay = d1x;
    }
    if (bx == 0.0 && by == 0.0) {
        bx = -d1y;
        by = d1x;
    }
    const bool aLate = Cross(d1x, d1y, ax, ay) < 0.0; // past the half turn
    const bool bLate = Cross(d1x, d1y, bx, by) < 0.0;
    if (aLate != bLate)
        return bLate;
    const double c = Cross(ax, ay, bx, by);
    if (c != 0.0)
        return c > 0.0;
    // Parallel: a straight on and b straight back, or the same direction.
    return d1x * ax + d1y * ay > 0.0 && d1x * bx + d1y * by < 0.0;
}

// How many vertices ahead in the sweep order their memory is asked for.
constexpr int kAhead = 12;

const double kCoincident = 1e-8;
const double kInfinity = std::numeric_limits<double>::infinity();

// The first of the highest and of the lowest corners of a face, by the
// sweep's order (as FindMonotoneEnds finds them), noted as the corners are
// laid out. Every coordinate is finite, so the first corner beats the
// infinite start on both counts.
struct FaceEnds {
    int top = -1, bottom = -1;
    double topX = 0, topY = -kInfinity;
    double bottomX = 0, bottomY = kInfinity;

    void Note(int index, double x, double y) {
        if (y > topY || (y == topY && x < topX)) {
            top = index;
            topX = x;
            topY = y;
        }
        if (y < bottomY || (y == bottomY && x > bottomX)) {
            bottom = index;
            bottomX = x;
            bottomY = y;
        }
    }
};

} // namespace

struct MonotoneTriangulator::Lists {
    ScratchList<int> adjacencyTargets;
    std::vector<int> diagonals;
    std::vector<int> events;
    std::vector<int> place;
    std::vector<int> placeStart;
    std::vector<int> status;
    BlockedSweepLine wideLine;
    ScratchList<std::byte> room;
    ScratchList<SweepEvent> sortEvents;
    ScratchList<int> sortRuns;
};

// A triangulator made while another one on the thread holds the lists
// finds them empty and grows its own; the later of the two to end keeps
// its lists for the thread.
MonotoneTriangulator::Lists &MonotoneTriangulator::ThreadLists() {
    thread_local Lists lists;
    return lists;
}

void MonotoneTriangulator::SwapLists(Lists &lists) {
    m_adjacencyTargets.swap(lists.adjacencyTargets);
    m_diagonals.swap(lists.diagonals);
    m_events.swap(lists.events);
    m_place.swap(lists.place);
    m_placeStart.swap(lists.placeStart);
    m_status.swap(lists.status);
    m_wideLine.swap(lists.wideLine);
    m_room.swap(lists.room);
    m_sortEvents.swap(lists.sortEvents);
    m_sortRuns.swap(lists.sortRuns);
}

MonotoneTriangulator::~MonotoneTriangulator() {
    SwapLists(ThreadLists());
    m_slots.GiveBack();
}

MonotoneTriangulator::MonotoneTriangulator(const kmt::Vector2D *points, int pointCount,
                                           const RingSpan *rings, int ringCount)
    : m_rings(rings), m_ringCount(ringCount), m_points(points), m_pointCount(pointCount) {
    SwapLists(ThreadLists());
    m_slots.Take();
    // Lent lists hold the last group's entries: the lists read before
    // they are written start empty; the others are written first.
    m_diagonals.clear();
    if (rings && ringCount > 0) {
        // The slots span every ring of the group even when a hole was listed
        // before its outer ring in the point list.
        int lowest = rings[0].first;
        int highest = rings[0].last;
        for (int i = 1; i < ringCount; ++i) {
            lowest = std::min(lowest, rings[i].first);
            highest = std::max(highest, rings[i].last);
        }
        m_base = lowest;
        m_vertexCount = highest - lowest + 1;
    }
}

bool MonotoneTriangulator::IsValidGroup() const {
    if (!m_points || !m_rings || m_ringCount <= 0 || m_pointCount <= 0 || m_vertexCount <= 0)
        return false;
    for (int i = 0; i < m_ringCount; ++i) {
        const RingSpan &ring = m_rings[i];
        // A ring needs two distinct slots: its neighbours are read around it.
        if (ring.first < 0 || ring.last >= m_pointCount || ring.last - ring.first < 1)
            return false;
    }
    if (m_ringCount == 1)
        return true;
    std::vector<std::pair<int, int>> spans;
    spans.reserve(static_cast<size_t>(m_ringCount));
    for (int i = 0; i < m_ringCount; ++i)
        spans.emplace_back(m_rings[i].first, m_rings[i].last);
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first <= spans[i - 1].second)
            return false;
    return true;
}

int MonotoneTriangulator::Run(std::vector<int> &triangles) {
    if (!IsValidGroup() || !ClassifyVertices())
        return 1;
    if (!m_needsPartition) {
        MakeMonotoneRoom(static_cast<size_t>(m_eventCount));
        ReserveTriangles(triangles, static_cast<size_t>(m_eventCount));
        int *buffer = m_monotoneBuffer;
        int size = 0;
        FaceEnds ends;
        for (int r = 0; r < m_ringCount; ++r) {
            for (int v = m_rings[r].first; v <= m_rings[r].last; ++v) {
                ends.Note(size, P(v).x, P(v).y);
                buffer[size++] = v;
            }
        }
        m_monotoneSize = size;
        m_monotoneTop = ends.top;
        m_monotoneBottom = ends.bottom;
        TriangulateMonotone(triangles);
        return 0;
    }
    if (!TakeGivenOrder())
        SortEvents();
    if (m_coincident)
        OrderCoincidentEvents();
    if (m_byPosition)
        NumberPlaces();
    if (MakeMonotone() != 0)
        return 1;
    BuildAdjacency();
    const size_t before = triangles.size();
    if ((m_byPosition ? ExtractFacesByPosition(triangles) : ExtractMonotonePolygons(triangles)) !=
        0) {
        triangles.resize(before);
        return 1;
    }
    return 0;
}

bool MonotoneTriangulator::ClassifyVertices() {
    // Grown, never shrunk: every field read before the sweep sets it is
    // written below, so a lent list needs no clearing.
    m_slots.Lay(m_base, static_cast<size_t>(m_vertexCount));
    m_eventCount = 0;
    for (int r = 0; r < m_ringCount; ++r)
        m_eventCount += m_rings[r].last - m_rings[r].first + 1;
    // Slots between rings (none when the rings lie back to back) keep
    // these values.
    if (m_eventCount != m_vertexCount)
        std::fill_n(
            m_slots.Start(), m_vertexCount,
            VertexSlot{-1, -1, -1, -1, -1, -1, 0, -1, VertexKind::Regular, false, false, false});
    m_status.clear();
    m_wide = false;
    m_events.clear();
    m_turnCount = 0;
    // x - x is 0 for every finite x and NaN otherwise: one test at the end
    // instead of two per vertex.
    double nonFinite = 0.0;
    for (int r = 0; r < m_ringCount; ++r) {
        const RingSpan &ring = m_rings[r];
        // Whether the previous vertex lies above or below the current one
        // is whether the current one lay below or above it, one step back.
        int p = ring.last;
        bool previousAbove = Above(p, ring.first);
        bool previousBelow = Below(p, ring.first);
        // The point of v, carried over from the step before as that step's
        // successor: one point read per vertex.
        double vx = P(ring.first).x, vy = P(ring.first).y;
        for (int v = ring.first; v <= ring.last; ++v) {
            const int n = v == ring.last ? ring.first : v + 1;
            const double nx = P(n).x, ny = P(n).y;
            // Above(n, v) and Below(n, v).
            const bool nextAbove = ny > vy || (ny == vy && nx < vx);
            const bool nextBelow = ny < vy || (ny == vy && nx > vx);
            nonFinite += (vx - vx) + (vy - vy);

            VertexKind kind = VertexKind::Regular;
            if (previousBelow && nextBelow) {
                const double c = CrossAt(P(v), P(p), P(n));
                if (c > 0)
                    kind = VertexKind::Start;
                else if (c < 0)
                    kind = VertexKind::Split;
            } else if (previousAbove && nextAbove) {
                const double c = CrossAt(P(v), P(p), P(n));
                if (c > 0)
                    kind = VertexKind::End;
                else if (c < 0)
                    kind = VertexKind::Merge;
            }
            // The helper and the position are written when the edge enters
            // the sweep line, before they are read.
            VertexSlot &slot = m_slots[v];
            slot.next = n;
            slot.prev = p;
            slot.upper = nextAbove ? n : v;
            slot.lower = nextAbove ? v : n;
            slot.adjacencyStart = -1;
            slot.adjacencyCount = 1;
            slot.kind = kind;
            slot.onLine = false;
            slot.listed = false;
            slot.leftChain = !nextBelow;
            m_turnCount += kind == VertexKind::Split || kind == VertexKind::Merge;
            previousAbove = nextBelow;
            previousBelow = nextAbove;
            p = v;
            vx = nx;
            vy = ny;
        }
    }
    m_needsPartition = m_turnCount > 0;
    return nonFinite == 0.0;
}

void MonotoneTriangulator::SortEvents() {
    // A ring runs up and down in long stretches: each stretch is already in
    // sweep order one way or the other, so the rings are cut into such runs
    // and the runs merged pairwise, pass by pass. That takes n log(runs)
    // steps where a sort takes n log(n).
    // Runs are cut only where the order breaks, within a ring, and merged
    // with the earlier run first on ties, so vertices at one position keep
    // their ring order, as a stable sort leaves them.
    const size_t n = static_cast<size_t>(m_eventCount);
    SweepEvent *from = m_sortEvents.Fit(2 * n);
    SweepEvent *to = from + n;
    int *runs = m_sortRuns.Fit(n + 1);
    // The first pass merges each two neighbouring runs straight from the
    // points, walking a falling run from its end: no event is laid out in
    // ring order first or turned round.
    int runCount = 0;
    SweepEvent *out = from;
    for (int r = 0; r < m_ringCount; ++r) {
        const int end = m_rings[r].last + 1;
        for (int v = m_rings[r].first; v < end;) {
            runs[runCount++] = static_cast<int>(out - from);
            bool firstFalling = false, secondFalling = false;
            const int middle = RunEnd(v, end, firstFalling);
            const int high = middle < end ? RunEnd(middle, end, secondFalling) : middle;
            const RunWalk first = firstFalling ? RunWalk{middle - 1, v - 1, -1}
                                               : RunWalk{v, middle, 1};
            const RunWalk second = secondFalling ? RunWalk{high - 1, middle - 1, -1}
                                                 : RunWalk{middle, high, 1};
            out = LayMerged(first, second, out);
            v = high;
        }
    }
    runs[runCount] = static_cast<int>(n);
    // Merged pass by pass until two runs are left: runs 2r and 2r + 1
    // become run r, an odd last run is carried over.
    while (runCount > 2) {
        int merged = 0;
        for (int r = 0; r < runCount; r += 2) {
            const int low = runs[r];
            const int middle = runs[std::min(r + 1, runCount)];
            const int high = runs[std::min(r + 2, runCount)];
            MergeRuns(from + low, from + middle, from + high, to + low);
            runs[merged++] = low;
        }
        runs[merged] = static_cast<int>(n);
        runCount = merged;
        std::swap(from, to);
    }
    // The last merge writes the vertices themselves.
    m_events.resize(n);
    m_coincident = MergeRunsToVertices(from, from + runs[std::min(1, runCount)], from + n,
                                       m_events.data());
    m_order = m_events;
}

int MonotoneTriangulator::RunEnd(int v, int end, bool &falling) const {
    int j = v + 1;
    falling = j < end && Above(j, v);
    if (falling) {
        // Strictly falling, so that walked backwards it keeps ties in order.
        while (j + 1 < end && Above(j + 1, j))
            ++j;
        ++j;
    } else {
        while (j < end && !Above(j, j - 1))
            ++j;
    }
    return j;
}

MonotoneTriangulator::SweepEvent *MonotoneTriangulator::LayMerged(RunWalk a, RunWalk b,
                                                                   SweepEvent *out) const {
    auto lay = [&](int v) { *out++ = {P(v).y, P(v).x, v}; };
    if (a.at != a.end && b.at != b.end) {
        for (;;) {
            const kmt::Vector2D &pa = P(a.at), &pb = P(b.at);
            // Above(b.at, a.at), with no jump of its own on a level pair.
            if ((pb.y > pa.y) | ((pb.y == pa.y) & (pb.x < pa.x))) {
                lay(b.at);
                b.at += b.step;
                if (b.at == b.end)
                    break;
            } else {
                lay(a.at);
                a.at += a.step;
                if (a.at == a.end)
                    break;
            }
        }
    }
    for (; a.at != a.end; a.at += a.step)
        lay(a.at);
    for (; b.at != b.end; b.at += b.step)
        lay(b.at);
    return out;
}

bool MonotoneTriangulator::SweptBefore(const SweepEvent &a, const SweepEvent &b) {
    // The sweep's order: top down, left to right at one height. Level
    // points are common in rounded coordinates: no jump of its own on them.
    return (a.y > b.y) | ((a.y == b.y) & (a.x < b.x));
}

void MonotoneTriangulator::MergeRuns(const SweepEvent *a, const SweepEvent *middle,
                                     const SweepEvent *end, SweepEvent *out) {
    const SweepEvent *b = middle;
    if (a != middle && b != end) {
        for (;;) {
            if (SweptBefore(*b, *a)) {
                *out++ = *b++;
                if (b == end)
                    break;
            } else {
                *out++ = *a++;
                if (a == middle)
                    break;
            }
        }
    }
    out = std::copy(a, middle, out);
    std::copy(b, end, out);
}

bool MonotoneTriangulator::MergeRunsToVertices(const SweepEvent *a, const SweepEvent *middle,
                                               const SweepEvent *end, int *out) {
    // Whether two neighbours in the order share a position: the point
    // before the first is above every finite point.
    bool coincident = false;
    double previousY = HUGE_VAL, previousX = -HUGE_VAL;
    auto take = [&](const SweepEvent &e) {
        coincident |= (e.y == previousY) & (e.x == previousX);
        previousY = e.y;
        previousX = e.x;
        *out++ = e.v;
    };
    const SweepEvent *b = middle;
    if (a != middle && b != end) {
        for (;;) {
            if (SweptBefore(*b, *a)) {
                take(*b++);
                if (b == end)
                    break;
            } else {
                take(*a++);
                if (a == middle)
                    break;
            }
        }
    }
    for (; a != middle; ++a)
        take(*a);
    for (; b != end; ++b)
        take(*b);
    return coincident;
}

void MonotoneTriangulator::OrderCoincidentEvents() {
    // Vertices at one position (rings touching there) are swept as if each
    // lay a hair away from the position into its own wedge of the outside
    // (the outside lies left of a ring's run: outer rings run clockwise,
    // holes counter-clockwise), so that they no longer touch: the bottom of
    // a hole comes before the top of the hole it touches below it. Swept in
    // another order, the hole below was joined to the region before the
    // regions left and right of the upper hole met, and the fill covered
    // both holes' surroundings twice.
    auto away = [this](int v) {
        const kmt::Vector2D &p = P(v), &a = P(Prev(v)), &b = P(Next(v));
        const double ax = a.x - p.x, ay = a.y - p.y, bx = b.x - p.x, by = b.y - p.y;
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        kmt::Vector2D out(0.0, 0.0);
        if (!(la > 0) || !(lb > 0))
            return out;
        // A right turn (the inside's corner) leaves the outside the wider
        // wedge; on a straight run it lies to the left.
        const double turn = Cross(-ax, -ay, bx, by);
        if (turn == 0.0)
            out = kmt::Vector2D(ay / la, -ax / la);
        else if (turn > 0)
            out = kmt::Vector2D(ax / la + bx / lb, ay / la + by / lb);
        else
            out = kmt::Vector2D(-ax / la - bx / lb, -ay / la - by / lb);
        const double length = std::hypot(out.x, out.y);
        return length > 0 ? kmt::Vector2D(out.x / length, out.y / length) : out;
    };
    std::vector<std::pair<kmt::Vector2D, int>> run;
    for (size_t i = 0; i < m_events.size();) {
        size_t j = i + 1;
        while (j < m_events.size() && P(m_events[j]) == P(m_events[i]))
            ++j;
        if (j - i > 1) {
            run.clear();
            for (size_t k = i; k < j; ++k)
                run.emplace_back(away(m_events[k]), m_events[k]);
            // The sweep's own order of the moved points: higher first, then
            // further left.
            std::stable_sort(run.begin(), run.end(), [](const auto &a, const auto &b) {
                return a.first.y > b.first.y || (a.first.y == b.first.y && a.first.x < b.first.x);
            });
            for (size_t k = i; k < j; ++k)
                m_events[k] = run[k - i].second;
        }
        i = j;
    }
}

bool MonotoneTriangulator::TakeGivenOrder() {
    if (!m_givenOrder || m_givenCount != m_eventCount)
        return false;
    // Every vertex once (each has a ring successor, the rest of the slots
    // none) and each not above the one before: else sort as usual.
    bool coincident = false, outOfOrder = false;
    // The point before the first is above every finite point.
    double previousX = -HUGE_VAL, previousY = HUGE_VAL;
    for (int i = 0; i < m_givenCount; ++i) {
        const int v = m_givenOrder[i];
        if (static_cast<unsigned>(v - m_base) >= static_cast<unsigned>(m_vertexCount))
            return false;
        const kmt::Vector2D &p = P(v);
        // Every coordinate is finite, so not lower and not higher is level.
        // Level neighbours are common (rounded coordinates) and follow no
        // pattern: the tests are combined, not branched on.
        const bool level = !(p.y < previousY);
        outOfOrder |= level & ((p.y > previousY) | (p.x < previousX));
        coincident |= level & (p.x == previousX);
        previousX = p.x;
        previousY = p.y;
    }
    if (outOfOrder)
        return false;
    // A vertex listed twice lies at one position with the entry after its
    // first listing; slots between rings are not vertices. Without either,
    // as many entries as vertices are every vertex once.
    if (coincident || m_eventCount != m_vertexCount) {
        for (int i = 0; i < m_givenCount; ++i) {
            VertexSlot &slot = m_slots[m_givenOrder[i]];
            if (slot.next < 0 || slot.listed)
                return false;
            slot.listed = true;
        }
    }
    m_coincident = coincident;
    // Swept as given unless it is to be reordered or numbered by position.
    m_order = std::span<const int>(m_givenOrder, static_cast<size_t>(m_givenCount));
    if (coincident || m_byPosition) {
        m_events.assign(m_givenOrder, m_givenOrder + m_givenCount);
        m_order = m_events;
    }
    return true;
}

void MonotoneTriangulator::BuildAdjacency() {
    // Only the ends of diagonals get a list; during the sweep their count
    // held one more than their diagonals, which sizes it.
    // Every entry below the last list's end is written before it is read.
    m_adjacencyTargets.Fit(m_diagonals.size() * 2);
    int used = 0;
    for (size_t i = 0; i < m_diagonals.size(); i += 2) {
        VertexSlot &slot = m_slots[m_diagonals[i]];
        if (slot.adjacencyStart < 0) {
            slot.adjacencyStart = used;
            used += slot.adjacencyCount;
            m_adjacencyTargets[static_cast<size_t>(slot.adjacencyStart)] = slot.next;
            slot.adjacencyCount = 1;
        }
        m_adjacencyTargets[static_cast<size_t>(slot.adjacencyStart + slot.adjacencyCount++)] =
            m_diagonals[i + 1];
    }
}

int *MonotoneTriangulator::AdjacencyOf(int v) {
    VertexSlot &s = m_slots[v];
    return s.adjacencyStart < 0 ? &s.next : m_adjacencyTargets.data() + s.adjacencyStart;
}

bool MonotoneTriangulator::IsOnLeftChain(int v) const {
    return m_slots[v].leftChain;
}

bool MonotoneTriangulator::IsEdgeLeftOf(int x, int y) const {
    if (x == y)
        return false;
    const int ux = m_slots[x].upper;
    const int lx = m_slots[x].lower;
    const int uy = m_slots[y].upper;
    const int ly = m_slots[y].lower;
    if (ux == ly)
        return true;
    if (uy == lx)
        return false;
    // Above(uy, ux), without a jump on a level pair: edges start level
    // often in rounded coordinates, and which comes first is not guessed.
    const kmt::Vector2D &pux = P(ux), &puy = P(uy);
    const bool yHigher = (puy.y > pux.y) | ((puy.y == pux.y) & (puy.x < pux.x));
    if (yHigher) {
        const double d = CrossAt(P(ly), P(uy), P(ux));
        if (d > 0)
            return true;
        if (d < 0)
            return false;
        return IsEdgeLeftOfInLine(x, y, true);
    }
    const double d = CrossAt(P(lx), P(ux), P(uy));
    if (d > 0)
        return false;
    if (d < 0)
        return true;
    return IsEdgeLeftOfInLine(x, y, false);
}

// Out of line: a tie is rare, and its code inlined would cost every
// comparison the saving of registers.
[[gnu::noinline]] bool MonotoneTriangulator::IsEdgeLeftOfInLine(int x, int y,
                                                                 bool yHigher) const {
    const int ux = m_slots[x].upper;
    const int lx = m_slots[x].lower;
    const int uy = m_slots[y].upper;
    const int ly = m_slots[y].lower;
    if (yHigher) {
        if (m_byPosition && ContinuesBelow(x, y))
            return false;
        return CrossAt(P(ly), P(uy), P(lx)) >= 0;
    }
    if (m_byPosition && ContinuesBelow(y, x))
        return true;
    return CrossAt(P(lx), P(ux), P(ly)) < 0;
}

bool MonotoneTriangulator::ContinuesBelow(int below, int above) const {
    const kmt::Vector2D &joint = P(m_slots[below].upper);
    if (!(joint == P(m_slots[above].lower)))
        return false;
    const kmt::Vector2D &top = P(m_slots[above].upper);
    const kmt::Vector2D &bottom = P(m_slots[below].lower);
    const double c = CrossAt(joint, top, bottom);
    const double scale = (std::abs(top.x - joint.x) + std::abs(top.y - joint.y)) *
                         (std::abs(bottom.x - joint.x) + std::abs(bottom.y - joint.y));
    return std::abs(c) <= 64 * DBL_EPSILON * scale;
}

void MonotoneTriangulator::AddDiagonal(int a, int b) {
    ++m_slots[a].adjacencyCount;
    ++m_slots[b].adjacencyCount;
    m_diagonals.push_back(a);
    m_diagonals.push_back(b);
    m_diagonals.push_back(b);
    m_diagonals.push_back(a);
    ++m_diagonalCount;
}

void MonotoneTriangulator::AddHelperDiagonal(int v, int helper) {
    if (m_slots[helper].kind == VertexKind::Merge)
        AddDiagonal(v, helper);
}

// Flattened: the handlers, the searches and their comparisons run once or
// more per vertex; inlined here they share the loads of the arrays'
// addresses and skip a call and its register saves each.
[[gnu::flatten]] int MonotoneTriangulator::MakeMonotone() {
    m_diagonals.reserve(4 * static_cast<size_t>(m_turnCount));
    // Room for a narrow sweep line at once, instead of growing it entry by entry.
    m_status.reserve(std::min<size_t>(static_cast<size_t>(m_eventCount), 32));
    const int *order = m_order.data();
    const int count = static_cast<int>(m_order.size());
    for (int i = 0; i < count; ++i) {
        const int v = order[i];
        // The sweep order jumps about the slots and points of a large
        // group: those a few vertices ahead are asked for now.
        const int ahead = order[std::min(i + kAhead, count - 1)];
        __builtin_prefetch(&m_slots[ahead]);
        __builtin_prefetch(m_points + ahead);
        int result = 0;
        const VertexSlot &slot = m_slots[v];
        // Most vertices are regular: told apart by a test, not a jump
        // through the table of kinds.
        if (slot.kind == VertexKind::Regular) {
            result = slot.leftChain ? HandleLeftRegular(v) : HandleRightRegular(v);
        } else {
            switch (slot.kind) {
            case VertexKind::Start:
                result = HandleStart(v);
                break;
            case VertexKind::End:
                result = HandleEnd(v);
                break;
            case VertexKind::Split:
                result = HandleSplit(v);
                break;
            case VertexKind::Merge:
                result = HandleMerge(v);
                break;
            case VertexKind::Regular:
                break;
            }
        }
        if (result != 0)
            return 1;
    }
    return 0;
}

// An entry that the order cannot tell from one already present means
// overlapping edges: the rings are inconsistent.
int MonotoneTriangulator::HandleStart(int v) {
    return Enter(Prev(v), v) ? 0 : 1;
}

bool MonotoneTriangulator::Enter(int edge, int helper) {
    if (m_wide || m_status.size() >= kWideFrom) [[unlikely]] {
        BecomeWide();
        return EnterWide(edge, helper);
    }
    const auto at = std::upper_bound(m_status.begin(), m_status.end(), edge,
                                     [this](int key, int e) { return IsEdgeLeftOf(key, e); });
    if (at != m_status.begin() && !IsEdgeLeftOf(at[-1], edge))
        return false;
    VertexSlot &slot = m_slots[edge];
    slot.position = static_cast<int>(at - m_status.begin());
    m_status.insert(at, edge);
    slot.helper = helper;
    slot.onLine = true;
    return true;
}

int MonotoneTriangulator::PositionOf(int edge) const {
    // Where the edge was put, or one step aside when an edge came or
    // went left of it since: most edges stay where they were put.
    const int *begin = m_status.data();
    const int size = static_cast<int>(m_status.size());
    const int hint = m_slots[edge].position;
    if (hint < size && begin[hint] == edge)
        return hint;
    if (hint + 1 < size && begin[hint + 1] == edge)
        return hint + 1;
    if (hint > 0 && hint - 1 < size && begin[hint - 1] == edge)
        return hint - 1;
    return SearchPosition(edge);
}

// Out of line: PositionOf inlined stays small where the hint is right.
[[gnu::noinline]] int MonotoneTriangulator::SearchPosition(int edge) const {
    const int *begin = m_status.data();
    const int *end = begin + m_status.size();
    // A narrow sweep line is scanned; a wide one searched by the order,
    // and scanned after all where rounding made the order miss the edge.
    if (m_status.size() > 16) {
        const int *at = std::lower_bound(begin, end, edge,
                                         [this](int e, int key) { return IsEdgeLeftOf(e, key); });
        if (at != end && *at == edge)
            return static_cast<int>(at - begin);
    }
    return static_cast<int>(std::find(begin, end, edge) - begin);
}

void MonotoneTriangulator::Leave(int position) {
    m_slots[m_status[static_cast<size_t>(position)]].onLine = false;
    m_status.erase(m_status.begin() + position);
}

int MonotoneTriangulator::HandleEnd(int v) {
    if (!m_slots[v].onLine)
        return 1;
    if (m_wide) [[unlikely]]
        return HandleEndWide(v);
    AddHelperDiagonal(v, m_slots[v].helper);
    Leave(PositionOf(v));
    return 0;
}

int MonotoneTriangulator::LeftNeighbourOf(int v) const {
    if (m_wide) [[unlikely]]
        return LeftNeighbourOfWide(v);
    // Where edge v would go, without putting it there: the first entry not
    // left of it must lie right of it, else the two overlap.
    const auto right = std::lower_bound(m_status.begin(), m_status.end(), v,
                                        [this](int e, int key) { return IsEdgeLeftOf(e, key); });
    if ((right != m_status.end() && !IsEdgeLeftOf(v, *right)) || right == m_status.begin())
        return -1;
    return right[-1];
}

int MonotoneTriangulator::HandleSplit(int v) {
    const int left = LeftNeighbourOf(v);
    if (left < 0)
        return 1;
    AddDiagonal(v, m_slots[left].helper);
    m_slots[left].helper = v;
    return Enter(Prev(v), v) ? 0 : 1;
}

int MonotoneTriangulator::HandleMerge(int v) {
    if (!m_slots[v].onLine)
        return 1;
    if (m_wide) [[unlikely]]
        return HandleMergeWide(v);
    const int position = PositionOf(v);
    if (position == 0)
        return 1;
    const int left = m_status[static_cast<size_t>(position) - 1];
    AddHelperDiagonal(v, m_slots[v].helper);
    Leave(position);
    AddHelperDiagonal(v, m_slots[left].helper);
    m_slots[left].helper = v;
    return 0;
}

int MonotoneTriangulator::HandleLeftRegular(int v) {
    if (!m_slots[v].onLine)
        return 1;
    if (m_wide) [[unlikely]]
        return HandleLeftRegularWide(v);
    AddHelperDiagonal(v, m_slots[v].helper);
    // The edge below v takes the place of the edge above it: the two meet
    // at v, so no other edge of the sweep line lies between them. Checked
    // against the neighbours there, as a search would place it.
    const size_t position = static_cast<size_t>(PositionOf(v));
    const int below = Prev(v);
    m_slots[v].onLine = false;
    if ((position == 0 || IsEdgeLeftOf(m_status[position - 1], below)) &&
        (position + 1 == m_status.size() || IsEdgeLeftOf(below, m_status[position + 1]))) {
        m_status[position] = below;
        m_slots[below].position = static_cast<int>(position);
        m_slots[below].helper = v;
        m_slots[below].onLine = true;
        return 0;
    }
    m_status.erase(m_status.begin() + static_cast<std::ptrdiff_t>(position));
    return Enter(below, v) ? 0 : 1;
}

// The wide line's steps mirror the ones above, on places in blocks instead
// of positions in one array. Out of line: the sweep of a narrow line stays
// as small as it was.
[[gnu::noinline]] void MonotoneTriangulator::BecomeWide() {
    if (m_wide)
        return;
    m_wide = true;
    m_wideLine.Lay(m_status.data(), static_cast<int>(m_status.size()),
                   [this](int edge, int code) { m_slots[edge].position = code; });
    m_status.clear();
}

[[gnu::noinline]] bool MonotoneTriangulator::EnterWide(int edge, int helper) {
    const BlockedSweepLine::Place at =
        m_wideLine.PartitionPoint([this, edge](int e) { return IsEdgeLeftOf(edge, e); });
    const int left = m_wideLine.EntryBefore(at);
    if (left >= 0 && !IsEdgeLeftOf(left, edge))
        return false;
    const BlockedSweepLine::Place put = m_wideLine.Insert(
        at, edge, [this](int moved, int code) { m_slots[moved].position = code; });
    VertexSlot &slot = m_slots[edge];
    slot.position = BlockedSweepLine::Code(put);
    slot.helper = helper;
    slot.onLine = true;
    return true;
}

[[gnu::noinline]] int MonotoneTriangulator::LeftNeighbourOfWide(int v) const {
    const BlockedSweepLine::Place at =
        m_wideLine.PartitionPoint([this, v](int e) { return !IsEdgeLeftOf(e, v); });
    const int right = m_wideLine.EntryAt(at);
    if (right >= 0 && !IsEdgeLeftOf(v, right))
        return -1;
    return m_wideLine.EntryBefore(at);
}

BlockedSweepLine::Place MonotoneTriangulator::PlaceOf(int edge) const {
    return m_wideLine.Find(edge, m_slots[edge].position);
}

void MonotoneTriangulator::LeaveWide(BlockedSweepLine::Place place, int edge) {
    m_slots[edge].onLine = false;
    m_wideLine.Erase(place);
}

[[gnu::noinline]] int MonotoneTriangulator::HandleEndWide(int v) {
    const BlockedSweepLine::Place place = PlaceOf(v);
    if (place.block < 0)
        return 1;
    AddHelperDiagonal(v, m_slots[v].helper);
    LeaveWide(place, v);
    return 0;
}

[[gnu::noinline]] int MonotoneTriangulator::HandleMergeWide(int v) {
    const BlockedSweepLine::Place place = PlaceOf(v);
    if (place.block < 0)
        return 1;
    const int left = m_wideLine.EntryBefore(place);
    if (left < 0)
        return 1;
    AddHelperDiagonal(v, m_slots[v].helper);
    LeaveWide(place, v);
    AddHelperDiagonal(v, m_slots[left].helper);
    m_slots[left].helper = v;
    return 0;
}

[[gnu::noinline]] int MonotoneTriangulator::HandleLeftRegularWide(int v) {
    const BlockedSweepLine::Place place = PlaceOf(v);
    if (place.block < 0)
        return 1;
    AddHelperDiagonal(v, m_slots[v].helper);
    const int below = Prev(v);
    const int left = m_wideLine.EntryBefore(place), right = m_wideLine.EntryAfter(place);
    if ((left < 0 || IsEdgeLeftOf(left, below)) && (right < 0 || IsEdgeLeftOf(below, right))) {
        m_slots[v].onLine = false;
        m_wideLine.Replace(place, below);
        m_slots[below].position = BlockedSweepLine::Code(place);
        m_slots[below].helper = v;
        m_slots[below].onLine = true;
        return 0;
    }
    LeaveWide(place, v);
    return EnterWide(below, v) ? 0 : 1;
}

int MonotoneTriangulator::HandleRightRegular(int v) {
    const int left = LeftNeighbourOf(v);
    if (left < 0)
        return 1;
    AddHelperDiagonal(v, m_slots[left].helper);
    m_slots[left].helper = v;
    return 0;
}

void MonotoneTriangulator::FindMonotoneEnds() {
    // The first of the highest and of the lowest vertices in the buffer.
    const int *d = m_monotoneBuffer;
    const int n = m_monotoneSize;
    m_monotoneTop = n > 0 ? 0 : -1;
    m_monotoneBottom = m_monotoneTop;
    for (int i = 1; i < n; ++i) {
        if (Above(d[i], d[m_monotoneTop]))
            m_monotoneTop = i;
        if (Below(d[i], d[m_monotoneBottom]))
            m_monotoneBottom = i;
    }
}

void MonotoneTriangulator::ResetMonotone() {
    m_monotoneSize = 0;
    m_monotoneTop = -1;
    m_monotoneBottom = -1;
}

void MonotoneTriangulator::ReserveTriangles(std::vector<int> &triangles, size_t edges) {
    // Faces of c corners give c - 2 triangles each, and the corners of all
    // faces together are at most the edges walked: room for every triangle
    // at once, instead of growing face by face. Grown at least twofold, so
    // that a list filled by many groups in turn is not copied for each.
    const size_t needed = triangles.size() + 3 * edges;
    if (triangles.capacity() < needed)
        triangles.reserve(std::max(needed, 2 * triangles.capacity()));
}

void MonotoneTriangulator::MakeMonotoneRoom(size_t corners) {
    // Grown, never shrunk: the faces of one group reuse the room. Every
    // entry is written before it is read: nothing to clear.
    if (m_monotoneRoom >= corners)
        return;
    m_monotoneRoom = corners;
    // One block for the two: the buffer (the corners twice), then the stack.
    std::byte *room = m_room.Fit(corners * 3 * sizeof(int));
    m_monotoneBuffer = reinterpret_cast<int *>(room);
    m_stack = m_monotoneBuffer + 2 * corners;
}

int MonotoneTriangulator::ExtractMonotonePolygons(std::vector<int> &triangles) {
    // No face has more corners than the walk has edges.
    const size_t edges = static_cast<size_t>(m_eventCount) + m_diagonals.size() / 2;
    MakeMonotoneRoom(edges);
    ReserveTriangles(triangles, edges);
    while (m_diagonals.size() >= 2) {
        const int b = m_diagonals.back();
        m_diagonals.pop_back();
        const int a = m_diagonals.back();
        m_diagonals.pop_back();
        const int startCount = m_slots[b].adjacencyCount;
        if (startCount == 0 || (startCount == 1 && *AdjacencyOf(b) == a))
            continue;

        ResetMonotone();
        int previous = a;
        int current = b;
        bool complete = false;
        int *corners = m_monotoneBuffer;
        int size = 0;
        // Every coordinate is finite (ClassifyVertices), as FaceEnds needs.
        FaceEnds ends;
        // Read into locals: the stores to the counts below could otherwise
        // stand for members, and every step would load them again.
        const SlotSpan slots = m_slots.Span();
        const kmt::Vector2D *const points = m_points;
        double backX = points[previous].x, backY = points[previous].y;
        // Every step consumes one adjacency entry, so the walk ends.
        while (true) {
            VertexSlot &slot = slots[current];
            int &count = slot.adjacencyCount;
            if (count == 0)
                break;
            const double hereX = points[current].x, hereY = points[current].y;
            int next;
            if (slot.adjacencyStart < 0) {
                // No diagonal: the ring successor is the one target, most
                // often the next point. Taken as that on a branch, the
                // next step's reads need not wait for this one's.
                next = current + 1;
                if (slot.next != next) [[unlikely]] {
                    next = slot.next;
                    // Opaque to the compiler: otherwise it sees that both
                    // ways give slot.next and takes the read again.
                    asm volatile("" : "+r"(next));
                }
            } else if (count == 1) {
                next = m_adjacencyTargets[static_cast<size_t>(slot.adjacencyStart)];
            } else {
                next = TakeSharpestTurn(m_adjacencyTargets.data() + slot.adjacencyStart, count,
                                        previous, current, backX - hereX, backY - hereY);
            }
            --count;
            if (!(std::abs(hereX - backX) < kCoincident && std::abs(hereY - backY) < kCoincident)) {
                ends.Note(size, hereX, hereY);
                corners[size++] = current;
            }
            previous = current;
            backX = hereX;
            backY = hereY;
            current = next;
            if (current == b) {
                complete = true;
                break;
            }
        }
        // A face that cannot be closed, or that has fewer than three distinct
        // corners, means the partition is broken: fail rather than leave a gap.
        if (!complete || size < 3)
            return 1;
        m_monotoneSize = size;
        m_monotoneTop = ends.top;
        m_monotoneBottom = ends.bottom;
        TriangulateMonotone(triangles);
    }
    return 0;
}

// Out of line: most steps of a face walk have one way on, and the loop
// keeps more of its state in registers without this branch's.
[[gnu::noinline]] int MonotoneTriangulator::TakeSharpestTurn(int *list, int count, int previous,
                                                             int here, double toBackX,
                                                             double toBackY) const {
    const double hereX = P(here).x, hereY = P(here).y;
    // The sharpest turn to the left leads round the face.
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        const int c = list[i];
        if (c == previous)
            continue;
        if (chosen < 0 || TurnsLess(toBackX, toBackY, P(c).x - hereX, P(c).y - hereY,
                                    P(list[chosen]).x - hereX, P(list[chosen]).y - hereY))
            chosen = i;
    }
    if (chosen < 0)
        chosen = 0;
    const int next = list[chosen];
    // A step or two: a loop, not a call to move memory.
    for (int i = chosen + 1; i < count; ++i)
        list[i - 1] = list[i];
    return next;
}

void MonotoneTriangulator::NumberPlaces() {
    // The vertices at one position are one run of the sweep order.
    m_place.assign(static_cast<size_t>(m_vertexCount), -1);
    m_placeStart.clear();
    for (size_t i = 0; i < m_events.size(); ++i) {
        if (i == 0 || !(P(m_events[i]) == P(m_events[i - 1])))
            m_placeStart.push_back(static_cast<int>(i));
        m_place[static_cast<size_t>(m_events[i] - m_base)] =
            static_cast<int>(m_placeStart.size()) - 1;
    }
    m_placeStart.push_back(static_cast<int>(m_events.size()));
}

int MonotoneTriangulator::ExtractFacesByPosition(std::vector<int> &triangles) {
    const std::vector<int> &runStart = m_placeStart;
    auto place = [this](int v) { return m_place[static_cast<size_t>(v - m_base)]; };
    // The edge from -> to among those not walked yet; taken out when `take`.
    auto find = [this](int from, int to, bool take) {
        int *list = AdjacencyOf(from);
        int &count = m_slots[from].adjacencyCount;
        int *at = std::find(list, list + count, to);
        if (at == list + count)
            return false;
        if (take) {
            std::copy(at + 1, list + count, at);
            --count;
        }
        return true;
    };
    std::vector<int> face;
    // Walks the face of the edge a -> b and fills it; an edge already
    // walked, or of no length (a diagonal between vertices at one
    // position), bounds no face of its own.
    auto walk = [&](int a, int b) {
        if (place(a) == place(b) || !find(a, b, false))
            return 0;
        face.clear();
        int previous = a;
        int current = b;
        while (true) {
            if (face.empty() || place(face.back()) != place(current))
                face.push_back(current);
            const kmt::Vector2D &here = P(current);
            const double backX = P(previous).x - here.x, backY = P(previous).y - here.y;
            // The sharpest turn to the left among the edges of every vertex
            // at this position; back along the edge just walked only when
            // nothing else leaves it.
            int from = -1, to = -1;
            bool fromTwin = false;
            const int run = place(current);
            const int end = runStart[static_cast<size_t>(run) + 1];
            for (int k = runStart[static_cast<size_t>(run)]; k < end; ++k) {
                const int u = m_events[static_cast<size_t>(k)];
                const int *list = AdjacencyOf(u);
                for (int i = 0; i < m_slots[u].adjacencyCount; ++i) {
                    const int c = list[i];
                    if (place(c) == run)
                        continue;
                    const bool twin = u == current && c == previous;
                    if (from >= 0 && twin && !fromTwin)
                        continue;
                    if (from < 0 || (fromTwin && !twin) ||
                        TurnsLess(backX, backY, P(c).x - here.x, P(c).y - here.y,
                                  P(to).x - here.x, P(to).y - here.y)) {
                        from = u;
                        to = c;
                        fromTwin = twin;
                    }
                }
            }
            if (from < 0)
                return 1;
            find(from, to, true);
            if (from == a && to == b)
                break;
            previous = from;
            current = to;
        }
        if (face.size() > 1 && place(face.back()) == place(face.front()))
            face.pop_back();
        // Two edges running along each other enclose nothing.
        if (face.size() < 3)
            return 0;
        ResetMonotone();
        MakeMonotoneRoom(face.size());
        std::copy(face.begin(), face.end(), m_monotoneBuffer);
        m_monotoneSize = static_cast<int>(face.size());
        FindMonotoneEnds();
        TriangulateMonotone(triangles);
        return 0;
    };
    // A diagonal joining two positions that a ring edge or another
    // diagonal already joins (rings touching there) divides nothing: left
    // in, the walk could pair it with that edge's face instead of its own.
    auto ringJoins = [&](int a, int b) {
        const int end = runStart[static_cast<size_t>(place(a)) + 1];
        for (int k = runStart[static_cast<size_t>(place(a))]; k < end; ++k)
            if (place(Next(m_events[static_cast<size_t>(k)])) == place(b))
                return true;
        return false;
    };
    struct Join {
        int low, high;
        size_t diagonal;
        bool operator<(const Join &o) const {
            return low != o.low ? low < o.low : high != o.high ? high < o.high : diagonal < o.diagonal;
        }
    };
    std::vector<Join> joins;
    for (size_t d = 0; d + 3 < m_diagonals.size(); d += 4) {
        const int a = place(m_diagonals[d]), b = place(m_diagonals[d + 1]);
        if (a != b)
            joins.push_back({std::min(a, b), std::max(a, b), d});
    }
    std::sort(joins.begin(), joins.end());
    for (size_t j = 0; j < joins.size(); ++j) {
        const int a = m_diagonals[joins[j].diagonal], b = m_diagonals[joins[j].diagonal + 1];
        const bool repeated =
            j > 0 && joins[j - 1].low == joins[j].low && joins[j - 1].high == joins[j].high;
        if (repeated || ringJoins(a, b) || ringJoins(b, a)) {
            find(a, b, true);
            find(b, a, true);
        }
    }
    for (size_t d = m_diagonals.size(); d >= 2; d -= 2)
        if (walk(m_diagonals[d - 2], m_diagonals[d - 1]) != 0)
            return 1;
    // Faces bounded by ring edges alone: a loop tied to the rest only at
    // points gets no diagonal of any length.
    for (int v : m_events)
        if (walk(v, Next(v)) != 0)
            return 1;
    return 0;
}

void MonotoneTriangulator::TriangulateMonotone(std::vector<int> &triangles) {
    // The polygon runs through the buffer back to front. The corners are
    // repeated after themselves, so that both walks from the top to the
    // bottom run over plain indices: index top + n stands for the top, and
    // the bottom is met at one index from either side.
    const int n = m_monotoneSize;
    // Top and bottom coincide only when every vertex does: nothing to fill.
    if (n == 0 || m_monotoneTop < 0 || m_monotoneBottom < 0 || m_monotoneTop == m_monotoneBottom)
        return;
    ++m_monotoneCount;
    int *d = m_monotoneBuffer;
    std::copy(d, d + n, d + n);
    const int top = m_monotoneTop + n;
    const int bottom = m_monotoneBottom > m_monotoneTop ? m_monotoneBottom : m_monotoneBottom + n;
    // Each corner after the first two is pushed once and each triangle
    // pops one for good, so n corners give n - 2 triangles (two give one
    // of no area): the output is sized once and written in place, and the
    // stack never holds more than n corners.
    const size_t start = triangles.size();
    triangles.resize(start + 3 * static_cast<size_t>(n == 2 ? 1 : n - 2));
    int *out = triangles.data() + start;
    auto append = [&](int b, int c, int a) {
        const bool counterClockwise = CrossAt(P(b), P(c), P(a)) > 0;
        out[0] = counterClockwise ? b : c;
        out[1] = counterClockwise ? c : b;
        out[2] = a;
        out += 3;
    };
    int *stack = m_stack;
    stack[0] = d[top];
    if (n == 2) {
        append(d[top], d[bottom], d[bottom]);
        return;
    }

    // The two sides are merged from the top down as the corners are
    // filled, not laid out first: the one test that picks the side and
    // the test of which side a corner lies on then sit together, and the
    // second is foretold by the first. A corner's link is the corner after
    // it in the buffer's run; it lies below the corner on the side walked
    // down the buffer (the left one) and above it on the other.
    int a = top - 1;
    int b = m_monotoneTop + 1;
    const kmt::Vector2D *pa = &P(d[a]);
    const kmt::Vector2D *pb = &P(d[b]);
    const kmt::Vector2D *pLink = &P(d[b - 1]); // the link of corner b
    auto above = [](const kmt::Vector2D *p, const kmt::Vector2D *q) {
        return p->y > q->y || (p->y == q->y && p->x < q->x);
    };
    // The next corner down, its link, and whether it lies above its link.
    int v, link;
    bool left;
    auto take = [&] {
        if (a != bottom && (b == bottom || above(pa, pb))) {
            v = d[a];
            link = d[a - 1];
            const kmt::Vector2D *here = pa;
            pa = &P(link);
            --a;
            left = above(here, pa);
        } else {
            v = d[b];
            link = d[b - 1];
            left = above(pb, pLink);
            pLink = pb;
            ++b;
            pb = &P(d[b]);
        }
    };
    take();
    stack[1] = v;
    int size = 2;
    int bottomLink = d[top - 1];
    int previous = v, previousLink = link;

    for (int j = 2; j <= n - 2; ++j) {
        take();
        const bool opposite = left ? bottomLink == v : link == stack[0];
        if (opposite) {
            for (int i = 0; i + 1 < size; ++i)
                append(stack[i], stack[i + 1], v);
            stack[0] = previous;
            stack[1] = v;
            size = 2;
            bottomLink = previousLink;
            previous = v;
            previousLink = link;
            continue;
        }
        previous = v;
        previousLink = link;
        // The turn test is the triangle's orientation test: a turn inside
        // on the left chain is counter-clockwise. The first test decides
        // both whether v is pushed and the first triangle cut off.
        int last = stack[size - 1];
        int t = stack[size - 2];
        double c = CrossAt(P(t), P(last), P(v));
        if (left ? !(c > 0) : !(c < 0)) {
            stack[size++] = v;
            continue;
        }
        --size;
        while (true) {
            out[0] = left ? t : last;
            out[1] = left ? last : t;
            out[2] = v;
            out += 3;
            last = t;
            if (--size == 0)
                break;
            t = stack[size - 1];
            c = CrossAt(P(t), P(last), P(v));
            if (left ? !(c > 0) : !(c < 0))
                break;
        }
        stack[size++] = last;
        stack[size++] = v;
    }

    const int lastVertex = d[bottom];
    for (int i = 0; i + 1 < size; ++i)
        append(stack[i], stack[i + 1], lastVertex);
}
