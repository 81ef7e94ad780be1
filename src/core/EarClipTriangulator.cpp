#include "core/EarClipTriangulator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "core/ClampedCell.h"
#include "core/GeometryQueries.h"

namespace {

using kmt::Vector2D;

const double kCoincident = 1e-8;

double Cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// (b - a) x (c - a)
double CrossAt(const Vector2D &a, const Vector2D &b, const Vector2D &c) {
    return Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
}

bool Coincide(const Vector2D &a, const Vector2D &b) {
    return std::abs(a.x - b.x) < kCoincident && std::abs(a.y - b.y) < kCoincident;
}

void AppendTriangle(std::vector<int> &triangles, int a, int b, int c) {
    triangles.push_back(a);
    triangles.push_back(b);
    triangles.push_back(c);
}

// Bounds of a set of points, widened by `margin` on every side.
struct Bounds {
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;

    void Add(const Vector2D &p) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    Bounds Widened(double margin) const {
        return {minX - margin, minY - margin, maxX + margin, maxY + margin};
    }
};

Bounds BoundsOf(std::initializer_list<const Vector2D *> points, double margin) {
    Bounds b;
    for (const Vector2D *p : points)
        b.Add(*p);
    return b.Widened(margin);
}

// Items (edges or vertices, numbered from 0 in the order they are added)
// bucketed by the cells of a grid laid over a ring, about one cell per item,
// so that a query only visits the items near it. It narrows the candidates a
// test is run on and never decides alone: queries are widened by a margin
// far above the rounding of the tests, so the answers stay those of a scan
// over every item. Small rings are scanned: a grid would cost more.
class CellIndex {
public:
    static constexpr size_t kScanBelow = 48;

    void Reset(const Bounds &area, size_t items) {
        m_count = 0;
        m_area = area;
        m_side = items < kScanBelow
                     ? 0
                     : std::clamp(static_cast<int>(std::sqrt(static_cast<double>(items))), 1, 1024);
        m_cellW = m_side > 0 ? (area.maxX - area.minX) / m_side : 0.0;
        m_cellH = m_side > 0 ? (area.maxY - area.minY) / m_side : 0.0;
        m_cells.resize(static_cast<size_t>(m_side) * static_cast<size_t>(m_side));
        for (std::vector<int> &cell : m_cells)
            cell.clear();
    }
    // Adds the next item.
    void Add(const Bounds &box) {
        const int item = m_count++;
        if (m_side > 0)
            ForCells(box, [&](std::vector<int> &cell) {
                cell.push_back(item);
                return false;
            });
    }
    // True as soon as `test` is true for an item whose box may meet `query`,
    // among the items first..last (the test must refuse any other: a grid
    // cell holds them all). An item in several cells may be tested more
    // than once.
    template <typename Test> bool Any(const Bounds &query, int first, int last, Test &&test) {
        if (m_side == 0) {
            for (int item = std::max(first, 0); item <= std::min(last, m_count - 1); ++item)
                if (test(item))
                    return true;
            return false;
        }
        return ForCells(query, [&](std::vector<int> &cell) {
            for (int item : cell)
                if (test(item))
                    return true;
            return false;
        });
    }

private:
    int CellOf(double v, double low, double size) const {
        if (!(size > 0))
            return 0;
        return ClampedCell((v - low) / size, m_side);
    }
    template <typename F> bool ForCells(const Bounds &box, F &&f) {
        const int x0 = CellOf(box.minX, m_area.minX, m_cellW);
        const int x1 = CellOf(box.maxX, m_area.minX, m_cellW);
        const int y0 = CellOf(box.minY, m_area.minY, m_cellH);
        const int y1 = CellOf(box.maxY, m_area.minY, m_cellH);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (f(m_cells[static_cast<size_t>(y) * static_cast<size_t>(m_side) +
                              static_cast<size_t>(x)]))
                    return true;
        return false;
    }

    Bounds m_area;
    int m_side = 0;
    int m_count = 0;
    double m_cellW = 0.0;
    double m_cellH = 0.0;
    std::vector<std::vector<int>> m_cells;
};

// A margin for the index queries around ring points, far above what
// rounding in the (double precision) tests can move a point by.
double QueryMargin(const Bounds &ring) {
    const double extent = std::max(ring.maxX - ring.minX, ring.maxY - ring.minY);
    const double magnitude = std::max(
        {std::abs(ring.minX), std::abs(ring.maxX), std::abs(ring.minY), std::abs(ring.maxY)});
    return 1e-6 * extent + 1e-12 * magnitude;
}

// An edge with its ends in sweep order (by x, then y), and whether that
// turned it round. Every quantity the inside tests take from an edge is
// computed from its left end: two triangles sharing a diagonal then see the
// same rounding on it, so a vertex on the diagonal falls on the same side
// (or on it) for both and can never be left out of both.
struct EdgeFromLeft {
    Vector2D left, right;
    bool turned;

