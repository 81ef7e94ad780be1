#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/BlockedSweepLine.h"
#include "core/ScratchList.h"
#include "core/Vector2D.h"

// One ring of a polygon as an index range into a point list.
struct RingSpan {
    int first = 0;
    // Last index of the ring, its closing duplicate (if any) excluded.
    int last = 0;
    // Bounding circle; only filled when rings of both orientations are mixed.
    double centreX = 0.0;
    double centreY = 0.0;
    double radius = 0.0;
    // 0 when the ring repeated its first point at its end, 1 when it did not.
    uint8_t open = 1;
};

enum class VertexKind : uint8_t { Start = 0, End = 1, Regular = 2, Split = 3, Merge = 4 };

// Triangulates one ring group (an outer ring in clockwise order, x right and
// y up, followed by its holes in counter-clockwise order) by sweeping it into
// y-monotone polygons and triangulating each one with a stack. Appends
// counter-clockwise triangles as point indices.
//
// Built for one group, run once. All working state belongs to the object, so
// any number of triangulators may run on different threads at once.
class MonotoneTriangulator {
public:
    MonotoneTriangulator(const kmt::Vector2D *points, int pointCount, const RingSpan *rings,
                         int ringCount);
    MonotoneTriangulator(const MonotoneTriangulator &) = delete;
    MonotoneTriangulator &operator=(const MonotoneTriangulator &) = delete;
    ~MonotoneTriangulator();

    // 0 on success; 1 when the group cannot be partitioned (self-intersecting
    // or inconsistent rings, a face of the partition that cannot be closed or
    // has fewer than three corners, rings of fewer than two points, indices outside
    // the point list, coordinates that are not finite), appending nothing.
    int Run(std::vector<int> &triangles);

    // The group's vertices already in sweep order (top to bottom, left to
    // right at one height), as FindEdgeContact hands them out: Run then
    // takes them instead of sorting. Read by Run; a list that is not every
    // vertex of the group once, in that order, is passed over.
    void UseSweepOrder(const int *order, int count) {
        m_givenOrder = order;
        m_givenCount = count;
    }

    // Walks the faces of the partition by the positions of their corners:
    // at a point where rings touch, a face leaves by whichever edge of the
    // vertices there turns most sharply, not only by the edges of the
    // vertex it arrived at. Needed where three or more loops meet at one
    // point; set before Run.
    void WalkFacesByPosition() { m_byPosition = true; }

    // True when the ring successor of v lies above v or at v's position:
    // v then lies on the left boundary of the interior.
    bool IsOnLeftChain(int v) const;
    VertexKind KindOf(int v) const { return m_slots[v].kind; }
    bool NeedsPartition() const { return m_needsPartition; }
    int DiagonalCount() const { return m_diagonalCount; }
    int MonotonePolygonCount() const { return m_monotoneCount; }

private:
    bool IsValidGroup() const;
    // False when a coordinate is not finite.
    bool ClassifyVertices();
    void SortEvents();
    bool TakeGivenOrder();
    void OrderCoincidentEvents();
    int MakeMonotone();
    int ExtractMonotonePolygons(std::vector<int> &triangles);
    // Numbers the positions of the vertices: m_place, m_placeStart.
    void NumberPlaces();
    int ExtractFacesByPosition(std::vector<int> &triangles);
    void BuildAdjacency();
    // The targets of vertex v: the first adjacencyCount of them are not
    // walked yet.
    int *AdjacencyOf(int v);
    // Of the `count` targets in `list` of the vertex `here`, reached from
    // `previous` (toBack points back there), the one turning most sharply
    // left; taken out of the list.
    int TakeSharpestTurn(int *list, int count, int previous, int here, double toBackX,
                         double toBackY) const;
    void TriangulateMonotone(std::vector<int> &triangles);

    int HandleStart(int v);
    int HandleEnd(int v);
    int HandleSplit(int v);
    int HandleMerge(int v);
    int HandleLeftRegular(int v);
    int HandleRightRegular(int v);
    // The edge directly left of where edge v would sit; -1 when none, or
    // when an edge there cannot be told from v.
    int LeftNeighbourOf(int v) const;
    // Puts the edge from `edge` to its ring successor on the sweep line;
    // false when an entry there cannot be told from it.
    bool Enter(int edge, int helper);
    // Where edge `edge`, which is on the sweep line, sits there.
    int PositionOf(int edge) const;
    // PositionOf for an edge moved on from where it was put: searched for.
    int SearchPosition(int edge) const;
    void Leave(int position);
    // The same steps on a wide sweep line (m_wideLine), which the line
    // becomes once it holds kWideFrom edges, for the rest of the group.
    void BecomeWide();
    bool EnterWide(int edge, int helper);
    int LeftNeighbourOfWide(int v) const;
    // Where edge `edge`, which is on the sweep line, sits there; block -1
    // when it cannot be found (inconsistent rings).
    BlockedSweepLine::Place PlaceOf(int edge) const;
    void LeaveWide(BlockedSweepLine::Place place, int edge);
    int HandleEndWide(int v);
    int HandleMergeWide(int v);
    int HandleLeftRegularWide(int v);

