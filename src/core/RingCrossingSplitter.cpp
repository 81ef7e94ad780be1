#include "core/RingCrossingSplitter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "core/PlaneBoxPairs.h"
#include "core/FibonacciHash.h"
#include "core/ScratchList.h"

namespace {

struct Edge {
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

// Numbers positions in the order they are first asked for, from a hash
// table of their coordinates.
class PositionTable {
  public:
    // The slots a table for about `expected` positions needs.
    static size_t SlotCount(size_t expected) {
        size_t size = 16;
        while (size < 2 * expected)
            size *= 2;
        return size;
    }

    // Empties the table for about `expected` positions, its slots in
    // `slots`, room for `room` of them, at least SlotCount(expected). All
    // the room is taken that a power of two allows: the fewer slots are
    // taken, the fewer lookups meet another position's slot first, and
    // whether they do is a coin toss the processor cannot foresee.
    void Reset(size_t expected, int *slots, size_t room) {
        size_t size = SlotCount(expected);
        while (2 * size <= room)
            size *= 2;
        slots_ = slots;
        std::fill(slots, slots + size, -1);
        mask_ = size - 1;
        bits_ = fibonaccihash::BitsOf(size);
        firsts_.clear();
        visits_.clear();
        firsts_.reserve(expected);
        visits_.reserve(expected);
    }

    // The position of point `index`, whose coordinates `at(index)` gives.
    template <typename At>
    int Of(int index, At &&at) {
        const kmt::Vector2D &p = at(index);
        for (size_t slot = fibonaccihash::Slot(fibonaccihash::PositionKey(p.x, p.y), bits_);;
             slot = (slot + 1) & mask_) {
            const int node = slots_[slot];
            if (node < 0) {
                slots_[slot] = static_cast<int>(firsts_.size());
                firsts_.push_back(index);
                visits_.push_back(1);
                return slots_[slot];
            }
            const kmt::Vector2D &key = at(firsts_[static_cast<size_t>(node)]);
            if (key.x == p.x && key.y == p.y) {
                ++visits_[static_cast<size_t>(node)];
                return node;
            }
        }
    }

    // The first point asked for at each position, by number: its
    // coordinates are the position's.
    const std::vector<int> &Firsts() const { return firsts_; }
    // How often each position was asked for.
    const std::vector<int> &Visits() const { return visits_; }