    EdgeFromLeft(const Vector2D &from, const Vector2D &to)
        : turned(to.x < from.x || (to.x == from.x && to.y < from.y)) {
        left = turned ? to : from;
        right = turned ? from : to;
    }
    // (to - from) x (q - from), as computed from the left end.
    double Side(const Vector2D &q) const {
        const double side = CrossAt(left, right, q);
        return turned ? -side : side;
    }
    // The edge's height at x (left.x <= x <= right.x, left.x < right.x).
    double HeightAt(double x) const {
        return (right.y - left.y) * (x - left.x) / (right.x - left.x) + left.y;
    }
};

// One pass of fans over the ring p: the ring's edges p[k]-p[k+1] indexed
// once, and the edges of the remainder polygon indexed as it grows.
class FanPass {
public:
    explicit FanPass(const std::vector<Vector2D> &p) : m_p(p) {
        const int n = static_cast<int>(p.size());
        for (const Vector2D &point : p)
            m_bounds.Add(point);
        m_margin = QueryMargin(m_bounds);
        const Bounds area = m_bounds.Widened(m_margin);
        m_ringEdges.Reset(area, p.size());
        for (int k = 0; k < n; ++k)
            m_ringEdges.Add(BoundsOf({&p[k], &p[(k + 1) % n]}, 0.0));
        m_remainderEdges.Reset(area, p.size() / 2);
    }

    void AddToRemainder(const Vector2D &point) {
        m_remainder.push_back(point);
        const size_t m = m_remainder.size();
        if (m >= 2)
            m_remainderEdges.Add(BoundsOf({&m_remainder[m - 2], &m_remainder[m - 1]}, 0.0));
    }
    size_t RemainderSize() const { return m_remainder.size(); }
    std::vector<Vector2D> TakeRemainder() { return std::move(m_remainder); }