    void AddDiagonal(int a, int b);
    void AddHelperDiagonal(int v, int helper);
    bool IsEdgeLeftOf(int x, int y) const;
    // IsEdgeLeftOf where the upper end of one edge lies on the other's
    // line (y's the higher when `yHigher`): the lower ends decide. Walking
    // by position, an edge running on in line below another lies right of
    // it.
    bool IsEdgeLeftOfInLine(int x, int y, bool yHigher) const;
    // True when edge `below` starts where edge `above` ends, by position,
    // and runs on in line with it (within rounding: pieces of one edge cut
    // at crossing points).
    bool ContinuesBelow(int below, int above) const;
    // Finds the top and the bottom of the monotone polygon in its buffer.
    void FindMonotoneEnds();
    // Empties the monotone polygon; when a face walk produced nothing usable.
    void ResetMonotone();
    // Sizes the monotone buffer and stack for faces of up to `corners` corners.
    void MakeMonotoneRoom(size_t corners);
    // Room in `triangles` for the fill of faces bounded by `edges` edges in all.
    static void ReserveTriangles(std::vector<int> &triangles, size_t edges);

    const kmt::Vector2D &P(int v) const { return m_points[v]; }
    // The sweep runs top-down; ties in y go left to right.
    bool Above(int p, int q) const {
        const kmt::Vector2D &a = P(p), &b = P(q);
        return a.y > b.y || (a.y == b.y && a.x < b.x);
    }
    bool Below(int p, int q) const {
        const kmt::Vector2D &a = P(p), &b = P(q);
        return a.y < b.y || (a.y == b.y && a.x > b.x);
    }
    int Next(int v) const { return m_slots[v].next; }
    int Prev(int v) const { return m_slots[v].prev; }

    // What the sweep and the face walk keep of one vertex, in one record:
    // the passes over the vertices touch one cache line each instead of
    // one per array.
    struct VertexSlot {
        // Ring neighbours; -1 in slots between rings.
        int next;
        int prev;
        // The upper and the lower end of the edge to the ring successor,
        // as the sweep meets them.
        int upper;
        int lower;
        // The helper while the vertex's edge is on the sweep line.
        int helper;
        // Where the vertex's targets start in m_adjacencyTargets: its ring
        // successor first, then its diagonals in the order they were made.
        // -1 while it has no diagonal: its one target is then `next` itself.
        int adjacencyStart;
        // Targets not walked yet; during the sweep one more than the
        // diagonals made at the vertex.
        int adjacencyCount;
        // Where the vertex's edge was put on the sweep line: where
        // PositionOf looks first. On a wide line, the code of its place
        // there.
        int position;
        VertexKind kind;
        // Flags as bool, not uint8_t: a store through a character type may
        // stand for any object, and each would make the loops load their
        // lists' addresses again.
        bool onLine; // whether the vertex's edge is on the sweep line
        bool listed; // met in the given sweep order
        bool leftChain; // IsOnLeftChain
    };

    const RingSpan *m_rings;
    int m_ringCount;
    int m_vertexCount = 0;
    const kmt::Vector2D *m_points;
    int m_pointCount;
    bool m_needsPartition = false;
    int m_base = 0;

    // Slots addressed by the point itself: the block's start and the first
    // point whose slot it holds. The first is a ptrdiff_t, not an int: a
    // store to a slot's int fields cannot stand for it, so loops keep it in
    // a register instead of loading it again after every store.
    struct SlotSpan {
        VertexSlot *start = nullptr;
        std::ptrdiff_t first = 0;
        VertexSlot &operator[](int v) const { return start[v - first]; }
    };
    // The slots of the group's vertices, indexed by the point itself.
    // Room is kept for the group's own span only, from its first point
    // on: groups laid one after another in a long point list reuse the
    // same pages instead of touching fresh ones each.
    class SlotRoom {
    public:
        // Room for the slots of points first .. first + count - 1.
        void Lay(int first, size_t count) {
            m_span = {reinterpret_cast<VertexSlot *>(m_room.Fit(count * sizeof(VertexSlot))),
                      first};
        }
        // The addressing, for a loop to hold in locals across the calls
        // it makes, which could otherwise stand for changes to the room.
        SlotSpan Span() const { return m_span; }
        // The slot of point `first`, the block's start.
        VertexSlot *Start() const { return m_span.start; }
        VertexSlot &operator[](int v) const { return m_span[v]; }
        // The block is the thread's PhaseRoom, shared with the edge check
        // that runs before the sweep.
        void Take() { PhaseRoom::Take(m_room); }
        void GiveBack() { PhaseRoom::GiveBack(m_room); }