  private:
    int *slots_ = nullptr;
    size_t mask_ = 0;
    unsigned bits_ = 4;
    std::vector<int> firsts_;
    std::vector<int> visits_;
};

// Two lanes of doubles: a box's lower corner, or its upper one.
typedef double CornerLanes __attribute__((vector_size(16)));
typedef long long CornerMask __attribute__((vector_size(16)));

// Whether two boxes meet, from both corners' comparisons at once and
// without a jump: among the near boxes the tree pairs, which comparison
// fails is close to a coin toss, and mispredicted jumps cost more than the
// comparisons.
bool BoxesMeet(const PlaneBox &a, const PlaneBox &b) {
    CornerLanes aLow, aHigh, bLow, bHigh;
    std::memcpy(&aLow, &a.minX, sizeof aLow);
    std::memcpy(&aHigh, &a.maxX, sizeof aHigh);
    std::memcpy(&bLow, &b.minX, sizeof bLow);
    std::memcpy(&bHigh, &b.maxX, sizeof bHigh);
    const CornerMask meet = (aLow <= bHigh) & (bLow <= aHigh);
    return (meet[0] & meet[1]) != 0;
}

// The most edges a run of the tree below holds.
constexpr size_t kRunLimit = 16;

// Calls `pair(i, j)`, i < j, once for each two of `boxes` that meet
// (touching counts) and lie in different runs, but for boxes i and i + 1
// where `linked(i)`: those the caller pairs itself. Runs are ranges of at
// most kRunLimit boxes, run r from runStarts[r] to runStarts[r + 1], and
// the caller knows no two boxes within one run need pairing. The runs are
// leaves of a binary tree in their order, each tree node holding the box
// around its leaves; two nodes are looked into only where their boxes meet.
// False, with only some pairs called, once more than `budget` box tests
// would be needed. `tree` is room for the tree's boxes.
template <typename Linked, typename Pair>
bool BoxTreePairs(const PlaneBox *boxes, const std::vector<uint32_t> &runStarts, size_t budget,
                  std::vector<PlaneBox> &tree, Linked &&linked, Pair &&pair) {
    const size_t leaves = runStarts.size() - 1;
    size_t width = 1; // leaves in the tree, empty ones past the runs
    while (width < leaves)
        width *= 2;
    // Node 1 is the root, node n has children 2n and 2n + 1; leaf l is node
    // width + l. An empty box meets nothing.
    tree.assign(2 * width, PlaneBox{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX});
    for (size_t l = 0; l < leaves; ++l) {
        PlaneBox &node = tree[width + l];
        for (size_t k = runStarts[l]; k < runStarts[l + 1]; ++k)
            node = {std::min(node.minX, boxes[k].minX), std::min(node.minY, boxes[k].minY),
                    std::max(node.maxX, boxes[k].maxX), std::max(node.maxY, boxes[k].maxY)};
    }
    for (size_t n = width - 1; n >= 1; --n) {
        const PlaneBox &a = tree[2 * n], &b = tree[2 * n + 1];
        tree[n] = {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
                   std::max(a.maxY, b.maxY)};
    }
    size_t tests = 0;
    // Node pairs still to look into, a node paired with itself standing for
    // the pairs within it. Each pair taken out puts at most four of the
    // level below in, and those of a level are taken out before any of the
    // level above: at most four wait per level of the tree. A pair is
    // written in the first free place before the test whether it is kept.
    std::pair<uint32_t, uint32_t> open[4 * 34 + 1];
    size_t waiting = 0;
    open[waiting++] = {1, 1};
    while (waiting > 0) {
        const auto [m, n] = open[--waiting];
        if (m >= width) {
            if (m == n)
                continue;
            const size_t fromM = runStarts[m - width], endM = runStarts[m - width + 1];
            const size_t fromN = runStarts[n - width], endN = runStarts[n - width + 1];
            // Two runs side by side along a ring meet near one end of
            // each: only the few boxes meeting the other run's box are
            // paired.
            // Each box is written down and counted only where it meets,
            // without a jump.
            size_t near[kRunLimit], nearCount = 0;
            for (size_t j = fromN; j < endN; ++j) {
                near[nearCount] = j;
                nearCount += BoxesMeet(boxes[j], tree[m]);
            }
            size_t nearM[kRunLimit], nearMCount = 0;
            for (size_t i = fromM; i < endM && nearCount > 0; ++i) {
                nearM[nearMCount] = i;
                nearMCount += BoxesMeet(boxes[i], tree[n]);
            }
            for (size_t h = 0; h < nearMCount; ++h) {
                const size_t i = nearM[h];
                for (size_t k = 0; k < nearCount; ++k)
                    if (BoxesMeet(boxes[i], boxes[near[k]]) && (near[k] != i + 1 || !linked(i)))
                        pair(i, near[k]);
            }
            tests += (endM - fromM) * (endN - fromN);
        } else if (m == n) {
            open[waiting] = {2 * m, 2 * m + 1};
            waiting += BoxesMeet(tree[2 * m], tree[2 * m + 1]);
            for (const uint32_t child : {2 * m + 1, 2 * m})
                if (child < width && tree[child].minX <= tree[child].maxX)
                    open[waiting++] = {child, child};
            ++tests;
        } else {
            for (const uint32_t a : {2 * m, 2 * m + 1})
                for (const uint32_t b : {2 * n, 2 * n + 1}) {
                    open[waiting] = {a, b};
                    waiting += BoxesMeet(tree[a], tree[b]);
                }
            tests += 4;
        }
        if (tests > budget)
            return false;
    }
    return true;
}

// OrientationSignIsExact, inlined where every pair of near edges is asked.
inline bool SignIsExact(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c) {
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

} // namespace

bool OrientationSignIsExact(const kmt::Vector2D &a, const kmt::Vector2D &b,
                            const kmt::Vector2D &c) {
    return SignIsExact(a, b, c);
}

namespace {

// The side of line ab that c lies on, +1 left, -1 right, 0 on it, as exact
// arithmetic has it; 2 when rounding leaves it open.
int ExactSide(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c) {
    if (!SignIsExact(a, b, c))
        return 2;
    const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

bool SamePosition(const kmt::Vector2D &a, const kmt::Vector2D &b) {
    return a.x == b.x && a.y == b.y;
}

// EdgeContactIsExact of two edges from v, to p and to q: they meet only at
// v unless they run along each other from there.
inline bool BendIsExact(const kmt::Vector2D &v, const kmt::Vector2D &p, const kmt::Vector2D &q) {
    const double px = p.x - v.x, py = p.y - v.y, qx = q.x - v.x, qy = q.y - v.y;
    const double dot = px * qx + py * qy;
    const double magnitude = std::abs(px * qx) + std::abs(py * qy);
    if (dot < 0 && magnitude > 1e-280 && -dot > 4 * DBL_EPSILON * magnitude)
        return true;
    return px * qy - py * qx != 0 && SignIsExact(v, p, q);
}

// BendIsExact, told from the signs of the products where they settle it,
// as they do at nearly every bend along a ring going on one way in x or in
// y. Where px qx and py qy are both at most zero, the dot product is their
// sum, no cancellation, clearly below zero; where one is below zero and the
// other above, px qy and py qx have opposite signs, and the cross product
// is their difference, again no cancellation. Either holds beyond rounding
// unless the products are subnormal or overflow.
//
// QuickBendSettles tells whether the signs settle it, without a jump: along
// a ring which case a bend falls in is a coin toss.
[[gnu::always_inline]] inline bool QuickBendSettles(const kmt::Vector2D &v, const kmt::Vector2D &p,
                                                     const kmt::Vector2D &q) {
    const double px = p.x - v.x, py = p.y - v.y, qx = q.x - v.x, qy = q.y - v.y;
    const double xx = px * qx, yy = py * qy;
    const bool back = (xx <= 0) & (yy <= 0);
    const bool across = ((xx < 0) & (yy > 0)) | ((xx > 0) & (yy < 0));
    const double turn = std::abs(px * qy) + std::abs(py * qx);
    const double magnitude = back ? -(xx + yy) : across ? turn : 0.0;
    return (magnitude > 1e-280) & (magnitude <= DBL_MAX);
}

[[gnu::always_inline]] inline bool QuickBendIsExact(const kmt::Vector2D &v, const kmt::Vector2D &p,
                                                     const kmt::Vector2D &q) {
    return QuickBendSettles(v, p, q) || BendIsExact(v, p, q);
}

// EdgeContactIsExact, inlined where every pair of near edges is asked.
inline bool ContactIsExact(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c,
                           const kmt::Vector2D &d) {
    if (SamePosition(a, c) || SamePosition(a, d))
        return QuickBendIsExact(a, b, SamePosition(a, c) ? d : c);
    if (SamePosition(b, c) || SamePosition(b, d))
        return QuickBendIsExact(b, a, SamePosition(b, c) ? d : c);
    // Both ends of one edge clearly on one side of the other's line keep
    // the two apart, however near the line the other ends lie.
    const int sc = ExactSide(a, b, c), sd = ExactSide(a, b, d);
    if (sc != 0 && sc != 2 && sc == sd)
        return true;
    const int sa = ExactSide(c, d, a), sb = ExactSide(c, d, b);
    return (sa != 0 && sa != 2 && sa == sb) || (sa != 2 && sb != 2 && sc != 2 && sd != 2);
}

} // namespace

bool EdgeContactIsExact(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c,
                        const kmt::Vector2D &d) {
    return ContactIsExact(a, b, c, d);
}

namespace {

// Whether loop `holder` holds loop `loop`, asked at a point of `loop`.
struct Question {
    int holder, loop;
    kmt::Vector2D point;
    bool inside = false;
};

// The working lists of one split, kept for the thread between calls and
// only ever grown: a split of a ring of many thousand points needs some
// megabytes of them, and lists given back to the system at the end of each
// call were faulted in afresh, page by page, by the next one.
struct SplitScratch {
    ScratchList<Edge> edges;
    std::vector<int> cutListOf;
    std::vector<std::vector<Cut>> cutLists; // the first `cutListsUsed` in use
    std::vector<PlaneBox> boxes, tree;
    std::vector<uint32_t> runStarts;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // The edges' boxes while pairs are found, then the lists of the cut
    // rings' entries: the boxes are done with before the entries are laid.
    ScratchList<std::byte> room;
    std::vector<int> ringEnds, shared;
    PositionTable positions;
    std::vector<std::pair<int, int>> around;
    std::vector<std::pair<double, int>> byAngle;
    std::vector<int> begins;
    std::vector<std::pair<int, size_t>> atLowest;
    std::vector<int> seenAt, loopNodes, loopNodeStarts;
    std::vector<PlaneBox> bounds;
    using Key = std::pair<double, double>;
    std::vector<std::vector<Key>> vertexKeys;
    std::vector<std::vector<std::pair<Key, Key>>> edgeKeys;
    std::vector<Question> questions;
    std::vector<int> byHolder, depths;
    std::vector<double> heights;
};

} // namespace

std::vector<RingLoop> SplitRingsAtCrossings(const std::vector<kmt::Vector2D> &points,
                                            const std::vector<std::vector<int>> &rings,
                                            std::vector<kmt::Vector2D> &crossings,
                                            bool *everyPiece, bool *exactRoles) {
    thread_local SplitScratch scratch;
    // Cleared by the first test whose outcome rounding could have turned.
    bool exact = true;
    const int base = static_cast<int>(points.size());
    auto at = [&](int index) -> const kmt::Vector2D & {
        return index < base ? points[index] : crossings[index - base];
    };
    // The edges of all rings, ring after ring.
    size_t edgeCount = 0;
    for (const std::vector<int> &ring : rings)
        edgeCount += ring.size();
    Edge *const edges = scratch.edges.Fit(edgeCount);
    for (size_t r = 0, e = 0; r < rings.size(); ++r) {
        const std::vector<int> &ring = rings[r];
        if (ring.empty())
            continue;
        for (size_t k = 0; k + 1 < ring.size(); ++k)
            edges[e++] = {ring[k], ring[k + 1]};
        edges[e++] = {ring.back(), ring.front()};
    }
    // The points cut into an edge, kept only for the few edges cut.
    // Marked uncut (-1) once the edges turning back are paired, below:
    // until then it lists those edges.
    std::vector<int> &cutListOf = scratch.cutListOf;
    cutListOf.resize(edgeCount);
    std::vector<std::vector<Cut>> &cutLists = scratch.cutLists;
    size_t cutListsUsed = 0;
    auto cutsOf = [&](size_t edge) -> std::vector<Cut> & {
        if (cutListOf[edge] < 0) {
            cutListOf[edge] = static_cast<int>(cutListsUsed);
            if (cutListsUsed == cutLists.size())
                cutLists.emplace_back();
            cutLists[cutListsUsed++].clear();
        }
        return cutLists[static_cast<size_t>(cutListOf[edge])];
    };
    // Done with once the pairs are sorted, below: their room is used again.
    PlaneBox *const boxes =
        reinterpret_cast<PlaneBox *>(scratch.room.Fit(edgeCount * sizeof(PlaneBox)));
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
    std::vector<std::pair<uint32_t, uint32_t>> &pairs = scratch.pairs; // edge f, edge h left of it
    pairs.clear();
    auto tryPair = [&](size_t i, size_t j) {
        if (leftOf(j, i))
            std::swap(i, j);
        const Edge &f = edges[j], &h = edges[i];
        const kmt::Vector2D &a = points[h.from], &b = points[h.to];
        const kmt::Vector2D &c = points[f.from], &d = points[f.to];
        bool meets;
        // Most pairs are neighbours along a ring, one's end the other's
        // start. That shared point is no inner point of either, and its
        // side of the edge starting there comes out exactly zero (from a
        // zero difference), so they never lie strictly apart: of the
        // general test below only a far end on the other's line is left.
        if (h.to == f.from) {
            if (exactRoles && exact)
                exact = SamePosition(a, b) || SamePosition(a, d) ? ContactIsExact(a, b, c, d)
                                                                 : BendIsExact(b, a, d);
            meets = inner(h, f.to, Cross(b.x - a.x, b.y - a.y, d.x - a.x, d.y - a.y)) ||
                    inner(f, h.from, Cross(d.x - c.x, d.y - c.y, a.x - c.x, a.y - c.y));
        } else if (f.to == h.from) {
            if (exactRoles && exact)
                exact = BendIsExact(a, b, SamePosition(a, c) ? d : c);
            meets = inner(h, f.from, Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y)) ||
                    inner(f, h.to, Cross(d.x - c.x, d.y - c.y, b.x - c.x, b.y - c.y));
        } else {
            double o[4];
            orientations(f, h, o);
            if (exactRoles && exact)
                exact = ContactIsExact(a, b, c, d);
            meets = (strictlyApart(o[0], o[1]) && strictlyApart(o[2], o[3])) ||
                    inner(h, f.from, o[0]) || inner(h, f.to, o[1]) || inner(f, h.from, o[2]) ||
                    inner(f, h.to, o[3]);
        }
        if (meets)
            pairs.emplace_back(static_cast<uint32_t>(j), static_cast<uint32_t>(i));
    };
    // The edges' boxes in ring order: neighbours along a ring lie near each
    // other, which the tree of boxes below relies on. Its leaves are runs of
    // linked edges going one way in x (each step's end further along x than
    // its start), or one way in y. Within such a run edges that are not
    // neighbours span apart in that coordinate, so their boxes never meet.
    //
    // An edge and the next one from its end (`linked`) always meet, and are
    // paired here. Where they go on one way in x, or in y, they meet only
    // at their shared end: each holds no other point of that coordinate the
    // shared end has. Only where the ring turns back both ways can one lie
    // along the other.
    auto linked = [&](size_t i) { return edges[i].to == edges[i + 1].from; };
    //
    // Ways are told from the signs of the steps' differences, which are
    // exact: two steps go one way where the product of their differences
    // is above zero (a product rounded to zero only takes the longer way).
    std::vector<uint32_t> &runStarts = scratch.runStarts;
    runStarts.clear();
    double wasX = 0, wasY = 0; // the step of the edge before in x and in y
    double runX = 0, runY = 0; // the step of the run's first edge; 0 once the run goes no one way
    // The edges turning back both ways from the one before, paired after
    // the loop: whether an edge does is a coin toss along a ring, so the
    // loop notes it without a jump, in the room of the cut lists' marks.
    int *const turns = cutListOf.data();
    size_t turnCount = 0;
    for (size_t i = 0; i < edgeCount; ++i) {
        const kmt::Vector2D &p = points[edges[i].from], &q = points[edges[i].to];
        boxes[i] = {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x),
                    std::max(p.y, q.y)};
        const double stepX = q.x - p.x, stepY = q.y - p.y;
        if (i > 0 && linked(i - 1)) {
            const bool goesOn = (stepX * wasX > 0) | (stepY * wasY > 0);
            turns[turnCount] = static_cast<int>(i);
            turnCount += !goesOn;
            if (exactRoles && exact) {
                const kmt::Vector2D &o = points[edges[i - 1].from];
                if (goesOn & !QuickBendSettles(p, o, q))
                    exact = BendIsExact(p, o, q);
            }
            wasX = stepX;
            wasY = stepY;
            const bool onX = stepX * runX > 0, onY = stepY * runY > 0;
            if ((onX || onY) && i - runStarts.back() < kRunLimit) {
                runX = onX ? runX : 0;
                runY = onY ? runY : 0;
                continue;
            }
        }
        runStarts.push_back(static_cast<uint32_t>(i));
        runX = wasX = stepX;
        runY = wasY = stepY;
    }
    runStarts.push_back(static_cast<uint32_t>(edgeCount));
    for (size_t t = 0; t < turnCount; ++t)
        tryPair(static_cast<size_t>(turns[t]) - 1, static_cast<size_t>(turns[t]));
    cutListOf.assign(edgeCount, -1);
    const size_t linkedPairs = pairs.size();
    const bool linkedExact = exact;
    // Every pair of edges whose boxes meet is tried once, from a tree of the
    // boxes of runs of edges along the rings. Two runs are looked into only
    // where their boxes meet: along a ring that is mostly a run and its
    // neighbours, so a ring costs a few box tests per edge, not a sort.
    // Rings whose runs sprawl (long edges side by side in one run, a ring
    // jumping to and fro) could make that quadratic: past a budget the grid
    // of the boxes pairs them instead, from the start.
    const size_t budget = 64 * edgeCount + 4096;
    if (!BoxTreePairs(boxes, runStarts, budget, scratch.tree, linked, tryPair)) {
        std::vector<PlaneBox> &boxList = scratch.boxes;
        boxList.assign(boxes, boxes + edgeCount);
        pairs.resize(linkedPairs);
        exact = linkedExact;
        AnyPairSharingACell(boxList, [&](size_t i, size_t j) {
            if (std::max(i, j) != std::min(i, j) + 1 || !linked(std::min(i, j)))
                tryPair(i, j);
            return false;
        });
    }
    std::sort(pairs.begin(), pairs.end(), [&](const auto &p, const auto &q) {
        return p.first != q.first ? leftOf(p.first, q.first) : leftOf(p.second, q.second);
    });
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
            auto cutAt = [&](size_t cut, int vertex, double side) {
                const Edge &edge = edges[cut];
                if (side != 0 || vertex == edge.from || vertex == edge.to)
                    return;
                const kmt::Vector2D &p = points[edge.from], &q = points[edge.to];
                const kmt::Vector2D &v = points[vertex];
                const double length = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
                const double t = ((v.x - p.x) * (q.x - p.x) + (v.y - p.y) * (q.y - p.y)) / length;
                if (t > 0 && t < 1)
                    cutsOf(cut).push_back({t, vertex});
            };
            cutAt(g, f.from, o1);
            cutAt(g, f.to, o2);
            cutAt(e, h.from, o3);
            cutAt(e, h.to, o4);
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
            auto cutThrough = [&](size_t cut) {
                const Edge &edge = edges[cut];
                if (snapped == edge.from || snapped == edge.to)
                    return;
                const kmt::Vector2D &p = points[edge.from], &q = points[edge.to];
                const kmt::Vector2D &v = points[snapped];
                if ((v.x == p.x && v.y == p.y) || (v.x == q.x && v.y == q.y))
                    return;
                const double length = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
                const double along = ((v.x - p.x) * (q.x - p.x) + (v.y - p.y) * (q.y - p.y)) / length;
                cutsOf(cut).push_back({std::clamp(along, 0.0, 1.0), snapped});
            };
            cutThrough(g);
            cutThrough(e);
            continue;
        }
        // Three or more edges through one point meet there pair by pair, and
        // each pair's crossing rounds its own way: points a few units of the
        // last place apart would leave a speck of a loop whose edges cross
        // again. A crossing already cut into either edge within rounding of
        // this one is the same point.
        cutsOf(g); // both lists made before either is held: making one may move the other
        cutsOf(e);
        std::vector<Cut> &hCuts = cutsOf(g), &fCuts = cutsOf(e);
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