    // True when segment a-c properly crosses a ring edge p[k]-p[k+1] with k
    // from `firstEdge` to n - 1 (the closing edge left out when
    // `skipClosing`), or an edge of the remainder polyline but its last.
    bool DiagonalCrosses(const Vector2D &a, const Vector2D &c, int firstEdge, bool skipClosing) {
        const int n = static_cast<int>(m_p.size());
        const Bounds query = BoundsOf({&a, &c}, m_margin);
        if (m_ringEdges.Any(query, firstEdge, n - 1, [&](int k) {
                if (k < firstEdge || (skipClosing && k == n - 1))
                    return false;
                const Vector2D &e0 = m_p[k];
                const Vector2D &e1 = m_p[(k + 1) % n];
                return SegmentsIntersect2D(a.x, a.y, c.x, c.y, e0.x, e0.y, e1.x, e1.y);
            }))
            return true;
        const int lastChecked = static_cast<int>(m_remainder.size()) - 3;
        return m_remainderEdges.Any(query, 0, lastChecked, [&](int i) {
            if (i > lastChecked)
                return false;
            const Vector2D &e0 = m_remainder[i];
            const Vector2D &e1 = m_remainder[i + 1];
            return SegmentsIntersect2D(a.x, a.y, c.x, c.y, e0.x, e0.y, e1.x, e1.y);
        });
    }

private:
    const std::vector<Vector2D> &m_p;
    Bounds m_bounds;
    double m_margin = 0.0;
    CellIndex m_ringEdges;
    CellIndex m_remainderEdges;
    std::vector<Vector2D> m_remainder;
};

// Whether the fan triangle (root r, q - 1, q) may be cut: a proper clockwise
// triangle whose diagonal r-q crosses neither the rest of the ring nor the
// remainder polygon built so far. Degenerate triangles are always cut.
bool IsFanDiagonalValid(const std::vector<Vector2D> &p, int r, int q, FanPass &pass) {
    const int n = static_cast<int>(p.size());
    const Vector2D &a = p[r];
    const Vector2D &b = p[q - 1];
    const Vector2D &c = p[q];
    if (Coincide(a, b) || Coincide(a, c) || Coincide(b, c) || std::abs(CrossAt(a, b, c)) < 1e-8)
        return true;
    if (!TriangleDegenerateOrClockwise(a, b, c))
        return false;
    const Vector2D &after = p[(q + 1) % n];
    const double triangle[6] = {a.x, a.y, b.x, b.y, c.x, c.y};
    if (PointInTriangle2D(after.x, after.y, triangle))
        return false;
    return !pass.DiagonalCrosses(a, c, q + 1, r == 0);
}

// Twice the signed area, taken relative to the first point so that rings far
// from the origin keep their precision.
double TwiceSignedArea(const std::vector<Vector2D> &p) {
    const int n = static_cast<int>(p.size());
    double sum = 0.0;
    for (int q = 0, prev = n - 1; q < n; prev = q++)
        sum += CrossAt(p[0], p[prev], p[q]);
    return sum;
}

// The three points lie on a line up to rounding.
bool IsFlat(const Vector2D &a, const Vector2D &b, const Vector2D &c) {
    const double ab = std::abs(b.x - a.x) + std::abs(b.y - a.y);
    const double ac = std::abs(c.x - a.x) + std::abs(c.y - a.y);
    return std::abs(CrossAt(a, b, c)) <= 1e-9 * ab * ac;
}

// The ring's vertices not yet clipped, indexed by position.
class RemainingVertices {
public:
    explicit RemainingVertices(const std::vector<Vector2D> &p) : m_clipped(p.size(), 0) {
        Bounds bounds;
        for (const Vector2D &point : p)
            bounds.Add(point);
        m_margin = QueryMargin(bounds);
        m_index.Reset(bounds.Widened(m_margin), p.size());
        for (size_t i = 0; i < p.size(); ++i)
            m_index.Add(BoundsOf({&p[i]}, 0.0));
    }
    void Clip(int vertex) { m_clipped[static_cast<size_t>(vertex)] = 1; }
    template <typename Test>
    bool AnyNear(const Vector2D &a, const Vector2D &b, const Vector2D &c, Test &&test) {
        return m_index.Any(BoundsOf({&a, &b, &c}, m_margin), 0, INT_MAX, [&](int i) {
            return m_clipped[static_cast<size_t>(i)] == 0 && test(i);
        });
    }

private:
    std::vector<uint8_t> m_clipped;
    double m_margin = 0.0;
    CellIndex m_index;
};

// The ear a-b-c holds none of the remaining vertices besides its own.
bool IsEar(const std::vector<Vector2D> &p, int a, int b, int c, RemainingVertices &remaining) {
    const Vector2D &pa = p[a];
    const Vector2D &pb = p[b];
    const Vector2D &pc = p[c];
    if (CrossAt(pa, pb, pc) < 0.00001)
        return false;
    const EdgeFromLeft sides[3] = {{pb, pc}, {pc, pa}, {pa, pb}};
    return !remaining.AnyNear(pa, pb, pc, [&](int i) {
        if (i == a || i == b || i == c)
            return false;
        return sides[0].Side(p[i]) >= 0 && sides[1].Side(p[i]) >= 0 && sides[2].Side(p[i]) >= 0;
    });
}

enum class EdgeResult { None, Crossing, OnEdge, OnVertex };

// How the edge meets the ray from the point towards +y, its height at the
// point taken from its left end whichever way it runs (see EdgeFromLeft):
// a vertex on the diagonal of an ear is then placed alike by the ear and by
// the piece across it, and the fill is never laid over the notch it makes.
EdgeResult ClassifyEdgeAgainstPoint(const Vector2D &from, const Vector2D &to,
                                    const Vector2D &point) {
    const EdgeFromLeft edge(from, to);
    const Vector2D &l = edge.left, &r = edge.right;
    if (l.x == r.x)
        return point.x == l.x && point.y >= l.y && point.y <= r.y ? EdgeResult::OnEdge
                                                                  : EdgeResult::None;
    if ((point.x == l.x && point.y == l.y) || (point.x == r.x && point.y == r.y))
        return EdgeResult::OnVertex;
    if (point.x < l.x || point.x > r.x)
        return EdgeResult::None;
    // The ray through a vertex counts the edge on the vertex's right only.
    if (point.x == l.x)
        return l.y > point.y ? EdgeResult::Crossing : EdgeResult::None;
    if (point.x == r.x)
        return EdgeResult::None;
    const double y = edge.HeightAt(point.x);
    if (y > point.y)
        return EdgeResult::Crossing;
    return y == point.y ? EdgeResult::OnEdge : EdgeResult::None;
}

// The point against the triangle a, b, c (as a closed ring): true inside and
// on an edge, false on a corner.
bool PointInTriangleInclusive(const Vector2D &point, const Vector2D (&corners)[3]) {
    bool inside = false;
    for (size_t i = 0, j = 2; i < 3; j = i++) {
        switch (ClassifyEdgeAgainstPoint(corners[j], corners[i], point)) {
        case EdgeResult::OnEdge:
            return true;
        case EdgeResult::OnVertex:
            return false;
        case EdgeResult::Crossing:
            inside = !inside;
            break;
        case EdgeResult::None:
            break;
        }
    }
    return inside;
}

// Cuts the ear at the leftmost vertex of a piece of the ring (the first of
// equal ones in the piece's order), or splits the piece at the leftmost
// vertex lying inside that ear, until every piece is a triangle. A piece
// starts at the ring's first vertex; after a cut it starts at the vertex
// after the ear's tip, and a split leaves the ear's side starting at the tip
// and the other side starting at the vertex split at. The second piece of a
// split waits on a stack (no recursion, so rings of tens of thousands of
// points cannot exhaust a loader thread's stack).
//
// Large pieces are linked lists of nodes over the ring's vertices; a split
// copies the two vertices the pieces share. Every piece keeps the ring's
// cyclic order, so the ring index alone orders a piece's vertices from its
// start. They find their leftmost vertex in a list of their nodes sorted by
// x and the vertices inside an ear through a grid over the ring. A piece
// smaller than that is listed: its vertices copied in order into a block of
// its own and scanned there, which beats chasing links and indexes at that
// size. The triangles are exactly those of copying each piece and scanning
// it whole at every step.

// Pieces this small are listed and scanned.
constexpr int kListBelow = 128;
static_assert(kListBelow >= static_cast<int>(CellIndex::kScanBelow),
              "linked pieces need the ring's grid");

struct CutNode {
    int vertex;
    int next, prev;
    int piece;
    int nextCopy; // the next node over the same vertex, -1 at the end
    bool alive;
};
struct CutPiece {
    int start;
    int size;
    std::vector<int> byX; // nodes by (x, vertex); entries of other pieces are stale
    size_t cursor;        // byX before it holds no live node of the piece
};
// A vertex of a listed piece, with its point: scans read one block.
struct ListedVertex {
    double x, y;
    int vertex;
};
// A listed piece: the vertices at block[offset + k], k < size, in ring order
// from k = start round to start - 1; `leftmost` its leftmost (the first from
// the start on ties) where known, else -1.
struct ListedPiece {
    int offset;
    int size;
    int start;
    int leftmost;
};

// The cutter's working lists. Kept per thread between rings: the many small
// footprints a city rebuilds then allocate nothing after the first.
struct CutterLists {
    std::vector<CutNode> nodes;
    std::vector<int> firstCopy;
    std::vector<CutPiece> pieces; // the first `piecesUsed` are this ring's
    size_t piecesUsed = 0;
    std::vector<int> pending;
    CellIndex grid;
    // Listed pieces lie on a stack: a split leaves the waiting side where
    // the piece was and the ear's side above it.
    std::vector<ListedVertex> block;
    std::vector<ListedPiece> listed;
    std::vector<ListedVertex> split;
};

// Rings larger than this get lists of their own, so that one huge ring does
// not leave its lists held by the thread.
constexpr int kKeepListsUpTo = 4096;

class LeftmostEarCutter {
public:
    LeftmostEarCutter(const std::vector<Vector2D> &ring, std::vector<int> &triangles,
                      CutterLists &lists)
        : m_ring(ring), m_count(static_cast<int>(ring.size())), m_triangles(triangles),
          m_lists(lists), m_nodes(lists.nodes), m_pieces(lists.pieces), m_grid(lists.grid) {}