    private:
        ScratchList<std::byte> m_room;
        SlotSpan m_span;
    };
    // ClassifyVertices writes every field that is read before the sweep
    // sets it; nothing is cleared first.
    SlotRoom m_slots;
    // Sum of the ring lengths: the number of sweep events.
    int m_eventCount = 0;
    // Split and merge vertices: each is the end of at most one diagonal
    // made for it, so they bound the diagonals.
    int m_turnCount = 0;
    // Two vertices at one position somewhere in the group.
    bool m_coincident = false;
    ScratchList<int> m_adjacencyTargets;
    std::vector<int> m_diagonals; // pairs (a, b) then (b, a)
    std::vector<int> m_events;
    // The vertices in sweep order: m_events, or the given order itself
    // when it is swept as it is.
    std::span<const int> m_order;
    const int *m_givenOrder = nullptr;
    int m_givenCount = 0;
    bool m_byPosition = false;
    // When walking by position: the position of each vertex, and where
    // each position's run of vertices starts in m_events.
    std::vector<int> m_place;
    std::vector<int> m_placeStart;
    // The edges on the sweep line from left to right, each named by the
    // vertex it leaves along its ring: one sorted array while the line is
    // narrow (a coastline's sweep cuts a few edges at once), blocks once it
    // is wide, where every insertion into one array would shift a large
    // share of the ring's edges.
    std::vector<int> m_status;
    BlockedSweepLine m_wideLine;
    bool m_wide = false;
    static constexpr size_t kWideFrom = 512;

    // The monotone polygon is built back to front (a push to its front is an append
    // here) in the first m_monotoneSize entries; m_monotoneTop and m_monotoneBottom
    // index them. The buffer has room for the corners twice over (see
    // TriangulateMonotone).
    int *m_monotoneBuffer = nullptr;
    // Corners the buffer and the stack have room for.
    size_t m_monotoneRoom = 0;
    int m_monotoneSize = 0;
    int m_monotoneTop = -1;
    int m_monotoneBottom = -1;
    int *m_stack = nullptr;
    // Holds the monotone buffer and the stack.
    ScratchList<std::byte> m_room;
    // A vertex with its point, so that the sort of the sweep order
    // compares neighbouring memory instead of looking each point up.
    struct SweepEvent {
        double y, x;
        int v;
    };
    // SortEvents' two lists of events (merged from one into the other)
    // and where its runs start.
    ScratchList<SweepEvent> m_sortEvents;
    ScratchList<int> m_sortRuns;
    static bool SweptBefore(const SweepEvent &a, const SweepEvent &b);
    // The end (one past) of the run of ring vertices from v on that keeps
    // one way in the sweep order, stopping at `end`; `falling` when the run
    // goes against the order.
    int RunEnd(int v, int end, bool &falling) const;
    // A run walked in sweep order: from `at` by `step` up to `end`.
    struct RunWalk {
        int at, end, step;
    };
    // Lays the events of runs a and b into `out` in sweep order, a's first
    // on ties; returns the end of what it laid.
    SweepEvent *LayMerged(RunWalk a, RunWalk b, SweepEvent *out) const;
    // Merges the sorted runs [a, middle) and [middle, end) into `out`, the
    // first run's event first on ties.
    static void MergeRuns(const SweepEvent *a, const SweepEvent *middle, const SweepEvent *end,
                          SweepEvent *out);
    // The same merge writing only the vertices; true when two of them share
    // a position.
    static bool MergeRunsToVertices(const SweepEvent *a, const SweepEvent *middle,
                                    const SweepEvent *end, int *out);
    int m_diagonalCount = 0;
    int m_monotoneCount = 0;

    // The working lists, lent by the thread's last triangulator and handed
    // back on destruction: their memory outlives one group, so a thread
    // filling group after group neither allocates nor faults pages in again.
    struct Lists;
    static Lists &ThreadLists();
    void SwapLists(Lists &lists);
};
