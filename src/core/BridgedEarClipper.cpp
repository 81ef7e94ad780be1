#include "core/BridgedEarClipper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ClampedCell.h"

namespace {

// Rings below this size are clipped without the z-order index.
const int kHashThreshold = 80;
// Groups with at least this many holes bridge them through slabs.
const size_t kIndexedBridgeHoles = 8;

// Twice the area of the ring, positive when it turns counter-clockwise.
double TwiceRingArea(const kmt::Vector2D *points, const RingSpan &ring) {
    double sum = 0.0;
    const kmt::Vector2D &o = points[ring.first];
    for (int i = ring.first, j = ring.last; i <= ring.last; j = i++)
        sum +=
            (points[j].x - o.x) * (points[i].y - o.y) - (points[i].x - o.x) * (points[j].y - o.y);
    return sum;
}

bool PointInTriangle(double ax, double ay, double bx, double by, double cx, double cy, double px,
                     double py) {
    return (cx - px) * (ay - py) >= (ax - px) * (cy - py) &&
           (ax - px) * (by - py) >= (bx - px) * (ay - py) &&
           (bx - px) * (cy - py) >= (cx - px) * (by - py);
}

int SignOf(double v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

} // namespace

BridgedEarClipper::BridgedEarClipper(const kmt::Vector2D *points, const RingSpan *rings,
                                     int ringCount)
    : m_points(points), m_rings(rings), m_ringCount(ringCount) {}

// In this class's sign convention Area < 0 is a left (counter-clockwise)
// turn, which is a convex corner of the outer ring.
double BridgedEarClipper::Area(int p, int q, int r) const {
    const Node &a = m_nodes[p], &b = m_nodes[q], &c = m_nodes[r];
    return (b.y - a.y) * (c.x - b.x) - (b.x - a.x) * (c.y - b.y);
}

bool BridgedEarClipper::Equals(int a, int b) const {
    return m_nodes[a].x == m_nodes[b].x && m_nodes[a].y == m_nodes[b].y;
}

int BridgedEarClipper::InsertNode(int index, int last) {
    const int node = static_cast<int>(m_nodes.size());
    m_nodes.push_back({index, m_points[index].x, m_points[index].y});
    Node &n = m_nodes.back();
    if (last < 0) {
        n.prev = n.next = node;
    } else {
        n.next = m_nodes[last].next;
        n.prev = last;
        m_nodes[m_nodes[last].next].prev = node;
        m_nodes[last].next = node;
    }
    return node;
}

void BridgedEarClipper::RemoveNode(int node) {
    Node &n = m_nodes[node];
    m_nodes[n.next].prev = n.prev;
    m_nodes[n.prev].next = n.next;
    if (n.prevZ >= 0)
        m_nodes[n.prevZ].nextZ = n.nextZ;
    if (n.nextZ >= 0)
        m_nodes[n.nextZ].prevZ = n.prevZ;
    n.removed = true;
    if (m_bridgeIndexed)
        IndexEdge(n.prev);
}

// Links the ring in the requested orientation; returns its last node.
int BridgedEarClipper::LinkRing(const RingSpan &ring, bool counterClockwise) {
    int last = -1;
    if (counterClockwise == (TwiceRingArea(m_points, ring) > 0)) {
        for (int i = ring.first; i <= ring.last; ++i)
            last = InsertNode(i, last);
    } else {
        for (int i = ring.last; i >= ring.first; --i)
            last = InsertNode(i, last);
    }
    if (last >= 0 && Equals(last, m_nodes[last].next)) {
        const int next = m_nodes[last].next;
        RemoveNode(last);
        last = next;
    }
    return last;
}

// Drops repeated and collinear vertices between start and end.
int BridgedEarClipper::FilterPoints(int start, int end) {
    if (start < 0)
        return start;
    if (end < 0)
        end = start;
    int p = start;
    bool again;
    do {
        again = false;
        const Node &n = m_nodes[p];
        if (Equals(p, n.next) || Area(n.prev, p, n.next) == 0) {
            RemoveNode(p);
            p = end = n.prev;
            if (p == m_nodes[p].next)
                break;
            again = true;
        } else {
            p = n.next;
        }
    } while (again || p != end);
    return end;
}

// Drops repeated and collinear vertices at `node` and its successor, and at
// the neighbours a removal leaves side by side; returns a vertex still there.
int BridgedEarClipper::FilterNear(int node) {
    int live = node;
    int todo[64];
    int count = 0;
    todo[count++] = m_nodes[node].next;
    todo[count++] = node;
    while (count > 0) {
        const int p = todo[--count];
        if (m_nodes[p].removed)
            continue;
        const Node &n = m_nodes[p];
        if (n.next == p || n.prev == n.next)
            return p;
        if (Equals(p, n.next) || Area(n.prev, p, n.next) == 0) {
            RemoveNode(p);
            live = n.prev;
            if (count + 2 <= 64) {
                todo[count++] = n.next;
                todo[count++] = n.prev;
            }
        } else if (m_nodes[live].removed) {
            live = p;
        }
    }
    // A removed vertex's predecessor was there when it went: follow them.
    while (m_nodes[live].removed)
        live = m_nodes[live].prev;
    return live;
}

int BridgedEarClipper::SplitPolygon(int a, int b) {
    const int a2 = static_cast<int>(m_nodes.size());
    m_nodes.push_back({m_nodes[a].index, m_nodes[a].x, m_nodes[a].y});
    const int b2 = a2 + 1;
    m_nodes.push_back({m_nodes[b].index, m_nodes[b].x, m_nodes[b].y});
    const int an = m_nodes[a].next;
    const int bp = m_nodes[b].prev;
    m_nodes[a].next = b;
    m_nodes[b].prev = a;
    m_nodes[a2].next = an;
    m_nodes[an].prev = a2;
    m_nodes[b2].next = a2;
    m_nodes[a2].prev = b2;
    m_nodes[bp].next = b2;
    m_nodes[b2].prev = bp;
    if (m_bridgeIndexed) {
        // bp's edge keeps its geometry: b2 lies where b does.
        for (int node : {a, a2, b2})
            IndexEdge(node);
        IndexVertex(a2);
        IndexVertex(b2);
    }
    return b2;
}

bool BridgedEarClipper::LocallyInside(int a, int b) const {
    const Node &n = m_nodes[a];
    return Area(n.prev, a, n.next) < 0 ? Area(a, b, n.next) >= 0 && Area(a, n.prev, b) >= 0
                                       : Area(a, b, n.prev) < 0 || Area(a, n.next, b) < 0;
}

bool BridgedEarClipper::SectorContainsSector(int m, int p) const {
    return Area(m_nodes[m].prev, m, m_nodes[p].prev) < 0 &&
           Area(m_nodes[p].next, m, m_nodes[m].next) < 0;
}

// The vertex of the outer ring that the hole's leftmost vertex can see
// along a ray to the left (or the best-placed vertex inside that view).
int BridgedEarClipper::FindHoleBridge(int hole, int outer) {
    if (m_bridgeIndexed)
        return FindHoleBridgeIndexed(hole);
    const double hx = m_nodes[hole].x, hy = m_nodes[hole].y;
    double qx = -std::numeric_limits<double>::infinity();
    int m = -1;
    int p = outer;
    do {
        const Node &a = m_nodes[p], &b = m_nodes[a.next];
        if (hy <= a.y && hy >= b.y && b.y != a.y) {
            const double x = a.x + (hy - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x <= hx && x > qx) {
                qx = x;
                m = a.x < b.x ? p : a.next;
                if (x == hx)
                    return m; // the hole touches this edge
            }
        }
        p = a.next;
    } while (p != outer);
    if (m < 0)
        return -1;
    return BestVisibleVertex(hole, m, qx, nullptr);
}

// The same through the slabs: only edges in the hole's slab can meet its
// ray, only vertices in the slabs between the hole and m can be seen.
int BridgedEarClipper::FindHoleBridgeIndexed(int hole) {
    const double hx = m_nodes[hole].x, hy = m_nodes[hole].y;
    double qx = -std::numeric_limits<double>::infinity();
    int m = -1;
    auto tryEdge = [&](int p) {
        const Node &a = m_nodes[p];
        if (a.removed || !a.bridged)
            return false;
        const Node &b = m_nodes[a.next];
        if (hy <= a.y && hy >= b.y && b.y != a.y) {
            const double x = a.x + (hy - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x <= hx && x > qx) {
                qx = x;
                m = a.x < b.x ? p : a.next;
                return x == hx; // the hole touches this edge
            }
        }
        return false;
    };
    for (int p : m_edgeSlabs[static_cast<size_t>(SlabOf(hy))])
        if (tryEdge(p))
            return m;
    for (int p : m_longEdges)
        if (tryEdge(p))
            return m;
    if (m < 0)
        return -1;
    // Kept between holes: one list grown once instead of one per bridge.
    std::vector<int> &candidates = m_candidates;
    candidates.clear();
    const double my = m_nodes[m].y;
    for (int slab = SlabOf(std::min(hy, my)); slab <= SlabOf(std::max(hy, my)); ++slab)
        for (int p : m_vertexSlabs[static_cast<size_t>(slab)])
            if (!m_nodes[p].removed && m_nodes[p].bridged && m_nodes[p].x <= hx &&
                m_nodes[p].x >= m_nodes[m].x)
                candidates.push_back(p);
    // In node order, so that ties do not hang on the order of the slabs.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return BestVisibleVertex(hole, m, qx, &candidates);
}

// Among the ring's vertices inside the triangle of the hole's vertex, the
// ray's hit and m, the one at the smallest angle to the ray that the hole
// can reach (m when none). `candidates` holds every such vertex when given,
// else the ring is walked from m.
int BridgedEarClipper::BestVisibleVertex(int hole, int m, double qx,
                                         const std::vector<int> *candidates) {
    const double hx = m_nodes[hole].x, hy = m_nodes[hole].y;
    const double mx = m_nodes[m].x, my = m_nodes[m].y;
    double tanMin = std::numeric_limits<double>::infinity();
    int best = m;
    auto consider = [&](int p) {
        const Node &n = m_nodes[p];
        if (hx >= n.x && n.x >= mx && hx != n.x &&
            PointInTriangle(hy < my ? hx : qx, hy, mx, my, hy < my ? qx : hx, hy, n.x, n.y)) {
            const double tan = std::abs(hy - n.y) / (hx - n.x);
            if (LocallyInside(p, hole) &&
                (tan < tanMin ||
                 (tan == tanMin && (n.x > m_nodes[best].x ||
                                    (n.x == m_nodes[best].x && SectorContainsSector(best, p)))))) {
                best = p;
                tanMin = tan;
            }
        }
    };
    if (candidates) {
        for (int p : *candidates)
            consider(p);
        return best;
    }
    int p = m;
    do {
        consider(p);
        p = m_nodes[p].next;
    } while (p != m);
    return best;
}

int BridgedEarClipper::SlabOf(double y) const {
    return ClampedCell((y - m_slabLow) * m_slabScale, m_slabCount);
}

void BridgedEarClipper::IndexEdge(int node) {
    const Node &a = m_nodes[node], &b = m_nodes[a.next];
    const int from = SlabOf(std::min(a.y, b.y)), to = SlabOf(std::max(a.y, b.y));
    if (to - from > 32) {
        m_longEdges.push_back(node);
        return;
    }
    for (int slab = from; slab <= to; ++slab)
        m_edgeSlabs[static_cast<size_t>(slab)].push_back(node);
}

void BridgedEarClipper::IndexVertex(int node) {
    m_vertexSlabs[static_cast<size_t>(SlabOf(m_nodes[node].y))].push_back(node);
}

// Indexes every ring of the group; the holes' nodes join the ring as they
// are bridged.
void BridgedEarClipper::StartBridgeIndex() {
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const Node &n : m_nodes) {
        low = std::min(low, n.y);
        high = std::max(high, n.y);
    }
    m_slabCount = std::clamp(static_cast<int>(m_nodes.size() / 2), 1, 1 << 16);
    m_slabLow = low;
    m_slabScale = high > low ? m_slabCount / (high - low) : 0.0;
    m_edgeSlabs.assign(static_cast<size_t>(m_slabCount), {});
    m_vertexSlabs.assign(static_cast<size_t>(m_slabCount), {});
    m_longEdges.clear();
    for (size_t node = 0; node < m_nodes.size(); ++node)
        if (!m_nodes[node].removed) {
            IndexEdge(static_cast<int>(node));
            IndexVertex(static_cast<int>(node));
        }
    m_bridgeIndexed = true;
}