    void Run() {
        const int n = m_count;
        if (n < 3 || n > EarClipTriangulator::kMaxPoints)
            return;
        if (n == 3) {
            AppendTriangle(m_triangles, 0, 1, 2);
            return;
        }
        Bounds bounds;
        for (const Vector2D &point : m_ring)
            bounds.Add(point);
        m_margin = QueryMargin(bounds);
        m_lists.block.clear();
        m_lists.listed.clear();
        if (n < kListBelow) {
            m_lists.block.resize(static_cast<size_t>(n));
            for (int v = 0; v < n; ++v)
                m_lists.block[static_cast<size_t>(v)] = {Point(v).x, Point(v).y, v};
            m_lists.listed.push_back({0, n, 0, -1});
            CutListed();
            return;
        }
        m_nodes.clear();
        m_nodes.reserve(static_cast<size_t>(n) * 2);
        m_lists.firstCopy.resize(static_cast<size_t>(n));
        for (int v = 0; v < n; ++v) {
            m_nodes.push_back({v, (v + 1) % n, (v + n - 1) % n, 0, -1, true});
            m_lists.firstCopy[static_cast<size_t>(v)] = v;
        }
        m_grid.Reset(bounds.Widened(m_margin), m_ring.size());
        for (const Vector2D &point : m_ring)
            m_grid.Add(BoundsOf({&point}, 0.0));
        m_lists.piecesUsed = 0;
        SortByX(NewPiece(0, n));
        std::vector<int> &pending = m_lists.pending;
        pending.assign(1, 0);
        while (!pending.empty()) {
            int piece = pending.back();
            pending.pop_back();
            while (m_pieces[static_cast<size_t>(piece)].size >= kListBelow) {
                // After a split the ear's side goes on and the other waits.
                const int waiting = Step(piece);
                if (waiting >= 0)
                    pending.push_back(waiting);
            }
            // The rest of the piece, its splits included, before any
            // piece waiting below it.
            ListPiece(piece);
            CutListed();
        }
    }

private:
    const Vector2D &At(int node) const {
        return m_ring[static_cast<size_t>(m_nodes[static_cast<size_t>(node)].vertex)];
    }
    bool Holds(int piece, int node) const {
        const CutNode &n = m_nodes[static_cast<size_t>(node)];
        return n.alive && n.piece == piece;
    }
    // Position of vertex v in a piece starting at vertex s.
    int Rank(int v, int s) const { return v >= s ? v - s : v - s + m_count; }

    int NewPiece(int start, int size) {
        if (m_lists.piecesUsed == m_pieces.size())
            m_pieces.emplace_back();
        CutPiece &p = m_pieces[m_lists.piecesUsed];
        p.start = start;
        p.size = size;
        p.byX.clear();
        p.cursor = 0;
        return static_cast<int>(m_lists.piecesUsed++);
    }

    void SortByX(int piece) {
        CutPiece &p = m_pieces[static_cast<size_t>(piece)];
        p.byX.clear();
        p.cursor = 0;
        if (p.size < kListBelow)
            return;
        p.byX.reserve(static_cast<size_t>(p.size));
        int node = p.start;
        for (int k = 0; k < p.size; ++k, node = m_nodes[static_cast<size_t>(node)].next)
            p.byX.push_back(node);
        std::sort(p.byX.begin(), p.byX.end(), [this](int a, int b) {
            const double ax = At(a).x, bx = At(b).x;
            return ax < bx || (ax == bx && m_nodes[static_cast<size_t>(a)].vertex <
                                               m_nodes[static_cast<size_t>(b)].vertex);
        });
    }

    // The piece's leftmost node, the first from its start on ties.
    int Leftmost(int piece) {
        CutPiece &p = m_pieces[static_cast<size_t>(piece)];
        const int startVertex = m_nodes[static_cast<size_t>(p.start)].vertex;
        while (!Holds(piece, p.byX[p.cursor]))
            ++p.cursor;
        const auto first = p.byX.begin() + static_cast<std::ptrdiff_t>(p.cursor);
        const double x = At(*first).x;
        const auto end = std::partition_point(first, p.byX.end(),
                                              [&](int node) { return !(x < At(node).x); });
        // Ties run in ring order: the first at or after the start, else the first.
        auto from = std::partition_point(first, end, [&](int node) {
            return m_nodes[static_cast<size_t>(node)].vertex < startVertex;
        });
        for (auto it = from; it != end; ++it)
            if (Holds(piece, *it))
                return *it;
        return *first;
    }

    // The piece's node over vertex v; -1 when v is not in it.
    int NodeOf(int piece, int v) const {
        for (int node = m_lists.firstCopy[static_cast<size_t>(v)]; node >= 0;
             node = m_nodes[static_cast<size_t>(node)].nextCopy)
            if (Holds(piece, node))
                return node;
        return -1;
    }