    // The rings with the points cut into their edges: entry k of `cut` is a
    // point index, and piece k runs from entry k to the next entry along its
    // ring.
    size_t entries = edgeCount;
    for (size_t l = 0; l < cutListsUsed; ++l)
        entries += cutLists[l].size();
    // The entries' lists, in the room the boxes had: the cut rings, their
    // positions, the next entry along each ring, each end's partner, the
    // walks' path and its positions (a walk visits each piece once, and its
    // start once more), then whether each piece is kept and traced. The
    // table of positions has its slots where the next entries, partners,
    // path and marks come later.
    const size_t intCount =
        3 * entries + std::max(2 * entries + 2 * (entries + 1), PositionTable::SlotCount(entries));
    std::byte *const room = scratch.room.Fit(intCount * sizeof(int) + 2 * entries);
    int *const cut = reinterpret_cast<int *>(room);
    int *const node = cut + entries;
    int *const after = node + entries;
    int *const partnerOf = after + entries;
    int *const path = partnerOf + 2 * entries;
    int *const pathNodes = path + entries + 1;
    char *const kept = reinterpret_cast<char *>(room + intCount * sizeof(int));
    char *const traced = kept + entries;
    std::vector<int> &ringEnds = scratch.ringEnds; // past each ring's last entry
    ringEnds.clear();
    for (size_t r = 0, edge = 0, k = 0; r < rings.size(); ++r) {
        for (const int vertex : rings[r]) {
            cut[k++] = vertex;
            if (cutListOf[edge++] < 0)
                continue;
            std::vector<Cut> &edgeCuts = cutLists[static_cast<size_t>(cutListOf[edge - 1])];
            std::sort(edgeCuts.begin(), edgeCuts.end(),
                      [](const Cut &a, const Cut &b) { return a.t < b.t; });
            for (const Cut &point : edgeCuts)
                cut[k++] = point.index;
        }
        ringEnds.push_back(static_cast<int>(k));
    }
    // Positions: points of equal coordinates are one.
    PositionTable &positions = scratch.positions;
    positions.Reset(entries, after,
                    intCount - 2 * entries + 2 * entries / sizeof(int));
    for (size_t k = 0; k < entries; ++k)
        node[k] = positions.Of(cut[k], at);
    const std::vector<int> &firsts = positions.Firsts();
    auto where = [&](int position) -> const kmt::Vector2D & {
        return at(firsts[static_cast<size_t>(position)]);
    };
    const std::vector<int> &visits = positions.Visits();
    const size_t nodeCount = firsts.size();
    // A piece has two ends, 2k at its start (entry k) and 2k + 1 at its far
    // end (the next entry along the ring). A walk arriving at an end leaves
    // by its partner: at a position visited once the other piece there
    // along the ring; at the others (-1 for now) one chosen below.
    //
    // A piece is kept unless its ends are one position or it runs between
    // the same two positions as other pieces, an even number of them all
    // told: the even-odd region depends only on which edges are there an
    // odd number of times. Other pieces run between a piece's positions
    // only where both are visited more than once, or where the ring turns
    // straight back at a position it visits once (a vertex cut into the
    // edge that leaves it, or a spike): those pieces (`shared`) are paired.
    std::vector<int> &shared = scratch.shared;
    shared.clear();
    // Position, end: ends at positions visited more than once.
    std::vector<std::pair<int, int>> &around = scratch.around;
    around.clear();
    for (size_t r = 0, first = 0; r < ringEnds.size(); first = static_cast<size_t>(ringEnds[r++])) {
        const size_t last = static_cast<size_t>(ringEnds[r]);
        if (first == last)
            continue;
        // Each step's far end is the next one's start: carried along.
        int a = node[first];
        bool manyA = visits[static_cast<size_t>(a)] > 1;
        for (size_t k = first, previous = last - 1; k < last; previous = k++) {
            const size_t next = k + 1 < last ? k + 1 : first;
            const size_t afterNext = next + 1 < last ? next + 1 : first;
            after[k] = static_cast<int>(next);
            const int b = node[next];
            const bool manyB = visits[static_cast<size_t>(b)] > 1;
            partnerOf[2 * k] = manyA ? -1 : static_cast<int>(2 * previous + 1);
            partnerOf[2 * k + 1] = manyB ? -1 : static_cast<int>(2 * next);
            kept[k] = a != b;
            if (a != b) {
                if (manyA)
                    around.emplace_back(a, static_cast<int>(2 * k));
                if (manyB)
                    around.emplace_back(b, static_cast<int>(2 * k + 1));
                if ((manyA || node[previous] == b) && (manyB || node[afterNext] == a))
                    shared.push_back(static_cast<int>(k));
            }
            a = b;
            manyA = manyB;
        }
    }
    auto nodeAt = [&](int end) {
        return node[static_cast<size_t>(end & 1 ? after[static_cast<size_t>(end >> 1)] : end >> 1)];
    };
    auto positionsOf = [&](int piece) {
        return std::minmax(node[static_cast<size_t>(piece)],
                           node[static_cast<size_t>(after[static_cast<size_t>(piece)])]);
    };
    std::sort(shared.begin(), shared.end(), [&](int p, int q) {
        const auto a = positionsOf(p), b = positionsOf(q);
        return a != b ? a < b : p < q;
    });
    for (size_t i = 0; i < shared.size();) {
        size_t j = i + 1;
        while (j < shared.size() && positionsOf(shared[j]) == positionsOf(shared[i]))
            ++j;
        // The first along the rings stands for an odd number of them.
        for (size_t m = (j - i) % 2 == 1 ? i + 1 : i; m < j; ++m)
            kept[static_cast<size_t>(shared[m])] = 0;
        i = j;
    }
    const size_t keptCount = static_cast<size_t>(std::count(kept, kept + entries, 1));