int BridgedEarClipper::EliminateHoles(int outer) {
    std::vector<int> leftmost;
    const size_t outerNodes = m_nodes.size();
    for (int r = 1; r < m_ringCount; ++r) {
        const int list = LinkRing(m_rings[r], false);
        if (list < 0)
            continue;
        int best = list;
        int p = list;
        do {
            const Node &n = m_nodes[p];
            if (n.x < m_nodes[best].x || (n.x == m_nodes[best].x && n.y < m_nodes[best].y))
                best = p;
            p = n.next;
        } while (p != list);
        leftmost.push_back(best);
    }
    std::sort(leftmost.begin(), leftmost.end(), [this](int a, int b) {
        const Node &p = m_nodes[a], &q = m_nodes[b];
        return p.x < q.x || (p.x == q.x && p.y < q.y);
    });
    // Many holes in a large ring: each bridge searched through slabs.
    if (leftmost.size() >= kIndexedBridgeHoles && m_nodes.size() >= static_cast<size_t>(kHashThreshold)) {
        for (size_t node = outerNodes; node < m_nodes.size(); ++node)
            m_nodes[node].bridged = false;
        StartBridgeIndex();
    }
    for (int hole : leftmost) {
        const int bridge = FindHoleBridge(hole, outer);
        if (bridge < 0)
            continue;
        if (m_bridgeIndexed) {
            int p = hole;
            do {
                m_nodes[p].bridged = true;
                p = m_nodes[p].next;
            } while (p != hole);
        }
        const int bridgeReverse = SplitPolygon(bridge, hole);
        if (m_bridgeIndexed) {
            // A removal makes FilterPoints walk the whole ring again, once
            // per hole: with many holes only the bridge's ends are cleaned
            // (the clipping drops what is left where it gets stuck).
            FilterNear(bridgeReverse);
            outer = FilterNear(bridge);
        } else {
            FilterPoints(bridgeReverse, m_nodes[bridgeReverse].next);
            outer = FilterPoints(bridge, m_nodes[bridge].next);
        }
    }
    m_bridgeIndexed = false;
    m_edgeSlabs.clear();
    m_vertexSlabs.clear();
    return outer;
}