    // The leftmost node (nearest the start on ties) of the piece besides the
    // ear's three corners that lies inside the ear; -1 if none.
    int LeftmostInside(int piece, int ear) {
        const CutNode &tip = m_nodes[static_cast<size_t>(ear)];
        const Vector2D corners[3] = {At(ear), At(tip.next), At(tip.prev)};
        int best = -1;
        const int startVertex = tip.vertex;
        int bestRank = 0;
        m_grid.Any(BoundsOf({&corners[0], &corners[1], &corners[2]}, m_margin), 0, INT_MAX,
                   [&](int v) {
                       const int node = NodeOf(piece, v);
                       if (node < 0 || node == ear || node == tip.next || node == tip.prev)
                           return false;
                       const double x = m_ring[static_cast<size_t>(v)].x;
                       const int rank = Rank(v, startVertex);
                       if (best >= 0 && (x > At(best).x || (x == At(best).x && rank >= bestRank)))
                           return false;
                       if (PointInTriangleInclusive(m_ring[static_cast<size_t>(v)], corners)) {
                           best = node;
                           bestRank = rank;
                       }
                       return false;
                   });
        return best;
    }

    int CopyOf(int node, int piece) {
        const int copy = static_cast<int>(m_nodes.size());
        const int vertex = m_nodes[static_cast<size_t>(node)].vertex;
        int &firstCopy = m_lists.firstCopy[static_cast<size_t>(vertex)];
        m_nodes.push_back({vertex, -1, -1, piece, firstCopy, true});
        firstCopy = copy;
        return copy;
    }
    void Link(int a, int b) {
        m_nodes[static_cast<size_t>(a)].next = b;
        m_nodes[static_cast<size_t>(b)].prev = a;
    }
    // Gives the nodes strictly between `from` and `to` (forward) to `piece`.
    void Relabel(int from, int to, int piece) {
        for (int node = m_nodes[static_cast<size_t>(from)].next; node != to;
             node = m_nodes[static_cast<size_t>(node)].next)
            m_nodes[static_cast<size_t>(node)].piece = piece;
    }

    // One step on a linked piece: an ear cut (-1), or a split, which leaves
    // `piece` naming the ear's side and returns the other side's number.
    int Step(int &piece) {
        const int ear = Leftmost(piece);
        m_pieces[static_cast<size_t>(piece)].start = ear;
        const int inside = LeftmostInside(piece, ear);
        const int tipNext = m_nodes[static_cast<size_t>(ear)].next;
        const int tipPrev = m_nodes[static_cast<size_t>(ear)].prev;
        if (inside < 0) {
            AppendTriangle(m_triangles, m_nodes[static_cast<size_t>(ear)].vertex,
                           m_nodes[static_cast<size_t>(tipNext)].vertex,
                           m_nodes[static_cast<size_t>(tipPrev)].vertex);
            m_nodes[static_cast<size_t>(ear)].alive = false;
            Link(tipPrev, tipNext);
            CutPiece &p = m_pieces[static_cast<size_t>(piece)];
            p.start = tipNext;
            --p.size;
            return -1;
        }
        // The ear's side runs tip .. inside, the other side inside .. tip;
        // both hold the two. The smaller side takes a new number, copies of
        // the two and a sorted list of its own; the other keeps the nodes
        // and the list (whose entries for the smaller side go stale).
        const int n = m_pieces[static_cast<size_t>(piece)].size;
        const int insideNext = m_nodes[static_cast<size_t>(inside)].next;
        // Both sides walked at once until the smaller one ends.
        int between = 0, a = tipNext, b = insideNext;
        for (; a != inside && b != ear; ++between) {
            a = m_nodes[static_cast<size_t>(a)].next;
            b = m_nodes[static_cast<size_t>(b)].next;
        }
        const int earSide = a == inside ? between + 2 : n - between;
        const int otherSide = n + 2 - earSide;
        const int insidePrev = m_nodes[static_cast<size_t>(inside)].prev;
        const int fresh = NewPiece(-1, 0);
        int earPiece = piece, otherPiece = piece;
        if (earSide <= otherSide) {
            Relabel(ear, inside, fresh);
            const int tipCopy = CopyOf(ear, fresh), insideCopy = CopyOf(inside, fresh);
            Link(tipCopy, tipNext);
            Link(insidePrev, insideCopy);
            Link(insideCopy, tipCopy);
            Link(ear, inside);
            m_pieces[static_cast<size_t>(fresh)].start = tipCopy;
            earPiece = fresh;
        } else {
            Relabel(inside, ear, fresh);
            const int insideCopy = CopyOf(inside, fresh), tipCopy = CopyOf(ear, fresh);
            Link(insideCopy, insideNext);
            Link(tipPrev, tipCopy);
            Link(tipCopy, insideCopy);
            Link(inside, ear);
            m_pieces[static_cast<size_t>(fresh)].start = insideCopy;
            otherPiece = fresh;
        }
        m_pieces[static_cast<size_t>(otherPiece)].start =
            otherPiece == fresh ? m_pieces[static_cast<size_t>(fresh)].start : inside;
        m_pieces[static_cast<size_t>(earPiece)].size = earSide;
        m_pieces[static_cast<size_t>(otherPiece)].size = otherSide;
        SortByX(fresh);
        piece = earPiece;
        return otherPiece;
    }