    // Positions and pieces are ordered by coordinates, so that the loops
    // come out the same however the positions were numbered: a piece by its
    // lower position, then its upper one.
    auto precedes = [&](int a, int b) {
        const kmt::Vector2D &p = where(a), &q = where(b);
        return p.x < q.x || (p.x == q.x && p.y < q.y);
    };
    auto span = [&](int piece) { // its lower position, then its upper one
        const int a = node[static_cast<size_t>(piece)], b = node[static_cast<size_t>(after[static_cast<size_t>(piece)])];
        return precedes(b, a) ? std::make_pair(b, a) : std::make_pair(a, b);
    };
    auto spanBefore = [&](const std::pair<int, int> &p, const std::pair<int, int> &q) {
        return p.first != q.first ? precedes(p.first, q.first) : p.second != q.second && precedes(p.second, q.second);
    };
    auto pieceBefore = [&](int p, int q) { return spanBefore(span(p), span(q)); };
    auto lowEnd = [&](int piece) { return precedes(nodeAt(2 * piece + 1), nodeAt(2 * piece)) ? 2 * piece + 1 : 2 * piece; };

    // Around each position its pieces in order of direction; each turns onto
    // its neighbour in that order, so that paths through a position they
    // share, be it a crossing point or a vertex of several rings, touch
    // there instead of crossing. A position visited once joins its two
    // pieces along the ring.
    {
        around.erase(std::remove_if(around.begin(), around.end(),
                                    [&](const std::pair<int, int> &end) { return !kept[static_cast<size_t>(end.second >> 1)]; }),
                     around.end());
        std::sort(around.begin(), around.end());
        std::vector<std::pair<double, int>> &byAngle = scratch.byAngle;
        for (size_t i = 0; i < around.size();) {
            size_t j = i + 1;
            while (j < around.size() && around[j].first == around[i].first)
                ++j;
            const kmt::Vector2D &o = where(around[i].first);
            byAngle.clear();
            for (size_t m = i; m < j; ++m) {
                const kmt::Vector2D &q = where(nodeAt(around[m].second ^ 1));
                byAngle.emplace_back(j - i > 2 ? std::atan2(q.y - o.y, q.x - o.x) : 0.0,
                                     around[m].second);
            }
            std::sort(byAngle.begin(), byAngle.end(), [&](const auto &a, const auto &b) {
                return a.first != b.first ? a.first < b.first : pieceBefore(a.second >> 1, b.second >> 1);
            });
            for (size_t m = 0; m + 1 < byAngle.size(); m += 2) {
                partnerOf[static_cast<size_t>(byAngle[m].second)] = byAngle[m + 1].second;
                partnerOf[static_cast<size_t>(byAngle[m + 1].second)] = byAngle[m].second;
            }
            i = j;
        }
    }
    auto partner = [&](int end) { return partnerOf[static_cast<size_t>(end)]; };