int32_t BridgedEarClipper::ZOrder(double x, double y) const {
    uint32_t ix = static_cast<uint32_t>((x - m_minX) * m_invSize);
    uint32_t iy = static_cast<uint32_t>((y - m_minY) * m_invSize);
    auto spread = [](uint32_t v) {
        v = (v | (v << 8)) & 0x00FF00FF;
        v = (v | (v << 4)) & 0x0F0F0F0F;
        v = (v | (v << 2)) & 0x33333333;
        return (v | (v << 1)) & 0x55555555;
    };
    return static_cast<int32_t>(spread(ix) | (spread(iy) << 1));
}

void BridgedEarClipper::IndexCurve(int start) {
    std::vector<int> nodes;
    int p = start;
    do {
        Node &n = m_nodes[p];
        n.z = ZOrder(n.x, n.y);
        nodes.push_back(p);
        p = n.next;
    } while (p != start);
    std::stable_sort(nodes.begin(), nodes.end(),
                     [this](int a, int b) { return m_nodes[a].z < m_nodes[b].z; });
    for (size_t i = 0; i < nodes.size(); ++i) {
        m_nodes[nodes[i]].prevZ = i > 0 ? nodes[i - 1] : -1;
        m_nodes[nodes[i]].nextZ = i + 1 < nodes.size() ? nodes[i + 1] : -1;
    }
}