    // Lists a linked piece from its start, alone on the stack of listed pieces.
    void ListPiece(int piece) {
        const CutPiece &p = m_pieces[static_cast<size_t>(piece)];
        std::vector<ListedVertex> &block = m_lists.block;
        block.clear();
        int node = p.start;
        for (int k = 0; k < p.size; ++k, node = m_nodes[static_cast<size_t>(node)].next) {
            const int vertex = m_nodes[static_cast<size_t>(node)].vertex;
            block.push_back({Point(vertex).x, Point(vertex).y, vertex});
        }
        m_lists.listed.assign(1, {0, p.size, 0, -1});
    }

    const Vector2D &Point(int vertex) const { return m_ring[static_cast<size_t>(vertex)]; }

    // Cuts the listed pieces, the top one first, until none is left.
    void CutListed() {
        std::vector<ListedVertex> &block = m_lists.block;
        std::vector<ListedPiece> &listed = m_lists.listed;
        while (!listed.empty()) {
            const ListedPiece piece = listed.back();
            const int size = piece.size;
            ListedVertex *v = block.data() + piece.offset;
            if (size == 3) {
                const int s = piece.start;
                AppendTriangle(m_triangles, v[s].vertex, v[(s + 1) % 3].vertex,
                               v[(s + 2) % 3].vertex);
                listed.pop_back();
                continue;
            }
            int ear = piece.leftmost;
            if (ear < 0) {
                // The leftmost vertex, the first from the start on ties.
                ear = piece.start;
                double earX = v[ear].x;
                const auto scan = [&](int from, int to) {
                    for (int k = from; k < to; ++k)
                        if (v[k].x < earX) {
                            ear = k;
                            earX = v[k].x;
                        }
                };
                scan(piece.start + 1, size);
                scan(0, piece.start);
            }
            const int next = ear + 1 == size ? 0 : ear + 1;
            const int prev = ear == 0 ? size - 1 : ear - 1;
            const Vector2D corners[3] = {
                {v[ear].x, v[ear].y}, {v[next].x, v[next].y}, {v[prev].x, v[prev].y}};
            // The box only passes over points the test would refuse.
            const Bounds box =
                Bounds{std::min({corners[0].x, corners[1].x, corners[2].x}),
                       std::min({corners[0].y, corners[1].y, corners[2].y}),
                       std::max({corners[0].x, corners[1].x, corners[2].x}),
                       std::max({corners[0].y, corners[1].y, corners[2].y})}
                    .Widened(m_margin);
            // The leftmost vertex inside the ear, the first after its corners
            // on ties; and the leftmost but the ear's tip, the first from the
            // vertex after the tip on ties (the next one if the ear is cut).
            int inside = -1, after = next;
            double insideX = 0.0, afterX = v[next].x;
            const auto scan = [&](int from, int to) {
                for (int k = from; k < to; ++k) {
                    const ListedVertex &q = v[k];
                    if (q.x < afterX) {
                        after = k;
                        afterX = q.x;
                    }
                    if (q.x < box.minX || q.x > box.maxX || q.y < box.minY || q.y > box.maxY)
                        continue;
                    if ((inside < 0 || q.x < insideX) &&
                        PointInTriangleInclusive(Vector2D(q.x, q.y), corners)) {
                        inside = k;
                        insideX = q.x;
                    }
                }
            };
            // From the vertex after `next` round to the one before `prev`.
            if (next < prev) {
                scan(next + 1, prev);
            } else {
                scan(next + 1, size);
                scan(0, prev);
            }
            if (v[prev].x < afterX)
                after = prev;
            if (inside < 0) {
                AppendTriangle(m_triangles, v[ear].vertex, v[next].vertex, v[prev].vertex);
                std::copy(v + ear + 1, v + size, v + ear);
                // Now at the ear's place: the vertex after its tip.
                ListedPiece &cut = listed.back();
                cut.size = size - 1;
                cut.start = ear == size - 1 ? 0 : ear;
                cut.leftmost = after > ear ? after - 1 : after;
                continue;
            }
            // The ear's side runs tip .. inside, the other side inside .. tip,
            // both from their first vertex.
            const int earSide = (inside - ear + size) % size + 1;
            const int otherSide = size + 2 - earSide;
            std::vector<ListedVertex> &split = m_lists.split;
            split.assign(v, v + size);
            const size_t end = static_cast<size_t>(piece.offset) + static_cast<size_t>(size) + 2;
            if (block.size() < end)
                block.resize(end);
            v = block.data() + piece.offset;
            for (int k = 0; k < otherSide; ++k)
                v[k] = split[static_cast<size_t>((inside + k) % size)];
            for (int k = 0; k < earSide; ++k)
                v[otherSide + k] = split[static_cast<size_t>((ear + k) % size)];
            listed.back() = {piece.offset, otherSide, 0, -1};
            listed.push_back({piece.offset + otherSide, earSide, 0, -1});
        }
    }

    const std::vector<Vector2D> &m_ring;
    const int m_count;
    std::vector<int> &m_triangles;
    CutterLists &m_lists;
    std::vector<CutNode> &m_nodes;
    std::vector<CutPiece> &m_pieces;
    CellIndex &m_grid;
    double m_margin = 0.0;
};

void TriangulateRecursive(const std::vector<Vector2D> &ring, std::vector<int> &triangles) {
    if (ring.size() > static_cast<size_t>(kKeepListsUpTo)) {
        CutterLists own;
        LeftmostEarCutter(ring, triangles, own).Run();
        return;
    }
    thread_local CutterLists kept;
    LeftmostEarCutter(ring, triangles, kept).Run();
}

} // namespace