    // Every position has an even number of ends (each visit brings two, and
    // pieces drop out with both ends at one position or in pairs between
    // two), so all ends pair up and each walk follows a closed path round.
    // A path is walked from its first piece in order, leaving it by its
    // lower position, and paths in the order of their first pieces.
    //
    // The first piece has the path's lowest position as one end, so the
    // trace round a path compares only the position each piece leaves
    // from with the lowest so far, and afterwards orders the few pieces
    // at the lowest by their spans, ties by when the trace met them.
    std::vector<int> &begins = scratch.begins;
    begins.clear();
    std::fill(traced, traced + entries, 0);
    // An end leaving the lowest position, its step.
    std::vector<std::pair<int, size_t>> &atLowest = scratch.atLowest;
    for (size_t k = 0; k < entries; ++k) {
        if (!kept[k] || traced[k])
            continue;
        const int start = static_cast<int>(2 * k);
        int lowest = nodeAt(start);
        double lowestX = where(lowest).x;
        double lowestY = where(lowest).y;
        atLowest.clear();
        size_t steps = 0;
        bool closed = false;
        for (int end = start; end >= 0; ++steps) {
            traced[static_cast<size_t>(end >> 1)] = 1;
            const int from = nodeAt(end);
            if (from != lowest) {
                const kmt::Vector2D &key = where(from);
                if (key.x < lowestX || (key.x == lowestX && key.y < lowestY)) {
                    lowest = from;
                    lowestX = key.x;
                    lowestY = key.y;
                    atLowest.clear();
                }
            }
            if (from == lowest)
                atLowest.emplace_back(end, steps);
            end = partner(end ^ 1);
            if (end == start) {
                closed = true;
                break;
            }
        }
        // Each visit of the lowest position: the piece leaving it, and the
        // piece arriving there one step before (the last step, before the
        // first, on a path that closed).
        int first = -1;
        size_t firstStep = 0;
        auto consider = [&](int piece, size_t step) {
            if (first < 0 || pieceBefore(piece, first) ||
                (!pieceBefore(first, piece) && step < firstStep)) {
                first = piece;
                firstStep = step;
            }
        };
        for (const auto &[end, step] : atLowest) {
            consider(end >> 1, step);
            const int arriving = partner(end);
            if (arriving >= 0 && (step > 0 || closed))
                consider(arriving >> 1, step > 0 ? step - 1 : steps);
        }
        begins.push_back(first);
    }
    std::sort(begins.begin(), begins.end(), pieceBefore);