// A reflex (or straight) vertex inside the candidate ear blocks it.
bool BridgedEarClipper::BlocksEar(int p, int a, int b, int c) const {
    const Node &n = m_nodes[p];
    // A vertex on one of the ear's corners is where the ring touches itself
    // (a bridge's copied ends, holes meeting at a point). Taken as blocking
    // by its position alone, such copies stalled the clipping after every
    // bridge and forced a diagonal split per touching hole: it blocks only
    // where the ring beside it reaches into the ear.
    if (!m_blockAtCorners) {
        if (Equals(p, a))
            return CornerCopyBlocks(p, b, c);
        if (Equals(p, b))
            return CornerCopyBlocks(p, c, a);
        if (Equals(p, c))
            return CornerCopyBlocks(p, a, b);
    }
    return PointInTriangle(m_nodes[a].x, m_nodes[a].y, m_nodes[b].x, m_nodes[b].y, m_nodes[c].x,
                           m_nodes[c].y, n.x, n.y) &&
           Area(n.prev, p, n.next) >= 0;
}

// `p` lies on a corner of a counter-clockwise ear whose next corners are `u`
// and `w`: it blocks where one of its edges runs into the ear's angle there.
// Whether the angle lies on the ring's inner side of `p` cannot be told from
// `p`'s edges alone (holes meeting corner to corner each turn their whole
// outside to it); the caller's cover test judges what the clipping fills.
bool BridgedEarClipper::CornerCopyBlocks(int p, int u, int w) const {
    const Node &n = m_nodes[p], &prev = m_nodes[n.prev], &next = m_nodes[n.next];
    if (Equals(n.prev, p) || Equals(n.next, p))
        return true; // no direction to judge by: as any vertex on the ear
    const double ux = m_nodes[u].x - n.x, uy = m_nodes[u].y - n.y;
    const double wx = m_nodes[w].x - n.x, wy = m_nodes[w].y - n.y;
    auto intoEar = [&](const Node &end) {
        const double dx = end.x - n.x, dy = end.y - n.y;
        return ux * dy - uy * dx > 0 && dx * wy - dy * wx > 0;
    };
    return intoEar(prev) || intoEar(next);
}