namespace {

// The ring repeats its first point as its last, and nowhere before.
bool ClosesAtItsEnd(const std::vector<Vector2D> &points) {
    const size_t n = points.size();
    for (size_t k = 1; k < n; ++k)
        if (Coincide(points[k], points[0]))
            return k == n - 1;
    return false;
}

bool AllFinite(const std::vector<Vector2D> &points) {
    for (const Vector2D &point : points)
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            return false;
    return true;
}

// The triangles of the leftmost-ear cutter, turned counter-clockwise.
int CutOpenRing(const std::vector<Vector2D> &points, std::vector<int> &triangles) {
    if (!AllFinite(points))
        return 1;
    const size_t start = triangles.size();
    TriangulateRecursive(points, triangles);
    for (size_t t = start; t + 2 < triangles.size(); t += 3)
        std::swap(triangles[t], triangles[t + 2]);
    return 0;
}

} // namespace

int EarClipTriangulator::Triangulate(const std::vector<kmt::Vector2D> &ring,
                                     std::vector<int> &triangles) {
    if (ring.size() >= static_cast<size_t>(kMaxPoints))
        return kTooManyPoints;
    if (!ClosesAtItsEnd(ring))
        return CutOpenRing(ring, triangles);
    EarClipTriangulator closed;
    closed.SetPolygon(ring);
    return closed.TriangulateEarClip(triangles);
}

int EarClipTriangulator::SetPolygon(const std::vector<kmt::Vector2D> &ring) {
    const int n = static_cast<int>(ring.size());
    if (ring.size() >= static_cast<size_t>(kMaxPoints)) {
        m_closed = 0;
        return kTooManyPoints;
    }
    if (ClosesAtItsEnd(ring)) {
        m_mode = kClosedRing;
        m_closed = 1;
        m_ringPoints.assign(ring.begin(), ring.end() - 1);
        m_ringIndices.resize(static_cast<size_t>(n - 1));
        for (int i = 0; i < n - 1; ++i)
            m_ringIndices[i] = i;
        return 0;
    }
    m_mode = kGeneralRing;
    m_closed = 0;
    m_points = ring;
    return 0;
}

int EarClipTriangulator::TriangulateEarClip(std::vector<int> &triangles) {
    if (m_mode == kNothingLoaded)
        return 1;
    if (m_mode == kGeneralRing)
        return CutOpenRing(m_points, triangles);
    if (!AllFinite(m_ringPoints))
        return 1;
    const size_t start = triangles.size();
    const int result = TriangulateByFans(triangles);
    if (result == 1) {
        triangles.clear();
        return ClipEars(triangles);
    }
    if (result != 0)
        return 1;
    for (size_t t = start; t + 2 < triangles.size(); t += 3)
        std::swap(triangles[t], triangles[t + 2]);
    return 0;
}

int EarClipTriangulator::TriangulateByFans(std::vector<int> &triangles) const {
    std::vector<Vector2D> p = m_ringPoints;
    std::vector<int> idx = m_ringIndices;
    // Each pass cuts fans off the ring and continues on the remainder; every
    // pass that goes on has removed at least one vertex.
    while (true) {
        const int n = static_cast<int>(p.size());
        if (n >= kMaxPoints)
            return kTooManyPoints;
        if (n == 3) {
            AppendTriangle(triangles, idx[0], idx[1], idx[2]);
            return 0;
        }
        std::vector<int> reflex;
        for (int v = 0; v < n; ++v) {
            const Vector2D &prev = p[(v + n - 1) % n];
            const Vector2D &next = p[(v + 1) % n];
            if (Cross(p[v].x - prev.x, p[v].y - prev.y, next.x - p[v].x, next.y - p[v].y) > 0) {
                reflex.push_back(v);
                if (reflex.size() > 1)
                    break;
            }
        }
        if (reflex.empty()) {
            for (int i = 1; i <= n - 2; ++i)
                AppendTriangle(triangles, idx[0], idx[i], idx[i + 1]);
            return 0;
        }
        if (reflex.size() == 1) {
            const int k = reflex[0];
            for (int j = k + 1; j <= k + n - 2; ++j)
                AppendTriangle(triangles, idx[k], idx[j % n], idx[(j + 1) % n]);
            return 0;
        }

        FanPass pass(p);
        std::vector<int> remainderIdx;
        int r = 0;
        int q = 2;
        while (true) {
            pass.AddToRemainder(p[r]);
            remainderIdx.push_back(idx[r]);
            while (q < n && IsFanDiagonalValid(p, r, q, pass)) {
                AppendTriangle(triangles, idx[r], idx[q - 1], idx[q]);
                ++q;
            }
            if (q >= n) {
                pass.AddToRemainder(p[n - 1]);
                remainderIdx.push_back(idx[n - 1]);
                break;
            }
            r = q - 1;
            q = q + 1;
        }
        if (static_cast<int>(pass.RemainderSize()) >= n) {
            triangles.clear();
            return 1;
        }
        if (pass.RemainderSize() < 3)
            return 0;
        p = pass.TakeRemainder();
        idx = std::move(remainderIdx);
    }
}

