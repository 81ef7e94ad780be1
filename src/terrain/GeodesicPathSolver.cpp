#include "terrain/GeodesicPathSolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/FibonacciHash.h"
#include "core/Vector3D.h"

namespace {

using Point = GeodesicPathSolver::Point;

// A window cut away entirely.
constexpr double kRemoved = -10.0;

// The narrowest strip of a vertex's shadow kept, relative to the tolerance.
// Narrower ones are rounding, not field: window ends are kept in single
// precision (to thousandths of the tolerance), and where the distances of
// two windows touch along a line of sight (a path grazing a vertex) the
// point where they meet moves by hundredths of the tolerance with the last
// bits of the distances. Such a sliver, taken for a shadow and widened to
// the tolerance, opened a gap between the windows on either side of it
// that grew downstream.
constexpr double kShadowFraction = 0.05;

double Distance(const Point &a, const Point &b) {
    // Not std::hypot: its guard against overflow costs several times the
    // square root, and distances here are metres on one mesh.
    const double dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// EqualDistancePoints and KeepInside, inlined into the insertion, which
// calls both for every overlap: their roots come back through memory
// otherwise.
[[gnu::always_inline]] inline int EqualDistanceRoots(const Point &s1, const Point &s2,
                                                     double sigma1, double sigma2,
                                                     double tolerance, double &r1, double &r2) {
    const double dx = s2.x - s1.x;
    const double ds = sigma2 - sigma1;
    const double q = s1.x * s1.x + s1.y * s1.y - s2.x * s2.x - s2.y * s2.y - ds * ds;
    const double a = 4.0 * (dx * dx - ds * ds);
    const double b = 4.0 * (q * dx + 2.0 * ds * ds * s2.x);
    const double c = q * q - 4.0 * ds * ds * (s2.x * s2.x + s2.y * s2.y);
    if (std::fabs(a) < tolerance) {
        if (std::fabs(b) < tolerance)
            return 0;
        r1 = -c / b;
        return 1;
    }
    const double discriminant = b * b - 4.0 * a * c;
    // The discriminant is a difference of large products: with equal sigmas
    // it is zero in exact arithmetic, and its rounding (far above the
    // tolerance in metres) must not lose the one split point.
    const double rounding = 1e-10 * std::max(b * b, std::fabs(4.0 * a * c));
    if (std::fabs(discriminant) < tolerance || std::fabs(discriminant) <= rounding) {
        r1 = -b / (2.0 * a);
        return 1;
    }
    if (discriminant <= 0.0)
        return 0;
    const double root = std::sqrt(discriminant);
    r1 = (-root - b) / (2.0 * a);
    r2 = (root - b) / (2.0 * a);
    return 2;
}

[[gnu::always_inline]] inline int RootsInside(int count, double &r1, double &r2, double lo,
                                              double hi, double tolerance) {
    auto inside = [&](double r) {
        return lo < r && r < hi && std::fabs(r - lo) >= tolerance &&
               std::fabs(r - hi) >= tolerance;
    };
    double kept[2];
    int n = 0;
    if (count >= 1 && inside(r1))
        kept[n++] = r1;
    if (count >= 2 && inside(r2))
        kept[n++] = r2;
    if (n == 2 && kept[1] < kept[0])
        std::swap(kept[0], kept[1]);
    if (n >= 1)
        r1 = kept[0];
    if (n == 2)
        r2 = kept[1];
    return n;
}

} // namespace

GeodesicPathSolver::GeodesicPathSolver(int a, int b, PlanarHeightFunction height, double factor)
    : m_factor(factor), m_epsilon(factor), m_tolerance(2.0 * factor), m_height(std::move(height)) {
    // The facade asks for at most 100 x 100 cells; far larger meshes would
    // overflow the tables' indices, and stay empty (SampleTerrain refuses).
    if (a < 1 || b < 1 || (int64_t(a) + 1) * (int64_t(b) + 1) > kMaxVertexCount)
        return;
    m_columns = a + 1;
    m_rows = b + 1;
    m_faceCount = 2 * a * b;
    m_edgeCount = 3 * a * b + a + b;
    m_vertexCount = m_columns * m_rows;
    m_firstIEdge = m_columns * (m_rows - 1);
    m_firstDiagonal = m_firstIEdge + (m_columns - 1) * m_rows;
    for (auto &table : m_faceEdges)
        table.assign(size_t(m_faceCount), -1);
    for (auto &table : m_edgeVertices)
        table.assign(size_t(m_edgeCount), -1);
    for (auto &table : m_edgeFaces)
        table.assign(size_t(m_edgeCount), -1);
    m_edgeLengths.assign(size_t(m_edgeCount), 0.0);
    m_faceSides.assign(2 * size_t(m_edgeCount), 0);
    m_positions.assign(size_t(m_vertexCount) * 3, 0.0);
    m_head.assign(size_t(m_edgeCount), -1);
    m_blockNext.assign(size_t(m_edgeCount), -1);
    if (std::max(a, b) >= kBlockedSide)
        while (m_blockSlots < 8 && 2 * m_blockSlots * 24 <= std::max(a, b))
            m_blockSlots *= 2;
    // Address space only: the windows an edge holds at once stay far below
    // this (tens on the largest meshes the facade lays).
    constexpr size_t kSlotsPerEdge = 1024;
    // Small pages first, made present in runs (on a virtual machine a fault
    // a page would be a third of the solve at 50 x 50 cells): a small mesh's
    // store stays a few hundred kilobytes instead of two whole huge pages.
    // Past the first megabytes a large mesh's store grows in huge pages,
    // whose first write costs about as much as one small page's.
    m_pool = std::make_unique<platform::ReservedArray<Slot>>(
        std::min(size_t(m_edgeCount) * kSlotsPerEdge, kMaxSlots),
        platform::ReservedBlock::Pages::SmallFirst);
    m_sources = std::make_unique<platform::ReservedArray<SlotSource>>(
        std::min(size_t(m_edgeCount) * kSlotsPerEdge, kMaxSlots),
        platform::ReservedBlock::Pages::SmallFirst);
}

bool GeodesicPathSolver::SampleTerrain(double x0, double y0, double x1, double y1) {
    m_sampled = false;
    if (m_vertexCount == 0 || !m_height || !std::isfinite(x0) || !std::isfinite(y0) ||
        !std::isfinite(x1) || !std::isfinite(y1) || x0 == x1 || y0 == y1)
        return false;
    const int32_t W = m_columns, X = m_rows;
    const double dx = (x1 - x0) / (W - 1), dy = (y1 - y0) / (X - 1);
    auto jEdge = [&](int i, int j) { return (X - 1) * i + j; };
    auto iEdge = [&](int i, int j) { return m_firstIEdge + X * i + j; };
    auto diagonal = [&](int i, int j) { return m_firstDiagonal + (X - 1) * i + j; };
    auto cell = [&](int i, int j) { return (X - 1) * i + j; };
    for (int i = 0; i < W; ++i) {
        for (int j = 0; j < X; ++j) {
            const int32_t v = i * X + j;
            double *p = &m_positions[size_t(v) * 3];
            p[0] = x0 + i * dx;
            p[1] = y0 + j * dy;
            p[2] = m_height(p[0], p[1]);

            if (j < X - 1) {
                const int32_t e = jEdge(i, j);
                m_edgeVertices[0][e] = v;
                m_edgeVertices[1][e] = v + 1;
                m_edgeFaces[0][e] = i > 0 ? 2 * cell(i - 1, j) : 2 * cell(0, j) + 1;
                m_edgeFaces[1][e] = (i > 0 && i < W - 1) ? 2 * cell(i, j) + 1 : -1;
            }
            if (i < W - 1) {
                const int32_t e = iEdge(i, j);
                m_edgeVertices[0][e] = v;
                m_edgeVertices[1][e] = v + X;
                m_edgeFaces[0][e] = j > 0 ? 2 * cell(i, j - 1) + 1 : 2 * cell(i, 0);
                m_edgeFaces[1][e] = (j > 0 && j < X - 1) ? 2 * cell(i, j) : -1;
            }
            if (i < W - 1 && j < X - 1) {
                const int32_t e = diagonal(i, j);
                const int32_t k = cell(i, j);
                m_edgeVertices[0][e] = v;
                m_edgeVertices[1][e] = v + X + 1;
                m_edgeFaces[0][e] = 2 * k;
                m_edgeFaces[1][e] = 2 * k + 1;
                m_faceEdges[0][2 * k] = iEdge(i, j);
                m_faceEdges[1][2 * k] = e;
                m_faceEdges[2][2 * k] = jEdge(i + 1, j);
                m_faceEdges[0][2 * k + 1] = jEdge(i, j);
                m_faceEdges[1][2 * k + 1] = e;
                m_faceEdges[2][2 * k + 1] = iEdge(i, j + 1);
            }
        }
    }
    double shortest = std::numeric_limits<double>::max();
    for (int32_t e = 0; e < m_edgeCount; ++e) {
        m_edgeLengths[e] = EdgeLength(m_edgeVertices[0][e], m_edgeVertices[1][e]);
        shortest = std::min(shortest, m_edgeLengths[e]);
    }
    m_epsilon = m_factor * shortest;
    m_tolerance = 2.1 * m_factor * shortest;
    m_shadowReach = 4.0 * shortest;
    for (int32_t e = 0; e < m_edgeCount; ++e) {
        for (int slot = 0; slot < 2; ++slot) {
            const int32_t face = m_edgeFaces[slot][e];
            if (face < 0)
                continue;
            int32_t corner = -1, z0 = -1, z1 = -1;
            FaceCorner(face, e, corner, z0, z1);
            const double *c = Position(corner);
            m_faceSides[2 * size_t(e) + size_t(slot)] =
                static_cast<int8_t>(EdgeSide({c[0], c[1]}, e));
        }
    }
    m_sampled = true;
    return true;
}

std::vector<int32_t> GeodesicPathSolver::IncidentEdges(int32_t vertex) const {
    std::vector<int32_t> incident;
    if (vertex < 0 || vertex >= m_vertexCount)
        return incident;
    const int32_t W = m_columns, X = m_rows;
    const int32_t i = vertex / X, j = vertex % X;
    auto jEdge = [&](int32_t a, int32_t b) { return (X - 1) * a + b; };
    auto iEdge = [&](int32_t a, int32_t b) { return m_firstIEdge + X * a + b; };
    auto diagonal = [&](int32_t a, int32_t b) { return m_firstDiagonal + (X - 1) * a + b; };
    if (i < W - 1)
        incident.push_back(iEdge(i, j));
    if (j > 0)
        incident.push_back(jEdge(i, j - 1));
    if (i > 0 && j > 0)
        incident.push_back(diagonal(i - 1, j - 1));
    if (i > 0)
        incident.push_back(iEdge(i - 1, j));
    if (j < X - 1)
        incident.push_back(jEdge(i, j));
    if (i < W - 1 && j < X - 1)
        incident.push_back(diagonal(i, j));
    return incident;
}

double GeodesicPathSolver::EdgeLength(int32_t p, int32_t q) const {
    if (p == q)
        return 0.0;
    const double *a = Position(p), *b = Position(q);
    return kmt::Distance({a[0], a[1], a[2]}, {b[0], b[1], b[2]});
}

GeodesicWindow GeodesicPathSolver::SetWindow(int32_t edge, double b0, double b1, double p,
                                             double q, double sigma, int tau,
                                             bool inOrder) const {
    GeodesicWindow w;
    w.edge = edge;
    w.b0 = b0;
    w.b1 = b1;
    w.d0 = inOrder ? p : q;
    w.d1 = inOrder ? q : p;
    w.sigma = sigma;
    w.tau = static_cast<int16_t>(tau);
    return w;
}

double GeodesicPathSolver::ClampedEnd(const GeodesicWindow &w, int end) const {
    return end == 0 ? std::max(w.b0, 0.0) : std::min(w.b1, m_edgeLengths[size_t(w.edge)]);
}

bool GeodesicPathSolver::CoversEnd(const GeodesicWindow &w, int end) const {
    return end == 0 ? w.b0 < 0.0 : w.b1 > m_edgeLengths[size_t(w.edge)];
}

Point GeodesicPathSolver::PseudoSource(double c0, double c1, double d0, double d1, int tau) const {
    double sx = (c0 * c0 - c1 * c1 - d0 * d0 + d1 * d1) / (2.0 * (c0 - c1));
    double sy = tau * std::sqrt(std::max(0.0, (sx + d1 - c1) * (c1 + d1 - sx)));
    if (std::fabs(sx) < m_tolerance)
        sx = 0.0;
    if (std::fabs(sy) < m_tolerance)
        sy = 0.0;
    return {sx, sy};
}

Point GeodesicPathSolver::PseudoSource(const GeodesicWindow &w) const {
    return PseudoSource(ClampedEnd(w, 0), ClampedEnd(w, 1), w.d0, w.d1, w.tau);
}

int GeodesicPathSolver::Orientation(const Point &p, const Point &a, const Point &b) const {
    const double cross = (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
    if (std::fabs(cross) < m_tolerance)
        return 0;
    return cross > 0 ? 1 : -1;
}

int GeodesicPathSolver::EdgeSide(const Point &p, int32_t edge) const {
    const double *a = Position(m_edgeVertices[0][size_t(edge)]);
    const double *b = Position(m_edgeVertices[1][size_t(edge)]);
    return Orientation(p, {a[0], a[1]}, {b[0], b[1]});
}

Point GeodesicPathSolver::IntersectLines(const Point &p1, const Point &p2, const Point &p3,
                                         const Point &p4) {
    const double a = p1.x * p2.y - p1.y * p2.x;
    const double b = p3.x * p4.y - p3.y * p4.x;
    const double dn = (p1.x - p2.x) * (p3.y - p4.y) - (p1.y - p2.y) * (p3.x - p4.x);
    return {(a * (p3.x - p4.x) - (p1.x - p2.x) * b) / dn,
            (a * (p3.y - p4.y) - (p1.y - p2.y) * b) / dn};
}

int GeodesicPathSolver::EqualDistancePoints(const Point &s1, const Point &s2, double sigma1,
                                            double sigma2, double &r1, double &r2) const {
    return EqualDistanceRoots(s1, s2, sigma1, sigma2, m_tolerance, r1, r2);
}

int GeodesicPathSolver::KeepInside(int count, double &r1, double &r2, double lo, double hi) const {
    return RootsInside(count, r1, r2, lo, hi, m_tolerance);
}

bool GeodesicPathSolver::SameWindow(const GeodesicWindow &w, const GeodesicWindow &h) const {
    return w.edge == h.edge && w.tau == h.tau && std::fabs(w.b0 - h.b0) < m_tolerance &&
           std::fabs(w.b1 - h.b1) < m_tolerance && std::fabs(w.d0 - h.d0) < m_tolerance &&
           std::fabs(w.d1 - h.d1) < m_tolerance && std::fabs(w.sigma - h.sigma) < m_tolerance;
}

double GeodesicPathSolver::DistanceAt(const Point &source, double sigma, double x) const {
    return Distance({x, 0.0}, source) + sigma;
}

GeodesicPathSolver::Slot GeodesicPathSolver::Pack(const GeodesicWindow &w, int32_t next,
                                                  bool queued, int32_t sigmaIndex) {
    return {float(w.b0),
            float(w.b1),
            sigmaIndex >= 0 ? sigmaIndex : SigmaIndex(w.sigma),
            Slot::Link(next, w.tau, queued)};
}

int32_t GeodesicPathSolver::SigmaIndex(double sigma) {
    // Windows carried on keep their parent's sigma bit for bit, so equal
    // values are found by their bits.
    auto bucketOf = [&](double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return fibonaccihash::Slot(bits, fibonaccihash::BitsOf(m_sigmaTable.size()));
    };
    // Windows stored one after another mostly come from one parent.
    if (m_lastSigmaIndex >= 0 && std::memcmp(&sigma, &m_lastSigma, sizeof sigma) == 0)
        return m_lastSigmaIndex;
    if (m_carriedSigmaIndex >= 0 && std::memcmp(&sigma, &m_carriedSigma, sizeof sigma) == 0)
        return m_carriedSigmaIndex;
    if (!m_sigmaTable.empty()) {
        for (size_t k = bucketOf(sigma);; k = (k + 1) & (m_sigmaTable.size() - 1)) {
            const int32_t index = m_sigmaTable[k];
            if (index < 0)
                break;
            if (m_sigmas[size_t(index)] == sigma) {
                m_lastSigma = sigma;
                m_lastSigmaIndex = index;
                return index;
            }
        }
    }
    try {
        // Kept at most half full, so that probes stay short.
        if (2 * (m_sigmas.size() + 1) > m_sigmaTable.size()) {
            m_sigmaTable.assign(std::max<size_t>(1024, 2 * m_sigmaTable.size()), -1);
            for (size_t index = 0; index < m_sigmas.size(); ++index) {
                size_t k = bucketOf(m_sigmas[index]);
                while (m_sigmaTable[k] >= 0)
                    k = (k + 1) & (m_sigmaTable.size() - 1);
                m_sigmaTable[k] = int32_t(index);
            }
        }
        m_sigmas.push_back(sigma);
    } catch (const std::bad_alloc &) {
        m_outOfRoom = true;
        return -1;
    }
    size_t k = bucketOf(sigma);
    while (m_sigmaTable[k] >= 0)
        k = (k + 1) & (m_sigmaTable.size() - 1);
    m_sigmaTable[k] = int32_t(m_sigmas.size() - 1);
    m_lastSigma = sigma;
    m_lastSigmaIndex = m_sigmaTable[k];
    return m_sigmaTable[k];
}

GeodesicWindow GeodesicPathSolver::UnpackSpan(int32_t edge, int32_t slot) const {
    const Slot &stored = (*m_pool)[size_t(slot)];
    GeodesicWindow w;
    w.edge = edge;
    w.tau = static_cast<int16_t>(stored.Tau());
    w.b0 = stored.b0;
    w.b1 = stored.b1;
    // No index: the table could not grow, and the solve is refused.
    w.sigma = stored.sigma >= 0 ? m_sigmas[size_t(stored.sigma)] : 0.0;
    return w;
}

// Inlined where it is called: the propagation unpacks every window it takes
// from the queue.
[[gnu::always_inline]] inline GeodesicWindow GeodesicPathSolver::Unpack(int32_t edge,
                                                                       int32_t slot) const {
    GeodesicWindow w = UnpackSpan(edge, slot);
    const Point s = StoredSource(slot);
    w.d0 = Distance({ClampedEnd(w, 0), 0.0}, s);
    w.d1 = Distance({ClampedEnd(w, 1), 0.0}, s);
    return w;
}

void GeodesicPathSolver::Append(const GeodesicWindow &w) {
    Store(w, PseudoSource(w), true, -1);
}

// Inlined into the insertion, which stores a window for most it meets: the
// call's register saves and the window read back through memory cost more
// than the copies of the body.
[[gnu::always_inline]] inline int32_t GeodesicPathSolver::Store(const GeodesicWindow &w,
                                                                const Point &source, bool queued,
                                                                int32_t after,
                                                                int32_t sigmaIndex) {
    if (!m_pool || !m_sources) {
        m_outOfRoom = true;
        return -1;
    }
    int32_t slot;
    const Slot stored = Pack(w, -1, queued, sigmaIndex);
    if (stored.sigma < 0)
        return -1;
    int32_t &freed = m_freeSlots;
    int32_t &fresh = m_blockNext[size_t(w.edge)];
    if (freed >= 0) {
        slot = freed;
        freed = (*m_pool)[size_t(slot)].Next();
    } else {
        if (fresh < 0) {
            const size_t base = m_pool->size();
            if (base + size_t(m_blockSlots) > kMaxSlots) {
                m_outOfRoom = true;
                return -1;
            }
            if (!m_pool->append(size_t(m_blockSlots), stored) ||
                !m_sources->append(size_t(m_blockSlots), {source.x, source.y})) {
                m_outOfRoom = true;
                return -1;
            }
            fresh = static_cast<int32_t>(base);
        }
        slot = fresh++;
        if ((fresh & (m_blockSlots - 1)) == 0)
            fresh = -1;
    }
    (*m_pool)[size_t(slot)] = stored;
    (*m_sources)[size_t(slot)] = {source.x, source.y};
    if (after < 0) {
        (*m_pool)[size_t(slot)].SetNext(m_head[size_t(w.edge)]);
        m_head[size_t(w.edge)] = slot;
    } else {
        (*m_pool)[size_t(slot)].SetNext((*m_pool)[size_t(after)].Next());
        (*m_pool)[size_t(after)].SetNext(slot);
    }
    ++m_windowsCreated;
    if (!queued)
        return slot;
    RecordVertexDistances(w);
    Enqueue({w.edge, slot, MinimalDistance(w, source)});
    return slot;
}

// The steps of std::push_heap and std::pop_heap with the comparison "later"
// (a larger key), so that entries of equal keys leave in the same order as
// from std's heap of whole entries. Inlined into Store, its one caller.
[[gnu::always_inline]] inline void GeodesicPathSolver::Enqueue(const GeodesicQueueEntry &entry) {
    if ((m_queueSize == m_queueKeys.size() || m_queueSize == m_queueWindows.size()) &&
        !GrowQueue())
        return;
    double *const keys = m_queueKeys.data();
    QueuedWindow *const windows = m_queueWindows.data();
    ptrdiff_t hole = ptrdiff_t(m_queueSize++);
    while (hole > 0) {
        const ptrdiff_t parent = (hole - 1) >> 1;
        if (!(keys[parent] > entry.key))
            break;
        keys[hole] = keys[parent];
        windows[hole] = windows[parent];
        hole = parent;
    }
    keys[hole] = entry.key;
    windows[hole] = {entry.edge, entry.window};
}

// Apart from Enqueue, which then saves fewer registers on every call.
[[gnu::noinline, gnu::cold]] bool GeodesicPathSolver::GrowQueue() {
    try {
        const size_t room = std::max<size_t>(256, 2 * m_queueSize);
        m_queueKeys.resize(room);
        m_queueWindows.resize(room);
        return true;
    } catch (const std::bad_alloc &) {
        m_outOfRoom = true;
        return false;
    }
}

// The larger child is chosen without a branch: which child is the smaller
// follows no pattern, and the branch's misses were most of the time spent on
// the queue. Inlined into the propagation's loop, its one caller, which
// saves a call's register saves on every window carried.
[[gnu::always_inline]] inline GeodesicQueueEntry GeodesicPathSolver::PopEarliest() {
    // Entries from which the keys and windows of a queue outgrow the
    // nearest caches (128 KiB together).
    constexpr ptrdiff_t kPrefetchedQueue = 8192;
    double *const keys = m_queueKeys.data();
    QueuedWindow *const windows = m_queueWindows.data();
    const ptrdiff_t len = ptrdiff_t(m_queueSize) - 1;
    const GeodesicQueueEntry earliest{windows[0].edge, windows[0].window, keys[0]};
    if (len > 0) {
        const double key = keys[len];
        const QueuedWindow window = windows[len];
        // Down from the top to a leaf along the smaller children...
        ptrdiff_t hole = 0, child = 0;
        // The keys two and three levels further down, asked for now: each
        // step waits on the comparison before it, and the lower levels of a
        // large front are far from the core. A small queue stays in the
        // nearest caches, where asking costs more than it saves.
        if (len >= kPrefetchedQueue) {
            while (8 * child + 7 < len) {
                __builtin_prefetch(keys + 8 * child + 7);
                __builtin_prefetch(windows + 8 * child + 7);
                child = 2 * (child + 1);
                child -= ptrdiff_t(keys[child] > keys[child - 1]);
                keys[hole] = keys[child];
                windows[hole] = windows[child];
                hole = child;
            }
        }
        // The hole is where the walk stands (one index for both: fewer
        // instructions per level).
        const ptrdiff_t inner = (len - 1) / 2;
        hole = child;
        while (hole < inner) {
            const ptrdiff_t right = 2 * (hole + 1);
            const ptrdiff_t smaller = right - ptrdiff_t(keys[right] > keys[right - 1]);
            keys[hole] = keys[smaller];
            windows[hole] = windows[smaller];
            hole = smaller;
        }
        // Opaque to the compiler: otherwise it carries pointers to the hole
        // in both arrays through the walk, three instructions more a level.
        asm("" : "+r"(hole));
        child = hole;
        if ((len & 1) == 0 && child == (len - 2) / 2) {
            child = 2 * (child + 1);
            keys[hole] = keys[child - 1];
            windows[hole] = windows[child - 1];
            hole = child - 1;
        }
        // ...then the last entry back up to its place.
        while (hole > 0) {
            const ptrdiff_t parent = (hole - 1) >> 1;
            if (!(keys[parent] > key))
                break;
            keys[hole] = keys[parent];
            windows[hole] = windows[parent];
            hole = parent;
        }
        keys[hole] = key;
        windows[hole] = window;
    }
    --m_queueSize;
    return earliest;
}

void GeodesicPathSolver::RecordVertexDistances(const GeodesicWindow &w) {
    if (m_vertexDistance.empty())
        return;
    if (CoversEnd(w, 0)) {
        double &known = m_vertexDistance[size_t(m_edgeVertices[0][size_t(w.edge)])];
        known = std::min(known, w.d0 + w.sigma);
    }
    if (CoversEnd(w, 1)) {
        double &known = m_vertexDistance[size_t(m_edgeVertices[1][size_t(w.edge)])];
        known = std::min(known, w.d1 + w.sigma);
    }
}

bool GeodesicPathSolver::Dominated(const GeodesicWindow &w) const {
    if (m_vertexDistance.empty())
        return false;
    const double L = m_edgeLengths[size_t(w.edge)];
    const double lo = std::max(w.b0, 0.0), hi = std::min(w.b1, L);
    // Over the window, (distance through it) - (distance from the first
    // vertex along the edge) falls towards the window's end and (distance
    // through it) - (distance from the second vertex) rises with it: each
    // comparison at one end of the window holds for all of it. Ties keep
    // the window (the tolerance on the safe side).
    const double first = m_vertexDistance[size_t(m_edgeVertices[0][size_t(w.edge)])];
    if (first + hi < w.sigma + w.d1 - m_tolerance)
        return true;
    const double second = m_vertexDistance[size_t(m_edgeVertices[1][size_t(w.edge)])];
    return second + (L - lo) < w.sigma + w.d0 - m_tolerance;
}

double GeodesicPathSolver::MinimalDistance(const GeodesicWindow &w, const Point &s) const {
    const double lo = ClampedEnd(w, 0), hi = ClampedEnd(w, 1);
    if (s.x <= lo)
        return w.d0 + w.sigma;
    if (s.x >= hi)
        return w.d1 + w.sigma;
    return std::min({std::fabs(s.y), w.d0, w.d1}) + w.sigma;
}

void GeodesicPathSolver::Recycle(int32_t edge, int32_t previous, int32_t slot) {
    const int32_t next = (*m_pool)[size_t(slot)].Next();
    if (previous < 0)
        m_head[size_t(edge)] = next;
    else
        (*m_pool)[size_t(previous)].SetNext(next);
    (*m_pool)[size_t(slot)].SetNext(m_freeSlots);
    m_freeSlots = slot;
}

void GeodesicPathSolver::Unlink(int32_t edge, int32_t slot) {
    int32_t previous = -1;
    for (int32_t at = m_head[size_t(edge)]; at >= 0; at = (*m_pool)[size_t(at)].Next()) {
        if (at == slot) {
            Recycle(edge, previous, slot);
            return;
        }
        previous = at;
    }
}

std::vector<GeodesicWindow> GeodesicPathSolver::Windows(int32_t edge) const {
    std::vector<GeodesicWindow> list;
    for (int32_t slot = m_head[size_t(edge)]; slot >= 0; slot = (*m_pool)[size_t(slot)].Next())
        list.push_back(Unpack(edge, slot));
    return list;
}

void GeodesicPathSolver::AddWindow(const GeodesicWindow &w) {
    AddWindow(w, PseudoSource(w));
}

void GeodesicPathSolver::AddWindow(const GeodesicWindow &w, const Point &source) {
    // The run a window keeps beyond each window it overlaps is inserted
    // again in turn, a loop instead of recursion: at most one run is
    // waiting at a time.
    if (!Keeps(w))
        return;
    GeodesicWindow run = w;
    Point runSource = source;
    int32_t after = -1;
    while (Insert(run, runSource, after)) {
    }
}

bool GeodesicPathSolver::Keeps(const GeodesicWindow &w) const {
    const double L = m_edgeLengths[size_t(w.edge)];
    const double lo = std::max(w.b0, 0.0), hi = std::min(w.b1, L);
    if (hi - lo >= m_tolerance)
        return !Dominated(w);
    // Paths that turn round a saddle vertex own a wedge behind it whose
    // angle is the vertex's excess over a full turn (its shadow, often
    // 1e-5 rad): within a few edges of the vertex it is narrower than the
    // tolerance. Dropped there, it is lost for good, since no window of the
    // vertex is left to widen with it; the gap downstream is then covered
    // by windows of vertices beside it, millimetres too long hundreds of
    // metres on. So near its pseudo-source a window turning round a vertex
    // (sigma above 0) is kept down to the narrowest strip of a shadow;
    // further on a shadow has outgrown the tolerance. Anything else this
    // short, or inverted by rounding, holds nothing to keep.
    return w.sigma > 0.0 && hi - lo > kShadowFraction * m_tolerance &&
           std::min(w.d0, w.d1) < m_shadowReach && !Dominated(w);
}

// Inlined into AddWindow's loop: the run it hands back and the slot after
// which its scan goes on then stay in registers, and a window cut into
// several runs pays for one call rather than one per run.
[[gnu::always_inline]] inline bool GeodesicPathSolver::Insert(GeodesicWindow &w, Point &sw,
                                                              int32_t &after) {
    const double L = m_edgeLengths[size_t(w.edge)];
    const double lo = std::max(w.b0, 0.0), hi = std::min(w.b1, L);
    int32_t overlap = -1;
    // The slot before the one scanned, and the last active window starting
    // before w: w's place when it meets none.
    int32_t previous = after, place = after;
    const int32_t first = after < 0 ? m_head[size_t(w.edge)] : (*m_pool)[size_t(after)].Next();
    // The bounds of the scan's tests, worked out once: the loop's stores
    // into the store would otherwise make them reloaded and recomputed.
    const double beyondEnd = w.b1 + 2.0 * m_tolerance;
    const double pastEnd = w.b1 + m_tolerance, beforeStart = w.b0 - m_tolerance;
    Slot *const pool = m_pool->begin();
    for (int32_t slot = first; slot >= 0;) {
        // Active windows ending more than the tolerance before w starts,
        // walked in a loop of their own: most of a scan passes these, and
        // each would take the branch below of an apart window starting
        // before w (w starts at or past its end, and its end is below w's).
        while (pool[size_t(slot)].b0 < pool[size_t(slot)].b1 &&
               pool[size_t(slot)].b1 <= beforeStart) {
            place = previous = slot;
            const uint32_t next = pool[size_t(slot)].link & Slot::kNoNext;
            if (next == Slot::kNoNext)
                break;
            slot = int32_t(next);
        }
        if (slot == previous)
            break;
        const Slot &stored = pool[size_t(slot)];
        const int32_t next = stored.Next();
        if (stored.b1 <= stored.b0) {
            // Cut away and no longer queued: nothing refers to it any more.
            if (!stored.Queued())
                Recycle(w.edge, previous, slot);
            else
                previous = slot;
            slot = next;
            continue;
        }
        // Starting past w's end, as does every window after it. The margin
        // covers the order's slack: a window cut back in its own slot may
        // start up to the tolerance past the one after it.
        if (stored.b0 >= beyondEnd)
            break;
        // Apart by more than the tolerance: neither the same window nor an
        // overlapping one (the common case, settled on two numbers).
        if (stored.b0 >= pastEnd || stored.b1 <= beforeStart) {
            if (stored.b0 <= w.b0)
                place = slot;
            previous = slot;
            slot = next;
            continue;
        }
        // The same window has the same side and ends: only then are its
        // distances worked out to compare them too.
        const double hb0 = stored.b0, hb1 = stored.b1;
        if (stored.Tau() == w.tau && std::fabs(w.b0 - hb0) < m_tolerance &&
            std::fabs(w.b1 - hb1) < m_tolerance && SameWindow(w, Unpack(w.edge, slot)))
            return false;
        const double hlo = std::max(hb0, 0.0), hhi = std::min(hb1, L);
        // A window narrower than the tolerance (a vertex's shadow, see
        // Keeps) lies within the tolerance of both ends of what it meets:
        // it meets whatever it shares more than rounding with, lest a
        // longer one be kept over a nearer window's end and cover the
        // vertex there with the wrong distance.
        const bool meets =
            hi - lo < m_tolerance
                ? std::min(hi, hhi) - std::max(lo, hlo) > kShadowFraction * m_tolerance
                : hlo <= hi && lo <= hhi && std::fabs(hlo - hi) >= m_tolerance &&
                      std::fabs(lo - hhi) >= m_tolerance;
        if (meets) {
            overlap = slot;
            break;
        }
        if (stored.b0 <= w.b0)
            place = slot;
        previous = slot;
        slot = next;
    }
    // In place: a copy in and out of each window snapped costs more than
    // the test.
    auto snap = [&](GeodesicWindow &window) {
        if (std::fabs(window.b0) < m_tolerance)
            window.b0 = -m_epsilon;
        if (std::fabs(window.b1 - L) < m_tolerance)
            window.b1 = L + m_epsilon;
    };
    if (overlap < 0) {
        snap(w);
        Store(w, sw, true, place);
        return false;
    }
    // Its distances are not needed: the parts it keeps get theirs from its
    // pseudo-source.
    const GeodesicWindow h = UnpackSpan(w.edge, overlap);
    const double hlo = std::max(h.b0, 0.0), hhi = std::min(h.b1, L);
    const double J = std::max(lo, hlo), K = std::min(hi, hhi);
    const double U0 = std::min(lo, hlo), U1 = std::max(hi, hhi);
    const Point sh = StoredSource(overlap);
    double r1 = 0.0, r2 = 0.0;
    const int roots =
        RootsInside(EqualDistanceRoots(sw, sh, w.sigma, h.sigma, m_tolerance, r1, r2), r1, r2,
                    J, K, m_tolerance);

    // Two windows of one pseudo-source and sigma give the same distances on
    // their common part: the old window keeps it, so that a window arriving
    // again over another face does not cut up and send on what is already
    // there.
    const bool sameField = std::fabs(sw.x - sh.x) < m_tolerance &&
                           std::fabs(sw.y - sh.y) < m_tolerance &&
                           std::fabs(w.sigma - h.sigma) < m_tolerance;
    // At most five segments: before the common part, up to three inside it,
    // after it. Each joins the run of its owner before it or starts a run
    // of its own as soon as it is made. They follow one another without
    // gaps, each starting where the one before ends, and so do the runs,
    // whose owners alternate: run k runs from bounds[k] to bounds[k + 1],
    // and h owns it when firstByH differs from whether k is odd.
    double cuts[4];
    int cutCount = 0;
    cuts[cutCount++] = J;
    if (roots >= 1)
        cuts[cutCount++] = r1;
    if (roots == 2)
        cuts[cutCount++] = r2;
    cuts[cutCount++] = K;
    // A window that turns round a saddle vertex the other does not (its
    // sigma the larger) may own a strip beside the common part narrower
    // than the tolerance: the vertex's shadow, a wedge whose angle is the
    // vertex's excess over a full turn. Dropped, it leaves a gap that no
    // window covers and that widens downstream, so that the paths through
    // the vertex are lost far away. It is kept, widened by the tolerance
    // into the common part. There the two distances meet and run alike
    // along the edge (the line from the source through the vertex crosses
    // it), so that they differ by far less than the tolerance over the
    // strip given away. Alike means to within what the rounding of the
    // windows' ends (single precision) allows, seen from the vertex about
    // an edge away: some 1e-7. Where a path merely grazes a vertex,
    // millimetres off the line, the slopes differ by some 1e-5 and the
    // vertex casts no shadow there; a strip given to it opened a gap
    // between the windows on either side that grew downstream.
    auto slope = [](const Point &source, double at) {
        return (at - source.x) / Distance({at, 0.0}, source);
    };
    auto roundsVertex = [&](bool byH, double at) {
        return (byH ? h.sigma > w.sigma + m_tolerance : w.sigma > h.sigma + m_tolerance) &&
               std::fabs(DistanceAt(sh, h.sigma, at) - DistanceAt(sw, w.sigma, at)) < m_tolerance &&
               std::fabs(slope(sh, at) - slope(sw, at)) < 1e-6;
    };
    const double kShadow = kShadowFraction * m_tolerance;
    int frontOwner = -1, backOwner = -1;
    if (J - U0 > kShadow && J - U0 < m_tolerance && roundsVertex(hlo < lo, J) &&
        cuts[1] - J >= 2.0 * m_tolerance) {
        frontOwner = hlo < lo ? 1 : 0;
        cuts[0] = J + m_tolerance;
    }
    if (U1 - K > kShadow && U1 - K < m_tolerance && roundsVertex(hhi > hi, K) &&
        cuts[cutCount - 1] - m_tolerance - cuts[cutCount - 2] >= m_tolerance) {
        backOwner = hhi > hi ? 1 : 0;
        cuts[cutCount - 1] = K - m_tolerance;
    }
    // Whether h owns the segment from a to b, by the distances at its middle
    // inside the common part, else by whose interval holds that middle.
    auto ownedByH = [&](double a, double b) {
        const double m = (a + b) / 2;
        if (J < m && m < K)
            return sameField || DistanceAt(sh, h.sigma, m) < DistanceAt(sw, w.sigma, m);
        return hlo < m && m < hhi;
    };
    double bounds[6];
    int runCount = 0;
    bool firstByH = false, lastByH = false;
    // The runs h owns, and the last of them.
    int hRuns = 0, hRun = -1;
    auto addSegment = [&](double start, double end, bool byH) {
        if (runCount == 0) {
            bounds[0] = start;
            firstByH = byH;
        } else if (lastByH == byH) {
            bounds[runCount] = end;
            return;
        }
        if (byH) {
            ++hRuns;
            hRun = runCount;
        }
        lastByH = byH;
        bounds[++runCount] = end;
    };
    if (frontOwner >= 0)
        addSegment(U0, cuts[0], frontOwner == 1);
    else if (std::fabs(U0 - J) >= m_tolerance)
        addSegment(U0, J, ownedByH(U0, J));
    for (int i = 0; i + 1 < cutCount; ++i)
        addSegment(cuts[i], cuts[i + 1], ownedByH(cuts[i], cuts[i + 1]));
    if (backOwner >= 0)
        addSegment(cuts[cutCount - 1], U1, backOwner == 1);
    else if (std::fabs(K - U1) >= m_tolerance)
        addSegment(K, U1, ownedByH(K, U1));
    // Run k of a window (its side and sigma), with its distances.
    auto cutTo = [&](GeodesicWindow &cut, const Point &source, int k) {
        cut.b0 = bounds[k];
        cut.b1 = bounds[k + 1];
        cut.d0 = Distance({bounds[k], 0.0}, source);
        cut.d1 = Distance({bounds[k + 1], 0.0}, source);
        snap(cut);
    };
    // Unless h keeps all of itself, it is cut back in its own slot to its
    // first run, so that its queue entry (while queued) still holds;
    // further runs are stored beside it, queued only while h is. A window
    // already carried on is not carried again for the part it keeps: what
    // it cast from there stands, and what it cast from the part it lost
    // meets w's casts.
    const bool hKept = hRuns == 1 && std::fabs(bounds[hRun] - hlo) < m_tolerance &&
                       std::fabs(bounds[hRun + 1] - hhi) < m_tolerance;
    const bool pending = (*m_pool)[size_t(overlap)].Queued();
    const int32_t hSigma = (*m_pool)[size_t(overlap)].sigma;
    if (!hKept)
        (*m_pool)[size_t(overlap)].b1 = kRemoved;
    // The runs go into the list in order, each after the one before (the
    // first after h's predecessor). The windows before h overlap none of w,
    // and those after h start where h ends: only w's last run, which may
    // reach beyond h, meets any of them, and its scan goes on after the
    // runs (h stays linked until it is in).
    int32_t cursor = previous;
    bool firstOfH = true;
    for (int i = 0; i < runCount; ++i) {
        if (firstByH != ((i & 1) != 0)) {
            if (firstOfH) {
                // Its slot keeps no distances: only the run's ends.
                if (!hKept) {
                    GeodesicWindow cut = h;
                    cut.b0 = bounds[i];
                    cut.b1 = bounds[i + 1];
                    snap(cut);
                    (*m_pool)[size_t(overlap)] =
                        Pack(cut, (*m_pool)[size_t(overlap)].Next(), pending, hSigma);
                }
                cursor = overlap;
                firstOfH = false;
            } else {
                GeodesicWindow cut = h;
                cutTo(cut, sh, i);
                cursor = Store(cut, sh, pending, cursor, hSigma);
                if (cursor < 0)
                    return false;
            }
            continue;
        }
        // w's ends and distances are not read again but for its runs, each
        // made in it in turn: the last is handed back in it as it is.
        cutTo(w, sw, i);
        if (!Keeps(w))
            continue;
        if (i == runCount - 1) {
            after = cursor;
            return true;
        }
        cursor = Store(w, sw, true, cursor);
        if (cursor < 0)
            return false;
    }
    return false;
}

int64_t GeodesicPathSolver::ActiveWindowCount() const {
    int64_t count = 0;
    for (int32_t edge = 0; edge < m_edgeCount; ++edge)
        for (int32_t slot = m_head[size_t(edge)]; slot >= 0; slot = (*m_pool)[size_t(slot)].Next()) {
            const Slot &w = (*m_pool)[size_t(slot)];
            count += w.b1 > w.b0 ? 1 : 0;
        }
    return count;
}

void GeodesicPathSolver::FaceCorner(int32_t face, int32_t edge, int32_t &vertex, int32_t &z0,
                                    int32_t &z1) const {
    const int32_t first = m_edgeVertices[0][size_t(edge)];
    const int32_t second = m_edgeVertices[1][size_t(edge)];
    vertex = -1;
    z0 = z1 = -1;
    for (int slot = 0; slot < 3; ++slot) {
        const int32_t other = m_faceEdges[slot][size_t(face)];
        if (other == edge)
            continue;
        const int32_t a = m_edgeVertices[0][size_t(other)], b = m_edgeVertices[1][size_t(other)];
        if (a == first || b == first) {
            z0 = other;
            vertex = a == first ? b : a;
        } else {
            z1 = other;
            vertex = a == second ? b : a;
        }
    }
}

void GeodesicPathSolver::FaceEdgesThrough(int32_t face, int32_t edge, int32_t &z0,
                                          int32_t &z1) const {
    // The edge's slot in the face: a diagonal is always the middle one; a
    // j-edge is the last of an even face (its right side) and the first of
    // an odd one, an i-edge the other way round. Of the two others, the
    // lower slot holds the edge's first vertex.
    int slot = 1;
    if (edge < m_firstDiagonal)
        slot = ((edge < m_firstIEdge) == ((face & 1) == 0)) ? 2 : 0;
    z0 = m_faceEdges[slot == 0 ? 1 : 0][size_t(face)];
    z1 = m_faceEdges[slot == 2 ? 1 : 2][size_t(face)];
}

void GeodesicPathSolver::Propagate(int i, int j) {
    if (!m_pool)
        return;
    m_source = VertexIndex(i, j);
    m_vertexDistance.assign(size_t(m_vertexCount), std::numeric_limits<double>::infinity());
    m_vertexDistance[size_t(m_source)] = 0.0;
    for (int32_t e : IncidentEdges(m_source)) {
        const double L = m_edgeLengths[size_t(e)];
        const bool first = m_edgeVertices[0][size_t(e)] == m_source;
        Append(SetWindow(e, -m_epsilon, L + m_epsilon, 0.0, L, 0.0, 0, first));
    }
    while (m_queueSize > 0 && !m_outOfRoom) {
        const GeodesicQueueEntry entry = PopEarliest();
        // The window now on top is most often the next one taken: its slot
        // is asked for while this one is carried on.
        if (m_queueSize > 0) {
            __builtin_prefetch(&(*m_pool)[size_t(m_queueWindows[0].window)]);
            __builtin_prefetch(&(*m_sources)[size_t(m_queueWindows[0].window)]);
        }
        // A copy: carrying it adds windows to other edges' lists.
        Slot &stored = (*m_pool)[size_t(entry.window)];
        stored.SetQueued(false);
        // Cut away while queued: nothing refers to it any more, and its
        // slot is freed now rather than when a scan of its edge passes it,
        // which may never come.
        if (stored.b1 <= stored.b0) {
            Unlink(entry.edge, entry.window);
            continue;
        }
        const GeodesicWindow w = Unpack(entry.edge, entry.window);
        // Vertices reached since it was queued may have made it useless.
        if (Dominated(w))
            continue;
        const Point s = StoredSource(entry.window);
        m_carriedSigma = w.sigma;
        m_carriedSigmaIndex = (*m_pool)[size_t(entry.window)].sigma;
        // A window from a pseudo-source on one side of its edge enters only
        // the face on the other.
        const int8_t *const sides = &m_faceSides[2 * size_t(entry.edge)];
        for (int slot = 0; slot < 2; ++slot) {
            const int side = sides[slot];
            if (side == 0 || (w.tau != 0 && w.tau * side > 0))
                continue;
            const int32_t face = m_edgeFaces[slot][size_t(entry.edge)];
            int32_t z0 = -1, z1 = -1;
            FaceEdgesThrough(face, entry.edge, z0, z1);
            CarryIntoFace(w, s, side, z0, z1);
        }
    }
}

void GeodesicPathSolver::PropagateIntoFace(int32_t face, const GeodesicWindow &w) {
    PropagateIntoFace(face, w, PseudoSource(w));
}

void GeodesicPathSolver::PropagateIntoFace(int32_t face, const GeodesicWindow &w, const Point &s) {
    int32_t corner = -1, z0 = -1, z1 = -1;
    FaceCorner(face, w.edge, corner, z0, z1);
    const double *c = Position(corner);
    const int side = EdgeSide({c[0], c[1]}, w.edge);
    if (side == 0 || (w.tau != 0 && w.tau * side > 0))
        return;
    CarryIntoFace(w, s, side, z0, z1);
}

// Inlined into its callers, with the two ProjectWindow calls: a window is
// carried across a face some hundred thousand times on a mesh of 50 x 50
// cells, and the calls' register saves were a tenth of the propagation's
// instructions.
[[gnu::always_inline]] inline void GeodesicPathSolver::CarryIntoFace(const GeodesicWindow &w,
                                                                     const Point &s, int side,
                                                                     int32_t z0, int32_t z1) {
    const int32_t E = w.edge;
    const double L = m_edgeLengths[size_t(E)];
    const Point v = PseudoSource(0.0, L, m_edgeLengths[size_t(z0)], m_edgeLengths[size_t(z1)], side);
    const bool reversed0 = m_edgeVertices[0][size_t(E)] != m_edgeVertices[0][size_t(z0)];
    const bool reversed1 = m_edgeVertices[1][size_t(E)] != m_edgeVertices[0][size_t(z1)];
    if (w.tau != 0) {
        auto crossOfV = [&](double end) {
            const Point q{end, 0.0};
            return (v.y - s.y) * (q.x - s.x) - (v.x - s.x) * (q.y - s.y);
        };
        const Sight sight{crossOfV(ClampedEnd(w, 0)), crossOfV(ClampedEnd(w, 1))};
        ProjectWindow(w, 0, z0, reversed0, s, v, sight);
        ProjectWindow(w, 1, z1, reversed1, s, v, sight);
    } else {
        ProjectFromVertex(w, 0, z0, reversed0, s, v);
        ProjectFromVertex(w, 1, z1, reversed1, s, v);
    }
}

void GeodesicPathSolver::CastOnTarget(int32_t target, bool reversed, const Point &z,
                                      const Point &v, const Cast &c, const Point &source,
                                      double sigma, bool sourceOnTarget) {
    const double lenT = m_edgeLengths[size_t(target)];
    // Positions in T's own terms: from T's first vertex, which is Z unless
    // T is reversed.
    auto position = [&](const Point &p, bool atVertex, bool atZ) {
        if (atVertex)
            return (atZ != reversed) ? -m_epsilon : lenT + m_epsilon;
        return reversed ? Distance(p, v) : Distance(p, z);
    };
    const double posA = position(c.a, c.aAtVertex, true);
    const double posB = position(c.b, c.bAtVertex, false);
    const Point &tFirst = reversed ? v : z;
    const Point &tSecond = reversed ? z : v;
    const int tau = sourceOnTarget ? 0 : Orientation(source, tFirst, tSecond);
    GeodesicWindow w = reversed ? SetWindow(target, posB, posA, c.da, c.db, sigma, tau, false)
                                : SetWindow(target, posA, posB, c.da, c.db, sigma, tau, true);
    // The pseudo-source moved into T's frame, rather than found again from
    // the distances at the window's ends: that difference of squares loses
    // digits, and snapping its result to the edge's vertex or line within
    // the tolerance moved sources near the source by a good part of it.
    Point inT{0.0, 0.0};
    if (sourceOnTarget) {
        inT.x = reversed ? lenT : 0.0;
    } else {
        const double ux = tSecond.x - tFirst.x, uy = tSecond.y - tFirst.y;
        const double rx = source.x - tFirst.x, ry = source.y - tFirst.y;
        const double length = std::sqrt(ux * ux + uy * uy);
        inT = {(rx * ux + ry * uy) / length, tau * std::fabs(ux * ry - uy * rx) / length};
    }
    AddWindow(w, inT);
}

[[gnu::always_inline]] inline void
GeodesicPathSolver::ProjectWindow(const GeodesicWindow &w, int k, int32_t target, bool reversed,
                                  const Point &s, const Point &v, const Sight &sight) {
    const double L = m_edgeLengths[size_t(w.edge)];
    const Point z = k == 0 ? Point{0.0, 0.0} : Point{L, 0.0};
    const Point fv = k == 0 ? Point{L, 0.0} : Point{0.0, 0.0};
    const Point pn{ClampedEnd(w, k), 0.0};
    const Point pf{ClampedEnd(w, 1 - k), 0.0};
    const double dNear = k == 0 ? w.d0 : w.d1;
    // The pseudo-source's side of T gives the new window's tau, except for
    // the vertex of T itself.
    constexpr bool kSideOfTarget = false;
    const double vNear = k == 0 ? sight.atStart : sight.atEnd;
    const double vFar = k == 0 ? sight.atEnd : sight.atStart;
    // Orientation(a, p, q) * Orientation(b, p, q) < 0, without the signs
    // made into numbers: both off the line by the tolerance, on either side.
    // a is V, whose cross product `ca` comes with the sight.
    auto opposite = [&](double ca, const Point &b, const Point &p, const Point &q) {
        const double cb = (b.y - p.y) * (q.x - p.x) - (b.x - p.x) * (q.y - p.y);
        return !(std::fabs(ca) < m_tolerance) && !(std::fabs(cb) < m_tolerance) &&
               (ca > 0) != (cb > 0);
    };
    // V lies behind Z, out of the window's sight, when the line from S
    // through V passes Z outside the window: Z and the far end strictly on
    // one side of it. When that line runs through Z itself, T lies on the
    // line of sight, and Z serves as its pseudo-source with the same
    // distances; when it runs through the far end, V is just in sight.
    auto behindVertex = [&]() {
        if (Orientation(z, s, v) == 0)
            return true;
        if (Orientation(pf, s, v) == 0)
            return false;
        auto rawSide = [&](const Point &p) {
            return (p.y - s.y) * (v.x - s.x) - (p.x - s.x) * (v.y - s.y) > 0 ? 1 : -1;
        };
        return rawSide(pf) == rawSide(z);
    };
    // Only a window covering the far vertex also casts round it.
    auto aroundSigma = [&]() { return w.sigma + Distance(s, fv); };
    if (CoversEnd(w, k)) {
        if (opposite(vFar, z, s, pf)) {
            const Point i = IntersectLines(s, pf, z, v);
            CastOnTarget(target, reversed, z, v, {z, true, i, false, dNear, Distance(i, s)}, s,
                         w.sigma, kSideOfTarget);
            if (CoversEnd(w, 1 - k))
                CastOnTarget(target, reversed, z, v,
                             {i, false, v, true, Distance(i, fv), Distance(v, fv)}, fv,
                             aroundSigma(), kSideOfTarget);
        } else if (behindVertex()) {
            CastOnTarget(target, reversed, z, v,
                         {z, true, v, true, 0.0, m_edgeLengths[size_t(target)]}, z,
                         w.sigma + Distance(s, z), true);
        } else {
            CastOnTarget(target, reversed, z, v, {z, true, v, true, dNear, Distance(v, s)}, s,
                         w.sigma, kSideOfTarget);
        }
        return;
    }
    if (!opposite(vNear, z, s, pn))
        return;
    const Point in = IntersectLines(s, pn, z, v);
    if (opposite(vFar, z, s, pf)) {
        const Point out = IntersectLines(s, pf, z, v);
        CastOnTarget(target, reversed, z, v,
                     {in, false, out, false, Distance(in, s), Distance(out, s)}, s, w.sigma,
                     kSideOfTarget);
        if (CoversEnd(w, 1 - k))
            CastOnTarget(target, reversed, z, v,
                         {out, false, v, true, Distance(out, fv), Distance(v, fv)}, fv,
                         aroundSigma(), kSideOfTarget);
    } else {
        CastOnTarget(target, reversed, z, v,
                     {in, false, v, true, Distance(in, s), Distance(v, s)}, s, w.sigma,
                     kSideOfTarget);
    }
}

void GeodesicPathSolver::ProjectFromVertex(const GeodesicWindow &w, int k, int32_t target,
                                           bool reversed, const Point &s, const Point &v) {
    const double L = m_edgeLengths[size_t(w.edge)];
    const Point z = k == 0 ? Point{0.0, 0.0} : Point{L, 0.0};
    CastOnTarget(target, reversed, z, v, {z, true, v, true, Distance(z, s), Distance(v, s)}, s,
                 w.sigma, false);
}

double GeodesicPathSolver::Solve(double x0, double y0, double x1, double y1,
                                 std::vector<Point> &result) {
    result.clear();
    if (!SampleTerrain(x0, y0, x1, y1))
        return 0.0;
    Propagate(0, 0);
    return TracePath(m_columns - 1, m_rows - 1, result);
}

GeodesicWindow GeodesicPathSolver::WindowAt(int32_t edge, int32_t slot) const {
    return Unpack(edge, slot);
}

int32_t GeodesicPathSolver::FindWindowAt(int32_t edge, double position) const {
    for (int32_t slot = m_head[size_t(edge)]; slot >= 0; slot = (*m_pool)[size_t(slot)].Next()) {
        const GeodesicWindow w = Unpack(edge, slot);
        if (w.b1 <= w.b0)
            continue;
        if ((w.b0 < position && position < w.b1) ||
            std::fabs(ClampedEnd(w, 0) - position) <= m_tolerance ||
            std::fabs(ClampedEnd(w, 1) - position) <= m_tolerance)
            return slot;
    }
    return -1;
}

bool GeodesicPathSolver::TraceStep(const GeodesicWindow &w, bool atVertex, double position,
                                   bool &endsAtVertex, double &newPosition, int32_t &newEdge,
                                   int32_t &newVertex) const {
    const int32_t E = w.edge;
    const double L = m_edgeLengths[size_t(E)];
    const Point s = PseudoSource(w);
    const Point x{position, 0.0};
    if (w.tau == 0) {
        // A window whose pseudo-source is the vertex the trace stands on
        // leads nowhere: another window of the vertex holds its way back.
        if (atVertex && std::fabs(s.x - position) < m_tolerance)
            return false;
        endsAtVertex = true;
        newVertex = m_edgeVertices[s.x < position ? 0 : 1][size_t(E)];
        return true;
    }
    int32_t face = m_edgeFaces[0][size_t(E)];
    int32_t corner = -1, z0 = -1, z1 = -1;
    FaceCorner(face, E, corner, z0, z1);
    const double *c = Position(corner);
    int side = EdgeSide({c[0], c[1]}, E);
    if (w.tau * side < 0) {
        face = m_edgeFaces[1][size_t(E)];
        if (face < 0)
            return false;
        FaceCorner(face, E, corner, z0, z1);
        side = -side;
    }
    const Point v =
        PseudoSource(0.0, L, m_edgeLengths[size_t(z0)], m_edgeLengths[size_t(z1)], side);
    const int a = Orientation(v, x, s);
    if (a == 0) {
        endsAtVertex = true;
        newVertex = corner;
        return true;
    }
    if (atVertex) {
        const Point other = std::fabs(position) < m_tolerance ? Point{L, 0.0} : Point{0.0, 0.0};
        if (Orientation(other, x, s) * a > 0)
            return false;
    }
    const int b = a * Orientation({0.0, 0.0}, x, s);
    const bool throughZ1 = b > 0 || (b == 0 && atVertex);
    const int32_t exitEdge = throughZ1 ? z1 : z0;
    const Point exitVertex = throughZ1 ? Point{L, 0.0} : Point{0.0, 0.0};
    const int32_t exitVertexIndex = m_edgeVertices[throughZ1 ? 1 : 0][size_t(E)];
    const Point crossing = IntersectLines(x, s, exitVertex, v);
    endsAtVertex = false;
    newEdge = exitEdge;
    newPosition = m_edgeVertices[0][size_t(exitEdge)] == exitVertexIndex
                      ? Distance(crossing, exitVertex)
                      : Distance(crossing, v);
    return true;
}

double GeodesicPathSolver::TracePath(int i, int j, std::vector<Point> &result) {
    result.clear();
    if (!m_sampled || m_source < 0 || m_outOfRoom)
        return 0.0;
    const int32_t end = VertexIndex(i, j);
    const double *source = Position(m_source);
    std::vector<Point> reversedPath{{Position(end)[0], Position(end)[1]}};
    bool atVertex = true;
    int32_t vertex = end, edge = -1;
    double position = 0.0;
    double length = -1.0;
    // Each step crosses a face to a new edge point or vertex: more steps
    // than the mesh has edges and vertices means the trace is going round.
    const int64_t maxSteps = int64_t(m_edgeCount) + m_vertexCount;
    for (int64_t step = 0; step <= maxSteps; ++step) {
        const Point &front = reversedPath.back();
        if (std::fabs(front.x - source[0]) <= m_tolerance &&
            std::fabs(front.y - source[1]) <= m_tolerance) {
            if (length < 0.0)
                break;
            result.assign(reversedPath.rbegin(), reversedPath.rend());
            return length;
        }
        bool endsAtVertex = false;
        double newPosition = 0.0;
        int32_t newEdge = -1, newVertex = -1;
        bool stepped = false;
        if (atVertex) {
            for (int32_t d : IncidentEdges(vertex)) {
                const int q = m_edgeVertices[0][size_t(d)] == vertex ? 0 : 1;
                for (int32_t slot = m_head[size_t(d)]; slot >= 0;
                     slot = (*m_pool)[size_t(slot)].Next()) {
                    const GeodesicWindow w = Unpack(d, slot);
                    if (w.b1 <= w.b0 || !CoversEnd(w, q))
                        continue;
                    length = std::max(length, (q == 0 ? w.d0 : w.d1) + w.sigma);
                    if (TraceStep(w, true, q == 0 ? 0.0 : m_edgeLengths[size_t(d)],
                                  endsAtVertex, newPosition, newEdge, newVertex)) {
                        stepped = true;
                        break;
                    }
                }
                if (stepped)
                    break;
            }
        } else {
            const int32_t found = FindWindowAt(edge, position);
            stepped = found >= 0 && TraceStep(WindowAt(edge, found), false,
                                              position, endsAtVertex, newPosition, newEdge,
                                              newVertex);
        }
        if (!stepped)
            break;
        atVertex = endsAtVertex;
        if (endsAtVertex) {
            vertex = newVertex;
            reversedPath.push_back({Position(vertex)[0], Position(vertex)[1]});
        } else {
            edge = newEdge;
            position = newPosition;
            const double *a = Position(m_edgeVertices[0][size_t(edge)]);
            const double *b = Position(m_edgeVertices[1][size_t(edge)]);
            const double t = position / m_edgeLengths[size_t(edge)];
            reversedPath.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
        }
    }
    return 0.0;
}