    // Each closed path, cut into loops wherever it comes back to a position
    // it visited: the loop between the two visits and the rest only touch.
    std::vector<RingLoop> loops;
    // The positions of each loop's points, loop l's from loopNodeStarts[l]
    // on, as many as it has points.
    std::vector<int> &loopNodes = scratch.loopNodes, &loopNodeStarts = scratch.loopNodeStarts;
    loopNodes.clear();
    loopNodeStarts.clear();
    // The trace's marks are done with: their room serves the walks.
    char *const done = traced;
    std::fill(done, done + entries, 0);
    // Where on the current path each position was visited; -1 when not.
    std::vector<int> &seenAt = scratch.seenAt;
    seenAt.assign(nodeCount, -1);
    size_t loopEdges = 0;
    size_t pathSize = 0; // the current path's length in `path` and `pathNodes`
    // The path back to where it visited a position before, taken off it as
    // a loop (found: where on the path that was).
    auto cutLoop = [&](int found) {
        const size_t from = static_cast<size_t>(found);
        RingLoop loop;
        loop.indices.assign(path + from, path + pathSize);
        if (loop.indices.size() >= 3) {
            loopEdges += loop.indices.size();
            loops.push_back(std::move(loop));
            loopNodeStarts.push_back(static_cast<int>(loopNodes.size()));
            loopNodes.insert(loopNodes.end(), pathNodes + from, pathNodes + pathSize);
        }
        for (size_t k = from + 1; k < pathSize; ++k)
            seenAt[static_cast<size_t>(pathNodes[k])] = -1;
        pathSize = from + 1;
    };
    auto visit = [&](int index, int position) {
        const int found = seenAt[static_cast<size_t>(position)];
        if (found >= 0) {
            cutLoop(found);
            return;
        }
        seenAt[static_cast<size_t>(position)] = static_cast<int>(pathSize);
        path[pathSize] = index;
        pathNodes[pathSize++] = position;
    };
    for (const int begin : begins) {
        if (done[static_cast<size_t>(begin)])
            continue;
        pathSize = 0;
        // Leave by an end of a piece, arrive at its other end, turn.
        const int start = lowEnd(begin);
        bool closed = true;
        for (int end = start;;) {
            done[static_cast<size_t>(end >> 1)] = 1;
            const size_t entry = static_cast<size_t>(end & 1 ? after[static_cast<size_t>(end >> 1)] : end >> 1);
            visit(cut[entry], node[entry]);
            const int next = partner(end ^ 1);
            if (next < 0) {
                // Ends pair up at every position (above); were one left
                // alone, the pieces missed would clear `everyPiece`.
                closed = false;
                break;
            }
            if (next == start)
                break;
            end = next;
        }
        // The last stretch closes back to the start.
        if (closed && pathSize > 0)
            visit(path[0], pathNodes[0]);
        for (size_t k = 0; k < pathSize; ++k)
            seenAt[static_cast<size_t>(pathNodes[k])] = -1;
    }