int EarClipTriangulator::ClipEars(std::vector<int> &triangles) const {
    const std::vector<Vector2D> &p = m_ringPoints;
    const int n = static_cast<int>(p.size());
    if (n < 3)
        return 0;
    std::vector<int> v(static_cast<size_t>(n));
    if (TwiceSignedArea(p) > 0)
        for (int i = 0; i < n; ++i)
            v[i] = i;
    else
        for (int i = 0; i < n; ++i)
            v[i] = n - 1 - i;

    RemainingVertices remaining(p);
    int nv = n;
    int attempts = 2 * nv;
    for (int mid = nv - 1; nv > 2;) {
        // A vertex on a diagonal may be found beside it by rounding and the
        // ears cut on both sides of it: the last three then lie on a line
        // and enclose nothing.
        if (nv == 3 && IsFlat(p[v[0]], p[v[1]], p[v[2]]))
            return 0;
        // A ring that is not simple runs out of ears: give up, keep what we have.
        if (attempts-- <= 0)
            return 1;
        int u = mid;
        if (u >= nv)
            u = 0;
        mid = u + 1;
        if (mid >= nv)
            mid = 0;
        int w = mid + 1;
        if (w >= nv)
            w = 0;
        if (IsEar(p, v[u], v[mid], v[w], remaining)) {
            AppendTriangle(triangles, m_ringIndices[v[w]], m_ringIndices[v[mid]],
                           m_ringIndices[v[u]]);
            remaining.Clip(v[mid]);
            v.erase(v.begin() + mid);
            --nv;
            attempts = 2 * nv;
        }
    }
    return 0;
}

bool SegmentsIntersect2D(double x1, double y1, double x2, double y2, double x3, double y3,
                         double x4, double y4) {
    const double d = (y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1);
    if (std::abs(d) < 1e-8)
        return false;
    const double na = (x3 - x1) * (y2 - y1) - (y3 - y1) * (x2 - x1);
    const double nb = (x3 - x1) * (y4 - y3) - (y3 - y1) * (x4 - x3);
    if (d > 0)
        return na > 0 && na < d && nb > 0 && nb < d;
    return na < 0 && na > d && nb < 0 && nb > d;
}

bool SegmentCrossesPolyline(const kmt::Vector2D &a, const kmt::Vector2D &b,
                            const std::vector<kmt::Vector2D> &polyline) {
    const size_t n = polyline.size();
    if (n <= 2)
        return false;
    for (size_t i = 0; i + 2 < n; ++i)
        if (SegmentsIntersect2D(a.x, a.y, b.x, b.y, polyline[i].x, polyline[i].y, polyline[i + 1].x,
                                polyline[i + 1].y))
            return true;
    return false;
}

bool TriangleDegenerateOrClockwise(const kmt::Vector2D &a, const kmt::Vector2D &b,
                                   const kmt::Vector2D &c) {
    if (Coincide(a, b) || Coincide(a, c) || Coincide(b, c))
        return true;
    const double cross = CrossAt(a, b, c);
    return !(std::abs(cross) >= 1e-8 && cross > 0);
}

bool PointInPolygon(const kmt::Vector2D &point, const std::vector<kmt::Vector2D> &ring) {
    bool inside = false;
    for (size_t i = 1; i < ring.size(); ++i) {
        const double x0 = ring[i - 1].x - point.x, y0 = ring[i - 1].y - point.y;
        const double x1 = ring[i].x - point.x, y1 = ring[i].y - point.y;
        if (!((y1 > 0 && y0 <= 0) || (y0 > 0 && y1 <= 0)))
            continue;
        // The crossing of the edge with the point's height lies at
        // (x1*y0 - x0*y1) / (y0 - y1); only its sign matters.
        const int numerator = SignOfDeterminant2x2(x1, y0, x0, y1);
        const int denominator = y0 > y1 ? 1 : -1;
        if (numerator * denominator > 0)
            inside = !inside;
    }
    return inside;
}

int SignOfDeterminant2x2(double a, double b, double c, double d) {
    if (a == 0 || b == 0)
        return c == 0 || d == 0 ? 0 : -Sign(c) * Sign(d);
    if (c == 0 || d == 0)
        return Sign(a) * Sign(b);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d))
        return Sign(a * b - c * d);
    const int first = Sign(a) * Sign(b);
    const int second = Sign(c) * Sign(d);
    if (first != second)
        return first;
    // Same signs: compare |a||b| with |c||d|. Scale by powers of two (exact)
    // so both products sit near 1, then form them exactly with fused
    // multiply-adds and sum the four parts as an exact expansion.
    int ea, eb, ec, ed;
    const double ma = std::frexp(std::abs(a), &ea);
    const double mb = std::frexp(std::abs(b), &eb);
    const double mc = std::frexp(std::abs(c), &ec);
    const double md = std::frexp(std::abs(d), &ed);
    const int e1 = ea + eb;
    const int e2 = ec + ed;
    if (e1 >= e2 + 2)
        return first;
    if (e2 >= e1 + 2)
        return -first;
    const double sd = std::ldexp(md, e2 - e1);
    const double p1 = ma * mb;
    const double r1 = std::fma(ma, mb, -p1);
    const double p2 = mc * sd;
    const double r2 = std::fma(mc, sd, -p2);

    double expansion[4];
    int size = 0;
    for (double part : {r1, -r2, p1, -p2}) {
        double q = part;
        for (int i = 0; i < size; ++i) {
            const double sum = q + expansion[i];
            const double virtualB = sum - q;
            const double error = (q - (sum - virtualB)) + (expansion[i] - virtualB);
            expansion[i] = error;
            q = sum;
        }
        expansion[size++] = q;
    }
    for (int i = size - 1; i >= 0; --i)
        if (expansion[i] != 0)
            return first * Sign(expansion[i]);
    return 0;
}