bool BridgedEarClipper::IsEar(int ear) const {
    const int a = m_nodes[ear].prev, c = m_nodes[ear].next;
    if (Area(a, ear, c) >= 0)
        return false;
    for (int p = m_nodes[c].next; p != a; p = m_nodes[p].next)
        if (BlocksEar(p, a, ear, c))
            return false;
    return true;
}

bool BridgedEarClipper::IsEarHashed(int ear) const {
    const int a = m_nodes[ear].prev, c = m_nodes[ear].next;
    if (Area(a, ear, c) >= 0)
        return false;
    const Node &na = m_nodes[a], &nb = m_nodes[ear], &nc = m_nodes[c];
    const int32_t minZ = ZOrder(std::min({na.x, nb.x, nc.x}), std::min({na.y, nb.y, nc.y}));
    const int32_t maxZ = ZOrder(std::max({na.x, nb.x, nc.x}), std::max({na.y, nb.y, nc.y}));
    auto blocks = [&](int p) { return p != a && p != c && BlocksEar(p, a, ear, c); };
    int p = nb.prevZ, n = nb.nextZ;
    while (p >= 0 && m_nodes[p].z >= minZ && n >= 0 && m_nodes[n].z <= maxZ) {
        if (blocks(p) || blocks(n))
            return false;
        p = m_nodes[p].prevZ;
        n = m_nodes[n].nextZ;
    }
    for (; p >= 0 && m_nodes[p].z >= minZ; p = m_nodes[p].prevZ)
        if (blocks(p))
            return false;
    for (; n >= 0 && m_nodes[n].z <= maxZ; n = m_nodes[n].nextZ)
        if (blocks(n))
            return false;
    return true;
}

// Pass 0 clips plain ears; pass 1 after dropping repeated and collinear
// vertices; pass 2 splits the ring along a valid diagonal and starts over on
// both halves.
void BridgedEarClipper::ClipEars(int ear, int pass) {
    if (ear < 0)
        return;
    if (pass == 0 && m_hashed)
        IndexCurve(ear);
    int stop = ear;
    while (m_nodes[ear].prev != m_nodes[ear].next) {
        const int prev = m_nodes[ear].prev;
        const int next = m_nodes[ear].next;
        if (m_hashed ? IsEarHashed(ear) : IsEar(ear)) {
            m_out->push_back(m_nodes[prev].index);
            m_out->push_back(m_nodes[ear].index);
            m_out->push_back(m_nodes[next].index);
            RemoveNode(ear);
            ear = stop = m_nodes[next].next;
            continue;
        }
        ear = next;
        if (ear == stop) {
            if (pass == 0)
                ClipEars(FilterPoints(ear, -1), 1);
            else if (pass == 1)
                SplitAndClip(FilterPoints(ear, -1));
            return;
        }
    }
}