    // Each loop point starts one piece: as many as were kept, each walked
    // once, means none was left out.
    if (everyPiece)
        *everyPiece = loopEdges == keptCount;

    // A loop is a hole when an odd number of other loops hold it. Loops only
    // touch, so one of its vertices that is no vertex of the other loop lies
    // clearly inside or outside that loop.
    std::vector<PlaneBox> &bounds = scratch.bounds;
    bounds.assign(loops.size(), PlaneBox{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX});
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
    // Each loop's positions and edges, sorted once for the lookups below.
    using Key = std::pair<double, double>;
    std::vector<std::vector<Key>> &vertexKeys = scratch.vertexKeys;
    std::vector<std::vector<std::pair<Key, Key>>> &edgeKeys = scratch.edgeKeys;
    if (vertexKeys.size() < loops.size()) {
        vertexKeys.resize(loops.size());
        edgeKeys.resize(loops.size());
    }
    for (size_t m = 0; m < loops.size(); ++m) {
        vertexKeys[m].clear();
        edgeKeys[m].clear();
    }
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
    std::vector<int> &loopsAt = scratch.seenAt; // the walks' marks are done with
    loopsAt.assign(nodeCount, 0);
    for (const int position : loopNodes)
        ++loopsAt[static_cast<size_t>(position)];
    // Which point of each loop is asked about against each loop whose box
    // holds its box: a vertex of this loop that the other lacks, else the
    // middle of an edge it lacks. Loops only touch, so that point lies
    // clearly inside or outside the other loop.
    std::vector<Question> &questions = scratch.questions; // by loop, then by holder
    questions.clear();
    for (size_t l = 0; l < loops.size(); ++l) {
        int lone = -1;
        const int *const nodesOfLoop = loopNodes.data() + loopNodeStarts[l];
        for (size_t k = 0; k < loops[l].indices.size() && lone < 0; ++k)
            if (loopsAt[static_cast<size_t>(nodesOfLoop[k])] == 1)
                lone = loops[l].indices[k];
        for (size_t m = 0; m < loops.size(); ++m) {
            if (m == l || bounds[m].minX > bounds[l].minX || bounds[m].maxX < bounds[l].maxX ||
                bounds[m].minY > bounds[l].minY || bounds[m].maxY < bounds[l].maxY)
                continue;
            auto ask = [&](const kmt::Vector2D &p) {
                questions.push_back({static_cast<int>(m), static_cast<int>(l), p});
            };
            if (lone >= 0) {
                ask(at(lone));
                continue;
            }
            sortedKeys(m);
            const std::vector<int> &own = loops[l].indices;
            bool decided = false;
            for (int index : own) {
                const kmt::Vector2D &p = at(index);
                if (std::binary_search(vertexKeys[m].begin(), vertexKeys[m].end(), Key{p.x, p.y}))
                    continue;
                ask(p);
                decided = true;
                break;
            }
            for (size_t i = 0, j = own.size() - 1; i < own.size() && !decided; j = i++) {
                const kmt::Vector2D &a = at(own[j]), &b = at(own[i]);
                if (std::binary_search(edgeKeys[m].begin(), edgeKeys[m].end(),
                                       std::pair<Key, Key>(std::minmax(Key{a.x, a.y}, Key{b.x, b.y}))))
                    continue;
                ask({(a.x + b.x) / 2, (a.y + b.y) / 2});
                decided = true;
                // The rounded middle may lie off the edge it stands for.
                exact = false;
            }
            if (!decided)
                exact = false; // a loop running all along the other
        }
    }
    // Each loop answers all questions put to it in one pass over its edges
    // (a long loop may hold many others), an edge reading only the points
    // whose height lies within its span of y: no other point can have its
    // height between the edge's ends or lie level on it.
    std::vector<int> &byHolder = scratch.byHolder;
    byHolder.resize(questions.size());
    for (size_t q = 0; q < questions.size(); ++q)
        byHolder[q] = static_cast<int>(q);
    std::sort(byHolder.begin(), byHolder.end(), [&](int p, int q) {
        const Question &a = questions[static_cast<size_t>(p)], &b = questions[static_cast<size_t>(q)];
        return a.holder != b.holder ? a.holder < b.holder : a.point.y < b.point.y;
    });
    std::vector<double> &heights = scratch.heights;
    for (size_t first = 0; first < byHolder.size();) {
        const int m = questions[static_cast<size_t>(byHolder[first])].holder;
        size_t last = first;
        heights.clear();
        for (; last < byHolder.size() && questions[static_cast<size_t>(byHolder[last])].holder == m; ++last)
            heights.push_back(questions[static_cast<size_t>(byHolder[last])].point.y);
        const std::vector<int> &v = loops[static_cast<size_t>(m)].indices;
        // The first height not below the edge's lower end, moved on from
        // where the edge before had it: the heights it passes lie within
        // the span of one of the two edges, so moving costs no more than
        // reading the points.
        size_t from = 0;
        double ya = at(v.back()).y;
        for (size_t i = 0; i < v.size(); ++i) {
            const double yb = at(v[i]).y;
            const double low = std::min(ya, yb), high = std::max(ya, yb);
            ya = yb;
            while (from > 0 && heights[from - 1] >= low)
                --from;
            while (from < heights.size() && heights[from] < low)
                ++from;
            for (size_t k = from; k < heights.size() && heights[k] <= high; ++k) {
                Question &question = questions[static_cast<size_t>(byHolder[first + k])];
                edgeSide(v, i, question.point, question.inside);
            }
        }
        first = last;
    }
    // How many loops hold each loop.
    std::vector<int> &depths = scratch.depths;
    depths.assign(loops.size(), 0);
    for (const Question &question : questions)
        if (question.inside)
            ++depths[static_cast<size_t>(question.loop)];
    for (size_t l = 0; l < loops.size(); ++l)
        loops[l].outer = depths[l] % 2 == 0;
    // Loops only touch: those holding a loop hold each other in a chain,
    // the innermost held by all the others.
    for (const Question &question : questions) {
        const size_t l = static_cast<size_t>(question.loop);
        if (question.inside && depths[static_cast<size_t>(question.holder)] == depths[l] - 1)
            loops[l].enclosing = question.holder;
    }
    if (exactRoles)
        *exactRoles = exact && loopEdges == keptCount;
    return loops;
}
