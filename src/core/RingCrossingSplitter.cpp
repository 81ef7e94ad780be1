#include "core/RingCrossingSplitter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/PlaneBoxPairs.h"

namespace {

struct Edge {
    int ring, at; // the edge from rings[ring][at] to the next vertex
    int from, to; // point indices
};

// A point cut into an edge: where along it, and which point.
struct Cut {
    double t;
    int index;
};

double Cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

bool BoxesMeet(const PlaneBox &a, const PlaneBox &b) {
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// Calls `pair(i, j)`, i < j, once for each two of `boxes` that meet
// (touching counts). The boxes are leaves of a binary tree in their order,
// a few to a leaf, each tree node holding the box around its leaves; two
// nodes are looked into only where their boxes meet. False, with only some
// pairs called, once more than `budget` box tests would be needed.
template <typename Pair>
bool BoxTreePairs(const std::vector<PlaneBox> &boxes, size_t budget, Pair &&pair) {
    constexpr size_t kLeaf = 4;
    const size_t leaves = (boxes.size() + kLeaf - 1) / kLeaf;
    size_t width = 1; // leaves in the tree, empty ones past the boxes
    while (width < leaves)
        width *= 2;
    // Node 1 is the root, node n has children 2n and 2n + 1; leaf l is node
    // width + l. An empty box meets nothing.
    std::vector<PlaneBox> tree(2 * width, PlaneBox{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX});
    for (size_t l = 0; l < leaves; ++l) {
        PlaneBox &node = tree[width + l];
        for (size_t k = l * kLeaf; k < std::min(boxes.size(), (l + 1) * kLeaf); ++k)
            node = {std::min(node.minX, boxes[k].minX), std::min(node.minY, boxes[k].minY),
                    std::max(node.maxX, boxes[k].maxX), std::max(node.maxY, boxes[k].maxY)};
    }
    for (size_t n = width - 1; n >= 1; --n) {
        const PlaneBox &a = tree[2 * n], &b = tree[2 * n + 1];
        tree[n] = {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
                   std::max(a.maxY, b.maxY)};
    }
    size_t tests = 0;
    // Node pairs still to look into; a node paired with itself stands for
    // the pairs within it.
    std::vector<std::pair<uint32_t, uint32_t>> open{{1, 1}};
    while (!open.empty()) {
        const auto [m, n] = open.back();
        open.pop_back();
        if (m >= width) {
            const size_t fromM = (m - width) * kLeaf, fromN = (n - width) * kLeaf;
            const size_t endM = std::min(boxes.size(), fromM + kLeaf);
            const size_t endN = std::min(boxes.size(), fromN + kLeaf);
            for (size_t i = fromM; i < endM; ++i)
                for (size_t j = m == n ? i + 1 : fromN; j < endN; ++j)
                    if (BoxesMeet(boxes[i], boxes[j]))
                        pair(i, j);
            tests += kLeaf * kLeaf;
        } else if (m == n) {
            if (BoxesMeet(tree[2 * m], tree[2 * m + 1]))
                open.emplace_back(2 * m, 2 * m + 1);
            for (const uint32_t child : {2 * m + 1, 2 * m})
                if (tree[child].minX <= tree[child].maxX)
                    open.emplace_back(child, child);
            ++tests;
        } else {
            for (const uint32_t a : {2 * m, 2 * m + 1})
                for (const uint32_t b : {2 * n, 2 * n + 1})
                    if (BoxesMeet(tree[a], tree[b]))
                        open.emplace_back(a, b);
            tests += 4;
        }
        if (tests > budget)
            return false;
    }
    return true;
}

} // namespace

bool OrientationSignIsExact(const kmt::Vector2D &a, const kmt::Vector2D &b,
                            const kmt::Vector2D &c) {
    const double abx = b.x - a.x, aby = b.y - a.y, acx = c.x - a.x, acy = c.y - a.y;
    // A difference of doubles is zero only where they are equal, so a term
    // with a zero factor is exactly zero; at c = b both terms are the same
    // product and cancel exactly.
    if (((abx == 0 || acy == 0) && (aby == 0 || acx == 0)) || (c.x == b.x && c.y == b.y))
        return true;
    const double left = abx * acy, right = aby * acx;
    const double magnitude = std::abs(left) + std::abs(right);
    // The differences, products and their difference round by less than
    // (3 + 16 eps) eps of the terms' magnitude (Shewchuk's bound for the
    // orientation test), unless the products fall among subnormal numbers.
    return magnitude > 1e-280 && std::abs(left - right) > 4 * DBL_EPSILON * magnitude;
}

namespace {

// The side of line ab that c lies on, +1 left, -1 right, 0 on it, as exact
// arithmetic has it; 2 when rounding leaves it open.
int ExactSide(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c) {
    if (!OrientationSignIsExact(a, b, c))
        return 2;
    const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

bool SamePosition(const kmt::Vector2D &a, const kmt::Vector2D &b) {
    return a.x == b.x && a.y == b.y;
}

} // namespace

bool EdgeContactIsExact(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c,
                         const kmt::Vector2D &d) {
    const kmt::Vector2D *v = nullptr, *p = nullptr, *q = nullptr;
    if (SamePosition(a, c) || SamePosition(a, d))
        v = &a, p = &b, q = SamePosition(a, c) ? &d : &c;
    else if (SamePosition(b, c) || SamePosition(b, d))
        v = &b, p = &a, q = SamePosition(b, c) ? &d : &c;
    if (!v) {
        // Both ends of one edge clearly on one side of the other's line
        // keep the two apart, however near the line the other ends lie.
        const int sc = ExactSide(a, b, c), sd = ExactSide(a, b, d);
        const int sa = ExactSide(c, d, a), sb = ExactSide(c, d, b);
        return (sc != 0 && sc != 2 && sc == sd) || (sa != 0 && sa != 2 && sa == sb) ||
               (sa != 2 && sb != 2 && sc != 2 && sd != 2);
    }
    const double px = p->x - v->x, py = p->y - v->y, qx = q->x - v->x, qy = q->y - v->y;
    const double dot = px * qx + py * qy;
    const double magnitude = std::abs(px * qx) + std::abs(py * qy);
    if (dot < 0 && magnitude > 1e-280 && -dot > 4 * DBL_EPSILON * magnitude)
        return true;
    return px * qy - py * qx != 0 && OrientationSignIsExact(*v, *p, *q);
}

std::vector<RingLoop> SplitRingsAtCrossings(const std::vector<kmt::Vector2D> &points,
                                            const std::vector<std::vector<int>> &rings,
                                            std::vector<kmt::Vector2D> &crossings,
                                            bool *everyPiece, bool *exactRoles) {
    // Cleared by the first test whose outcome rounding could have turned.
    bool exact = true;
    const int base = static_cast<int>(points.size());
    auto at = [&](int index) -> const kmt::Vector2D & {
        return index < base ? points[index] : crossings[index - base];
    };
    std::vector<Edge> edges;
    std::vector<std::vector<std::vector<Cut>>> cuts(rings.size());
    for (size_t r = 0; r < rings.size(); ++r) {
        const std::vector<int> &ring = rings[r];
        cuts[r].resize(ring.size());
        for (size_t k = 0; k < ring.size(); ++k) {
            const int from = ring[k], to = ring[(k + 1) % ring.size()];
            edges.push_back({static_cast<int>(r), static_cast<int>(k), from, to});
        }
    }
    // The edges' boxes in ring order: neighbours along a ring lie near each
    // other, which the tree of boxes below relies on.
    std::vector<PlaneBox> boxes;
    boxes.reserve(edges.size());
    for (const Edge &edge : edges) {
        const kmt::Vector2D &p = points[edge.from], &q = points[edge.to];
        boxes.push_back({std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x),
                         std::max(p.y, q.y)});
    }
    // Only pairs that cross or where a vertex lies inside the other edge
    // change anything; most pairs are neighbours along a ring or merely
    // near, and are dropped here.
    auto orientations = [&](const Edge &f, const Edge &h, double o[4]) {
        const kmt::Vector2D &c = points[f.from], &d = points[f.to];
        const kmt::Vector2D &a = points[h.from], &b = points[h.to];
        const double abx = b.x - a.x, aby = b.y - a.y, cdx = d.x - c.x, cdy = d.y - c.y;
        o[0] = Cross(abx, aby, c.x - a.x, c.y - a.y);
        o[1] = Cross(abx, aby, d.x - a.x, d.y - a.y);
        o[2] = Cross(cdx, cdy, a.x - c.x, a.y - c.y);
        o[3] = Cross(cdx, cdy, b.x - c.x, b.y - c.y);
    };
    auto strictlyApart = [](double p, double q) { return (p > 0 && q < 0) || (p < 0 && q > 0); };
    auto inner = [](const Edge &edge, int vertex, double side) {
        return side == 0 && vertex != edge.from && vertex != edge.to;
    };
    // Edges ordered by their left ends, then along the rings: a pair's
    // crossing point is placed along the one further left, and pairs are
    // taken in the order of their edges' left ends (that of the further
    // right first), so that the points come out the same whichever way the
    // pairs were found.
    auto leftOf = [&](size_t i, size_t j) {
        return boxes[i].minX < boxes[j].minX || (boxes[i].minX == boxes[j].minX && i < j);
    };
    std::vector<std::pair<uint32_t, uint32_t>> pairs; // edge f, edge h left of it
    auto tryPair = [&](size_t i, size_t j) {
        if (leftOf(j, i))
            std::swap(i, j);
        const Edge &f = edges[j], &h = edges[i];
        double o[4];
        orientations(f, h, o);
        if (exactRoles && exact)
            exact = EdgeContactIsExact(points[h.from], points[h.to], points[f.from],
                                       points[f.to]);
        if ((strictlyApart(o[0], o[1]) && strictlyApart(o[2], o[3])) ||
            inner(h, f.from, o[0]) || inner(h, f.to, o[1]) || inner(f, h.from, o[2]) ||
            inner(f, h.to, o[3]))
            pairs.emplace_back(static_cast<uint32_t>(j), static_cast<uint32_t>(i));
    };
    // Every pair of edges whose boxes meet is tried once, from a tree of the
    // boxes of runs of edges along the rings. Two runs are looked into only
    // where their boxes meet: along a ring that is mostly a run and its
    // neighbours, so a ring costs a few box tests per edge, not a sort.
    // Rings whose runs sprawl (long edges side by side in one run, a ring
    // jumping to and fro) could make that quadratic: past a budget the grid
    // of the boxes pairs them instead, from the start.
    const size_t budget = 64 * boxes.size() + 4096;
    if (!BoxTreePairs(boxes, budget, tryPair)) {
        pairs.clear();
        exact = true;
        AnyPairSharingACell(boxes, [&](size_t i, size_t j) {
            tryPair(i, j);
            return false;
        });
    }
    std::sort(pairs.begin(), pairs.end(), [&](const auto &p, const auto &q) {
        return p.first != q.first ? leftOf(p.first, q.first) : leftOf(p.second, q.second);
    });
    std::vector<PlaneBox>().swap(boxes);
    for (const auto &[e, g] : pairs) {
        const Edge &f = edges[e];
        const kmt::Vector2D &c = points[f.from], &d = points[f.to];
        const Edge &h = edges[g];
        const kmt::Vector2D &a = points[h.from], &b = points[h.to];
        const double abx = b.x - a.x, aby = b.y - a.y, cdx = d.x - c.x, cdy = d.y - c.y;
        const double o1 = Cross(abx, aby, c.x - a.x, c.y - a.y);
        const double o2 = Cross(abx, aby, d.x - a.x, d.y - a.y);
        const double o3 = Cross(cdx, cdy, a.x - c.x, a.y - c.y);
        const double o4 = Cross(cdx, cdy, b.x - c.x, b.y - c.y);
        if (!((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) ||
            !((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) {
            // A vertex lying inside the other edge cuts it there too,
            // so that the loop it closes comes apart like any other.
            auto cutAt = [&](const Edge &edge, int vertex, double side) {
                if (side != 0 || vertex == edge.from || vertex == edge.to)
                    return;
                const kmt::Vector2D &p = points[edge.from], &q = points[edge.to];
                const kmt::Vector2D &v = points[vertex];
                const double length = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
                const double t = ((v.x - p.x) * (q.x - p.x) + (v.y - p.y) * (q.y - p.y)) / length;
                if (t > 0 && t < 1)
                    cuts[edge.ring][edge.at].push_back({t, vertex});
            };
            cutAt(h, f.from, o1);
            cutAt(h, f.to, o2);
            cutAt(f, h.from, o3);
            cutAt(f, h.to, o4);
            continue;
        }
        const double t = o3 / (o3 - o4); // along ab
        const double u = o1 / (o1 - o2); // along cd
        const kmt::Vector2D crossing(a.x + t * abx, a.y + t * aby);
        // A crossing rounded to within a hair of an end point is that end
        // point: a new point beside it would leave a sliver whose edges
        // cross again by rounding. Far from the origin the hair is at
        // least the rounding of the coordinates themselves.
        const double magnitude = std::max({std::abs(a.x), std::abs(a.y), std::abs(b.x),
                                           std::abs(b.y), std::abs(c.x), std::abs(c.y),
                                           std::abs(d.x), std::abs(d.y)});
        const double hair =
            std::max(1e-9 * std::max(std::abs(abx) + std::abs(aby), std::abs(cdx) + std::abs(cdy)),
                     16 * DBL_EPSILON * magnitude);
        auto near = [&](int vertex) {
            const kmt::Vector2D &v = points[vertex];
            return std::abs(v.x - crossing.x) + std::abs(v.y - crossing.y) <= hair;
        };
        int snapped = -1;
        for (int vertex : {h.from, h.to, f.from, f.to})
            if (snapped < 0 && near(vertex))
                snapped = vertex;
        if (snapped >= 0) {
            auto cutThrough = [&](const Edge &edge) {
                if (snapped == edge.from || snapped == edge.to)
                    return;
                const kmt::Vector2D &p = points[edge.from], &q = points[edge.to];
                const kmt::Vector2D &v = points[snapped];
                if ((v.x == p.x && v.y == p.y) || (v.x == q.x && v.y == q.y))
                    return;
                const double length = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
                const double along = ((v.x - p.x) * (q.x - p.x) + (v.y - p.y) * (q.y - p.y)) / length;
                cuts[edge.ring][edge.at].push_back({std::clamp(along, 0.0, 1.0), snapped});
            };
            cutThrough(h);
            cutThrough(f);
            continue;
        }
        // Three or more edges through one point meet there pair by pair, and
        // each pair's crossing rounds its own way: points a few units of the
        // last place apart would leave a speck of a loop whose edges cross
        // again. A crossing already cut into either edge within rounding of
        // this one is the same point.
        std::vector<Cut> &hCuts = cuts[h.ring][h.at], &fCuts = cuts[f.ring][f.at];
        const double rounding = 64 * DBL_EPSILON * magnitude;
        auto sameCrossing = [&](const std::vector<Cut> &edgeCuts) {
            for (const Cut &cut : edgeCuts) {
                if (cut.index < base)
                    continue;
                const kmt::Vector2D &q = crossings[static_cast<size_t>(cut.index - base)];
                if (std::abs(q.x - crossing.x) + std::abs(q.y - crossing.y) <= rounding)
                    return cut.index;
            }
            return -1;
        };
        auto holds = [](const std::vector<Cut> &edgeCuts, int index) {
            return std::any_of(edgeCuts.begin(), edgeCuts.end(),
                               [&](const Cut &cut) { return cut.index == index; });
        };
        int index = sameCrossing(hCuts);
        if (index < 0)
            index = sameCrossing(fCuts);
        if (index < 0) {
            index = base + static_cast<int>(crossings.size());
            crossings.push_back(crossing);
        }
        if (!holds(hCuts, index))
            hCuts.push_back({t, index});
        if (!holds(fCuts, index))
            fCuts.push_back({u, index});
    }

    // The rings with the points cut into their edges, as edges between
    // positions (points of equal coordinates are one position). The even-odd
    // region depends only on which edges are there an odd number of times,
    // so edges running along each other in pairs drop out.
    std::vector<std::pair<int, int>> pieces; // point indices
    std::vector<int> nextPiece;             // the piece that follows along the ring
    for (size_t r = 0; r < rings.size(); ++r) {
        std::vector<int> ring;
        for (size_t k = 0; k < rings[r].size(); ++k) {
            ring.push_back(rings[r][k]);
            std::vector<Cut> &edgeCuts = cuts[r][k];
            std::sort(edgeCuts.begin(), edgeCuts.end(),
                      [](const Cut &a, const Cut &b) { return a.t < b.t; });
            for (const Cut &cut : edgeCuts)
                ring.push_back(cut.index);
        }
        const int first = static_cast<int>(pieces.size());
        for (size_t k = 0; k < ring.size(); ++k) {
            pieces.emplace_back(ring[k], ring[(k + 1) % ring.size()]);
            nextPiece.push_back(k + 1 < ring.size() ? static_cast<int>(pieces.size())
                                                    : first);
        }
    }
    // Positions numbered in order of their coordinates, with one sort of
    // the pieces' start points carrying their coordinates along.
    struct Start {
        double x, y;
        int piece;
    };
    std::vector<Start> starts;
    starts.reserve(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        const kmt::Vector2D &p = at(pieces[k].first);
        starts.push_back({p.x, p.y, static_cast<int>(k)});
    }
    std::sort(starts.begin(), starts.end(), [](const Start &a, const Start &b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    std::vector<std::pair<double, double>> keys;
    std::vector<int> startNode(pieces.size());
    for (size_t k = 0; k < starts.size(); ++k) {
        if (keys.empty() || keys.back().first != starts[k].x || keys.back().second != starts[k].y)
            keys.emplace_back(starts[k].x, starts[k].y);
        startNode[static_cast<size_t>(starts[k].piece)] = static_cast<int>(keys.size()) - 1;
    }
    std::vector<Start>().swap(starts);
    struct Piece {
        int a, b;     // nodes, a < b
        int ia, ib;   // point indices at a and b
    };
    std::vector<Piece> all;
    all.reserve(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        const auto [from, to] = pieces[k];
        const int a = startNode[k], b = startNode[static_cast<size_t>(nextPiece[k])];
        if (a == b)
            continue;
        all.push_back(a < b ? Piece{a, b, from, to} : Piece{b, a, to, from});
    }
    // By their lower position, one bucket per position (a piece of a ring
    // shares it with one or two others), then by the upper one within it:
    // a sort of all pieces would cost a comparison per level for each.
    {
        std::vector<int> bucketStart(keys.size() + 1, 0);
        for (const Piece &piece : all)
            ++bucketStart[static_cast<size_t>(piece.a) + 1];
        for (size_t n = 0; n < keys.size(); ++n)
            bucketStart[n + 1] += bucketStart[n];
        std::vector<Piece> byLow(all.size());
        for (const Piece &piece : all)
            byLow[static_cast<size_t>(bucketStart[static_cast<size_t>(piece.a)]++)] = piece;
        for (size_t n = 0, begin = 0; n < keys.size(); ++n) {
            const size_t end = static_cast<size_t>(bucketStart[n]);
            for (size_t k = begin + 1; k < end; ++k)
                for (size_t m = k; m > begin && byLow[m].b < byLow[m - 1].b; --m)
                    std::swap(byLow[m], byLow[m - 1]);
            begin = end;
        }
        all.swap(byLow);
    }
    std::vector<Piece> kept;
    for (size_t i = 0; i < all.size();) {
        size_t j = i;
        while (j < all.size() && all[j].a == all[i].a && all[j].b == all[i].b)
            ++j;
        if ((j - i) % 2 == 1)
            kept.push_back(all[i]);
        i = j;
    }

    // Around each position its edges in order of direction; each edge turns
    // onto its neighbour in that order, so that paths through a position they
    // share, be it a crossing point or a vertex of several rings, touch there
    // instead of crossing.
    const size_t nodeCount = keys.size();
    std::vector<int> firstEnd(nodeCount + 1, 0);
    for (const Piece &piece : kept) {
        ++firstEnd[static_cast<size_t>(piece.a) + 1];
        ++firstEnd[static_cast<size_t>(piece.b) + 1];
    }
    for (size_t n = 0; n < nodeCount; ++n)
        firstEnd[n + 1] += firstEnd[n];
    std::vector<int> ends(2 * kept.size()); // end 2e at node a, 2e + 1 at node b
    {
        std::vector<int> fill(firstEnd.begin(), firstEnd.end() - 1);
        for (size_t e = 0; e < kept.size(); ++e) {
            ends[static_cast<size_t>(fill[static_cast<size_t>(kept[e].a)]++)] = static_cast<int>(2 * e);
            ends[static_cast<size_t>(fill[static_cast<size_t>(kept[e].b)]++)] = static_cast<int>(2 * e + 1);
        }
    }
    auto endNode = [&](int end) { return end % 2 == 0 ? kept[end / 2].a : kept[end / 2].b; };
    auto farNode = [&](int end) { return end % 2 == 0 ? kept[end / 2].b : kept[end / 2].a; };
    auto endIndex = [&](int end) { return end % 2 == 0 ? kept[end / 2].ia : kept[end / 2].ib; };
    std::vector<int> slotOf(ends.size(), -1);
    for (size_t n = 0; n < nodeCount; ++n) {
        const int first = firstEnd[n], last = firstEnd[n + 1];
        if (last - first > 2) {
            const std::pair<double, double> &o = keys[n];
            std::vector<std::pair<double, int>> byAngle;
            for (int s = first; s < last; ++s) {
                const std::pair<double, double> &q = keys[static_cast<size_t>(farNode(ends[static_cast<size_t>(s)]))];
                byAngle.emplace_back(std::atan2(q.second - o.second, q.first - o.first), ends[static_cast<size_t>(s)]);
            }
            std::sort(byAngle.begin(), byAngle.end());
            for (int s = first; s < last; ++s)
                ends[static_cast<size_t>(s)] = byAngle[static_cast<size_t>(s - first)].second;
        }
        for (int s = first; s < last; ++s)
            slotOf[static_cast<size_t>(ends[static_cast<size_t>(s)])] = s;
    }
    auto partner = [&](int end) {
        const int s = slotOf[static_cast<size_t>(end)];
        const int first = firstEnd[static_cast<size_t>(endNode(end))];
        const int mate = first + ((s - first) ^ 1);
        return mate < firstEnd[static_cast<size_t>(endNode(end)) + 1] ? ends[static_cast<size_t>(mate)] : -1;
    };

    // Each closed path, cut into loops wherever it comes back to a position
    // it visited: the loop between the two visits and the rest only touch.
    std::vector<RingLoop> loops;
    std::vector<std::vector<int>> loopNodes; // the positions of each loop's points
    std::vector<char> done(kept.size(), 0);
    // Where on the current path each position was visited; -1 when not.
    std::vector<int> seenAt(nodeCount, -1);
    size_t loopEdges = 0;
    for (size_t begin = 0; begin < kept.size(); ++begin) {
        if (done[begin])
            continue;
        std::vector<int> path, pathNodes;
        auto visit = [&](int index, int node) {
            const int found = seenAt[static_cast<size_t>(node)];
            if (found < 0) {
                seenAt[static_cast<size_t>(node)] = static_cast<int>(path.size());
                path.push_back(index);
                pathNodes.push_back(node);
                return;
            }
            const size_t from = static_cast<size_t>(found);
            RingLoop loop;
            loop.indices.assign(path.begin() + static_cast<std::ptrdiff_t>(from), path.end());
            std::vector<int> nodes(pathNodes.begin() + static_cast<std::ptrdiff_t>(from),
                                   pathNodes.end());
            for (size_t k = from + 1; k < path.size(); ++k)
                seenAt[static_cast<size_t>(pathNodes[k])] = -1;
            path.resize(from + 1);
            pathNodes.resize(from + 1);
            if (loop.indices.size() >= 3) {
                loopEdges += loop.indices.size();
                loops.push_back(std::move(loop));
                loopNodes.push_back(std::move(nodes));
            }
        };
        // Leave by the start of the edge, arrive at its far end, turn.
        int end = static_cast<int>(2 * begin);
        bool closed = true;
        while (true) {
            done[static_cast<size_t>(end / 2)] = 1;
            visit(endIndex(end), endNode(end));
            const int arrive = end ^ 1;
            const int next = partner(arrive);
            if (next < 0) {
                closed = false; // an odd position: rounding; the area check answers
                break;
            }
            if (next == static_cast<int>(2 * begin))
                break;
            end = next;
        }
        // The last stretch closes back to the start.
        if (closed && !path.empty())
            visit(path.front(), pathNodes.front());
        for (int node : pathNodes)
            seenAt[static_cast<size_t>(node)] = -1;
    }

    // Each loop point starts one piece: as many as were kept, each walked
    // once, means none was left out.
    if (everyPiece)
        *everyPiece = loopEdges == kept.size();

    // A loop is a hole when an odd number of other loops hold it. Loops only
    // touch, so one of its vertices that is no vertex of the other loop lies
    // clearly inside or outside that loop.
    struct Bounds {
        double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
    };
    std::vector<Bounds> bounds(loops.size());
    for (size_t l = 0; l < loops.size(); ++l)
        for (int index : loops[l].indices) {
            const kmt::Vector2D &p = at(index);
            bounds[l] = {std::min(bounds[l].minX, p.x), std::min(bounds[l].minY, p.y),
                         std::max(bounds[l].maxX, p.x), std::max(bounds[l].maxY, p.y)};
        }
    // Loop m's edge i runs from its point i - 1 to its point i.
    auto edgeSide = [&](const std::vector<int> &v, size_t i, const kmt::Vector2D &p,
                        bool &inside) {
        const kmt::Vector2D &a = at(v[i == 0 ? v.size() - 1 : i - 1]), &b = at(v[i]);
        if ((a.y > p.y) != (b.y > p.y)) {
            const bool left = p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
            inside = inside != left;
            // Exactly, p lies left of the edge where (b - a) x (p - a)
            // has the sign of the edge's rise; on it, or a sign that
            // rounding could have turned, leaves the answer open.
            if (exactRoles && exact) {
                const double turn = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
                exact = turn != 0 && OrientationSignIsExact(a, b, p) &&
                        ((turn > 0) == (b.y > a.y)) == left;
            }
        } else if (exactRoles && a.y == p.y && b.y == p.y && std::min(a.x, b.x) <= p.x &&
                   p.x <= std::max(a.x, b.x)) {
            exact = false; // on a level edge: on the loop
        }
    };
    // A long loop holding many others is asked about each: its edges go into
    // horizontal slabs of its height once, each slab holding every edge whose
    // span of y meets it, so that a question reads only the edges near the
    // point's height (no other edge can have the point's height between its
    // ends or lie level at it).
    struct Slabs {
        double low = 0, height = 0;
        int count = 0;
        std::vector<int> starts, edges;
        int Of(double y) const {
            const double t = (y - low) / height * count;
            return t <= 0 ? 0 : std::min(count - 1, static_cast<int>(t));
        }
    };
    std::vector<Slabs> slabs(loops.size());
    std::vector<int> asked(loops.size(), 0);
    auto buildSlabs = [&](size_t m) {
        const std::vector<int> &v = loops[m].indices;
        Slabs &index = slabs[m];
        double low = DBL_MAX, high = -DBL_MAX;
        for (int i : v) {
            low = std::min(low, at(i).y);
            high = std::max(high, at(i).y);
        }
        if (!(high > low))
            return;
        index.low = low;
        index.height = high - low;
        index.count = std::clamp(static_cast<int>(v.size() / 4), 1, 1 << 16);
        auto range = [&](size_t i) {
            const double ya = at(v[i == 0 ? v.size() - 1 : i - 1]).y, yb = at(v[i]).y;
            return std::make_pair(index.Of(std::min(ya, yb)), index.Of(std::max(ya, yb)));
        };
        index.starts.assign(static_cast<size_t>(index.count) + 1, 0);
        for (size_t i = 0; i < v.size(); ++i) {
            const auto [from, to] = range(i);
            for (int b = from; b <= to; ++b)
                ++index.starts[static_cast<size_t>(b) + 1];
        }
        for (int b = 0; b < index.count; ++b)
            index.starts[static_cast<size_t>(b) + 1] += index.starts[static_cast<size_t>(b)];
        index.edges.resize(static_cast<size_t>(index.starts.back()));
        std::vector<int> fill(index.starts.begin(), index.starts.end() - 1);
        for (size_t i = 0; i < v.size(); ++i) {
            const auto [from, to] = range(i);
            for (int b = from; b <= to; ++b)
                index.edges[static_cast<size_t>(fill[static_cast<size_t>(b)]++)] = static_cast<int>(i);
        }
    };
    auto contains = [&](size_t m, const kmt::Vector2D &p) {
        bool inside = false;
        const std::vector<int> &v = loops[m].indices;
        if (v.size() >= 256 && ++asked[m] == 2)
            buildSlabs(m);
        const Slabs &index = slabs[m];
        if (index.count == 0 || p.y < index.low || p.y > index.low + index.height) {
            for (size_t i = 0; i < v.size(); ++i)
                edgeSide(v, i, p, inside);
            return inside;
        }
        const int slab = index.Of(p.y);
        for (int k = index.starts[static_cast<size_t>(slab)];
             k < index.starts[static_cast<size_t>(slab) + 1]; ++k)
            edgeSide(v, static_cast<size_t>(index.edges[static_cast<size_t>(k)]), p, inside);
        return inside;
    };
    // Each loop's positions and edges, sorted once for the lookups below.
    using Key = std::pair<double, double>;
    std::vector<std::vector<Key>> vertexKeys(loops.size());
    std::vector<std::vector<std::pair<Key, Key>>> edgeKeys(loops.size());
    auto sortedKeys = [&](size_t m) {
        if (!vertexKeys[m].empty())
            return;
        const std::vector<int> &other = loops[m].indices;
        for (size_t i = 0, j = other.size() - 1; i < other.size(); j = i++) {
            const Key a{at(other[j]).x, at(other[j]).y}, b{at(other[i]).x, at(other[i]).y};
            vertexKeys[m].push_back(b);
            edgeKeys[m].push_back(std::minmax(a, b));
        }
        std::sort(vertexKeys[m].begin(), vertexKeys[m].end());
        std::sort(edgeKeys[m].begin(), edgeKeys[m].end());
    };
    // A position on one loop only lies clearly inside or outside every
    // other loop: most loops have one, and need no lookups.
    std::vector<int> loopsAt(nodeCount, 0);
    for (const std::vector<int> &nodes : loopNodes)
        for (int node : nodes)
            ++loopsAt[static_cast<size_t>(node)];
    for (size_t l = 0; l < loops.size(); ++l) {
        int depth = 0;
        int lone = -1;
        for (size_t k = 0; k < loopNodes[l].size() && lone < 0; ++k)
            if (loopsAt[static_cast<size_t>(loopNodes[l][k])] == 1)
                lone = loops[l].indices[k];
        for (size_t m = 0; m < loops.size(); ++m) {
            if (m == l || bounds[m].minX > bounds[l].minX || bounds[m].maxX < bounds[l].maxX ||
                bounds[m].minY > bounds[l].minY || bounds[m].maxY < bounds[l].maxY)
                continue;
            if (lone >= 0) {
                depth += contains(m, at(lone)) ? 1 : 0;
                continue;
            }
            sortedKeys(m);
            // A vertex of this loop that the other lacks, else the middle of
            // an edge it lacks: loops only touch, so that point lies clearly
            // inside or outside the other loop.
            const std::vector<int> &own = loops[l].indices;
            bool decided = false;
            for (int index : own) {
                const kmt::Vector2D &p = at(index);
                if (std::binary_search(vertexKeys[m].begin(), vertexKeys[m].end(), Key{p.x, p.y}))
                    continue;
                depth += contains(m, p) ? 1 : 0;
                decided = true;
                break;
            }
            for (size_t i = 0, j = own.size() - 1; i < own.size() && !decided; j = i++) {
                const kmt::Vector2D &a = at(own[j]), &b = at(own[i]);
                if (std::binary_search(edgeKeys[m].begin(), edgeKeys[m].end(),
                                       std::pair<Key, Key>(std::minmax(Key{a.x, a.y}, Key{b.x, b.y}))))
                    continue;
                depth += contains(m, {(a.x + b.x) / 2, (a.y + b.y) / 2}) ? 1 : 0;
                decided = true;
                // The rounded middle may lie off the edge it stands for.
                exact = false;
            }
            if (!decided)
                exact = false; // a loop running all along the other
        }
        loops[l].outer = depth % 2 == 0;
    }
    if (exactRoles)
        *exactRoles = exact && loopEdges == kept.size();
    return loops;
}