bool BridgedEarClipper::IntersectsPolygon(int a, int b) const {
    const Node &na = m_nodes[a], &nb = m_nodes[b];
    auto orient = [this](int p, int q, int r) { return SignOf(Area(p, q, r)); };
    auto onSegment = [this](int p, int q, int r) {
        const Node &P = m_nodes[p], &Q = m_nodes[q], &R = m_nodes[r];
        return Q.x <= std::max(P.x, R.x) && Q.x >= std::min(P.x, R.x) &&
               Q.y <= std::max(P.y, R.y) && Q.y >= std::min(P.y, R.y);
    };
    int p = a;
    do {
        const int q = m_nodes[p].next;
        if (m_nodes[p].index != na.index && m_nodes[q].index != na.index &&
            m_nodes[p].index != nb.index && m_nodes[q].index != nb.index) {
            const int o1 = orient(p, q, a), o2 = orient(p, q, b);
            const int o3 = orient(a, b, p), o4 = orient(a, b, q);
            if ((o1 != o2 && o3 != o4) || (o1 == 0 && onSegment(p, a, q)) ||
                (o2 == 0 && onSegment(p, b, q)) || (o3 == 0 && onSegment(a, p, b)) ||
                (o4 == 0 && onSegment(a, q, b)))
                return true;
        }
        p = q;
    } while (p != a);
    return false;
}

bool BridgedEarClipper::MiddleInside(int a, int b) const {
    const double px = (m_nodes[a].x + m_nodes[b].x) / 2, py = (m_nodes[a].y + m_nodes[b].y) / 2;
    bool inside = false;
    int p = a;
    do {
        const Node &n = m_nodes[p], &m = m_nodes[n.next];
        if (((n.y > py) != (m.y > py)) && m.y != n.y &&
            (px < (m.x - n.x) * (py - n.y) / (m.y - n.y) + n.x))
            inside = !inside;
        p = n.next;
    } while (p != a);
    return inside;
}

bool BridgedEarClipper::IsValidDiagonal(int a, int b) const {
    const Node &na = m_nodes[a], &nb = m_nodes[b];
    if (m_nodes[na.next].index == nb.index || m_nodes[na.prev].index == nb.index ||
        IntersectsPolygon(a, b))
        return false;
    if (LocallyInside(a, b) && LocallyInside(b, a) && MiddleInside(a, b) &&
        (Area(na.prev, a, nb.prev) != 0 || Area(a, nb.prev, b) != 0))
        return true;
    // A zero-length diagonal between two copies of one point.
    return Equals(a, b) && Area(na.prev, a, na.next) > 0 && Area(nb.prev, b, nb.next) > 0;
}

void BridgedEarClipper::SplitAndClip(int start) {
    if (start < 0)
        return;
    int a = start;
    do {
        for (int b = m_nodes[m_nodes[a].next].next; b != m_nodes[a].prev; b = m_nodes[b].next) {
            if (m_nodes[a].index != m_nodes[b].index && IsValidDiagonal(a, b)) {
                ++m_diagonalSplits;
                int c = SplitPolygon(a, b);
                a = FilterPoints(a, m_nodes[a].next);
                c = FilterPoints(c, m_nodes[c].next);
                ClipEars(a, 0);
                ClipEars(c, 0);
                return;
            }
        }
        a = m_nodes[a].next;
    } while (a != start);
}

void BridgedEarClipper::Run(std::vector<int> &triangles) {
    if (!m_points || !m_rings || m_ringCount <= 0)
        return;
    int vertices = 0;
    for (int r = 0; r < m_ringCount; ++r)
        vertices += m_rings[r].last - m_rings[r].first + 1;
    m_nodes.clear();
    m_nodes.reserve(static_cast<size_t>(vertices + 4 * m_ringCount + 16));
    m_diagonalSplits = 0;
    m_out = &triangles;

    int outer = LinkRing(m_rings[0], true);
    if (outer < 0 || m_nodes[outer].next == m_nodes[outer].prev)
        return;
    if (m_ringCount > 1)
        outer = EliminateHoles(outer);

    m_hashed = vertices > kHashThreshold;
    if (m_hashed) {
        double maxX = m_points[m_rings[0].first].x, maxY = m_points[m_rings[0].first].y;
        m_minX = maxX;
        m_minY = maxY;
        for (int r = 0; r < m_ringCount; ++r)
            for (int i = m_rings[r].first; i <= m_rings[r].last; ++i) {
                m_minX = std::min(m_minX, m_points[i].x);
                m_minY = std::min(m_minY, m_points[i].y);
                maxX = std::max(maxX, m_points[i].x);
                maxY = std::max(maxY, m_points[i].y);
            }
        const double size = std::max(maxX - m_minX, maxY - m_minY);
        // Every vertex maps into 15 bits per axis.
        m_invSize = size > 0 ? 32767.0 / size : 0.0;
        m_hashed = m_invSize > 0;
    }
    ClipEars(outer, 0);
}
