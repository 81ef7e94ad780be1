#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Vector2D.h"
#include "platform/memory/ReservedArray.h"
#include "terrain/PlanarHeightFunction.h"

// An interval of a mesh edge over which the geodesic distance from the
// source is the straight distance from one pseudo-source (the source or a
// mesh vertex, unfolded into the edge's plane) plus sigma. Positions run
// from the edge's first vertex; the ends may reach epsilon past the edge's
// vertices, which is how a window says it covers a vertex.
struct GeodesicWindow {
    int32_t edge = -1;
    // Side of the pseudo-source: +1 left of the edge's direction, -1 right,
    // 0 on its line. (Beside the edge: the window packs into 48 bytes.)
    int16_t tau = 0;
    double b0 = 0.0;
    // b1 <= b0: inactive; a window cut away entirely gets b1 = -10.
    double b1 = 0.0;
    // Distances from the pseudo-source to the points at max(b0, 0) and
    // min(b1, edge length).
    double d0 = 0.0;
    double d1 = 0.0;
    double sigma = 0.0;
};

// A queued window: the edge and the window's slot in the window store (a
// slot is reused only once no entry refers to it), with the window's key:
// the smallest distance it gives over its interval.
struct GeodesicQueueEntry {
    int32_t edge = -1;
    int32_t window = -1;
    double key = 0.0;
};

// The exact shortest path over the surface of a regular triangle mesh
// sampled from a height function over a planar rectangle, from one corner to
// the opposite one: the window propagation of Mitchell, Mount and
// Papadimitriou in the form of Surazhsky et al. (2005), then a trace back
// from the end along the windows' pseudo-sources.
//
// Mesh numbering (W = a + 1 columns along x, X = b + 1 rows along y):
// vertex (i, j) is i*X + j at (x0 + i*dx, y0 + j*dy); j-edges
// (i, j)-(i, j+1) come first, then i-edges (i, j)-(i+1, j), then the cells'
// diagonals (i, j)-(i+1, j+1); cell k = (X-1)*i + j has faces 2k
// ((i, j), (i+1, j), (i+1, j+1)) and 2k + 1 ((i, j), (i, j+1), (i+1, j+1)).
// An edge's first vertex is its lower-numbered one.
//
// The work is the number of windows carried across faces. A window is
// neither stored nor carried on when a known path to one of its edge's
// vertices, then along the edge, is shorter over all of it (the vertex
// filter of Xin and Wang, 2009), and a window cut back by a nearer one keeps
// its slot rather than being queued again.
class GeodesicPathSolver {
public:
    using Point = kmt::Vector2D;

    // a x b cells; `factor` sets epsilon and the tolerance relative to the
    // shortest edge once the terrain is sampled.
    GeodesicPathSolver(int a, int b, PlanarHeightFunction height, double factor);

    // Lays the mesh over the rectangle with corners (x0, y0) and (x1, y1).
    // False, and nothing laid, for a rectangle without extent on an axis
    // (or non-finite corners).
    bool SampleTerrain(double x0, double y0, double x1, double y1);
    // 3D distance of two vertices; 0 for the same one.
    double EdgeLength(int32_t p, int32_t q) const;

    // Window operations, in the frame of the window's edge (first vertex at
    // (0, 0), second at (L, 0), +y on the left).
    GeodesicWindow SetWindow(int32_t edge, double b0, double b1, double p, double q, double sigma,
                             int tau, bool inOrder) const;
    double ClampedEnd(const GeodesicWindow &w, int end) const;
    bool CoversEnd(const GeodesicWindow &w, int end) const;
    Point PseudoSource(double c0, double c1, double d0, double d1, int tau) const;
    Point PseudoSource(const GeodesicWindow &w) const;
    int Orientation(const Point &p, const Point &a, const Point &b) const;
    int EdgeSide(const Point &p, int32_t edge) const;
    static Point IntersectLines(const Point &p1, const Point &p2, const Point &p3, const Point &p4);
    // Positions x on the edge line with |x - S1| + sigma1 = |x - S2| + sigma2
    // (candidates: the equation is squared twice); their count, 0 to 2.
    int EqualDistancePoints(const Point &s1, const Point &s2, double sigma1, double sigma2,
                            double &r1, double &r2) const;
    // Keeps the roots strictly inside (lo, hi), at least the tolerance from
    // both; ascending, a single one in r1. The count kept.
    int KeepInside(int count, double &r1, double &r2, double lo, double hi) const;
    bool SameWindow(const GeodesicWindow &w, const GeodesicWindow &h) const;
    // Inserts a window into its edge's list so that every part of the edge
    // keeps the nearer of the competing windows.
    void AddWindow(const GeodesicWindow &w);

    // Propagates the distance field from vertex (i, j) until the queue is
    // empty.
    void Propagate(int i, int j);
    void PropagateIntoFace(int32_t face, const GeodesicWindow &w);
    void ProjectFromVertex(const GeodesicWindow &w, int k, int32_t target, bool reversed,
                           const Point &s, const Point &v);

    // Samples, propagates from (x0, y0) and traces from (x1, y1): the
    // geodesic length, with the planar path points from the start to the
    // end in `result`. 0 with an empty result when the rectangle is
    // degenerate or the trace cannot be completed.
    double Solve(double x0, double y0, double x1, double y1, std::vector<Point> &result);
    // Traces from vertex (i, j) back to the source: the largest window
    // distance met at a vertex; 0 with an empty result when the trace
    // cannot go on, takes more steps than the mesh has edges and vertices,
    // or met no vertex window.
    double TracePath(int i, int j, std::vector<Point> &result);
    // One step along window w from `position` of its edge (at one of its
    // vertices when atVertex) towards its pseudo-source, across one face.
    // False when the window cannot be followed from there.
    bool TraceStep(const GeodesicWindow &w, bool atVertex, double position, bool &endsAtVertex,
                   double &newPosition, int32_t &newEdge, int32_t &newVertex) const;
    // The first active window of the edge holding the position: its slot in
    // the window store (WindowAt(edge, slot)), -1 for none.
    int32_t FindWindowAt(int32_t edge, double position) const;
    GeodesicWindow WindowAt(int32_t edge, int32_t slot) const;

    // Mesh tables.
    int32_t VertexCount() const { return m_vertexCount; }
    int32_t EdgeCount() const { return m_edgeCount; }
    int32_t FaceCount() const { return m_faceCount; }
    int32_t FirstIEdge() const { return m_firstIEdge; }
    int32_t FirstDiagonal() const { return m_firstDiagonal; }
    int32_t FaceEdge(int32_t face, int slot) const { return m_faceEdges[slot][size_t(face)]; }
    int32_t EdgeVertex(int32_t edge, int end) const { return m_edgeVertices[end][size_t(edge)]; }
    int32_t EdgeFace(int32_t edge, int slot) const { return m_edgeFaces[slot][size_t(edge)]; }
    double EdgeLengthOf(int32_t edge) const { return m_edgeLengths[size_t(edge)]; }
    // The edges through a vertex, in the order the trace tries them.
    std::vector<int32_t> IncidentEdges(int32_t vertex) const;
    // (x, y, height) of a vertex.
    const double *Position(int32_t vertex) const { return &m_positions[size_t(vertex) * 3]; }
    int32_t VertexIndex(int i, int j) const { return i * m_rows + j; }
    int32_t Columns() const { return m_columns; }
    int32_t Rows() const { return m_rows; }
    double Epsilon() const { return m_epsilon; }
    double Tolerance() const { return m_tolerance; }
    int32_t SourceVertex() const { return m_source; }
    // The edge's windows in list order (a copy), inactive ones included.
    std::vector<GeodesicWindow> Windows(int32_t edge) const;
    // The largest mesh the tables are made for (vertices).
    static constexpr int64_t kMaxVertexCount = int64_t(1) << 24;
    // Slots the windows take at most at once (the store's size).
    size_t WindowSlots() const { return m_pool ? m_pool->size() : 0; }
    // Windows ever stored, and those still active.
    int64_t WindowsCreated() const { return m_windowsCreated; }
    int64_t ActiveWindowCount() const;

private:
    // The face's vertex not on the edge, and its edges through the edge's
    // first and second vertex.
    void FaceCorner(int32_t face, int32_t edge, int32_t &vertex, int32_t &z0, int32_t &z1) const;
    // FaceCorner's z0 and z1 for a face of the edge, from the mesh's
    // numbering rather than by matching vertices.
    void FaceEdgesThrough(int32_t face, int32_t edge, int32_t &z0, int32_t &z1) const;
    // Carries a window on into the face whose corner lies on `side` of its
    // edge (the side opposite its pseudo-source), through the face's edges
    // z0 and z1.
    void CarryIntoFace(const GeodesicWindow &w, const Point &s, int side, int32_t z0, int32_t z1);
    // The cross products that place V against the lines from the window's
    // pseudo-source through its (clamped) start and end: both of the face's
    // edges test them.
    struct Sight {
        double atStart;
        double atEnd;
    };
    void ProjectWindow(const GeodesicWindow &w, int k, int32_t target, bool reversed,
                       const Point &s, const Point &v, const Sight &sight);
    // A new window on target edge T running from Z (E's vertex on T) to V,
    // given by the two points a (nearer Z) and b with their distances from
    // the pseudo-source `source`; an end flagged as a vertex sits epsilon
    // past it.
    struct Cast {
        Point a;
        bool aAtVertex;
        Point b;
        bool bAtVertex;
        double da;
        double db;
    };
    void CastOnTarget(int32_t target, bool reversed, const Point &z, const Point &v, const Cast &c,
                      const Point &source, double sigma, bool sourceOnTarget);
    // Stores a queued window first in its (empty) edge's list.
    void Append(const GeodesicWindow &w);
    // AddWindow with the window's pseudo-source in its edge's frame.
    void AddWindow(const GeodesicWindow &w, const Point &source);
    // Stores a window with its pseudo-source in its edge's list after slot
    // `after` (-1: at the head); queued or not (a part of a window already
    // carried on). Its slot, -1 when out of room.
    // `sigmaIndex`: the window's sigma's index in m_sigmas when known (a
    // part of a stored window), else -1.
    int32_t Store(const GeodesicWindow &w, const Point &source, bool queued, int32_t after,
                  int32_t sigmaIndex = -1);
    // Unlinks a window from its edge's chain and frees its slot.
    void Recycle(int32_t edge, int32_t previous, int32_t slot);
    // Recycle, finding the slot's predecessor in its edge's chain.
    void Unlink(int32_t edge, int32_t slot);
    // False for a window too short to keep (narrower than the tolerance,
    // unless a vertex's shadow near the vertex) or dominated (see
    // Dominated).
    bool Keeps(const GeodesicWindow &w) const;
    // One insertion step of w (pseudo-source `source`), scanning the edge's
    // list after slot `after` (-1: from its head). True when a run of w
    // beyond the window it overlaps is left to insert: w and `after` are
    // then that run and the slot after which its scan starts.
    bool Insert(GeodesicWindow &w, Point &source, int32_t &after);
    double DistanceAt(const Point &source, double sigma, double x) const;
    // True when a known path to one of the edge's vertices, then along the
    // edge, is shorter than the window over the whole window: the window
    // then holds no point of the distance field, nor does anything it
    // would cast, and need not be stored or carried on.
    bool Dominated(const GeodesicWindow &w) const;
    // Lowers the known distances of the vertices the window covers.
    void RecordVertexDistances(const GeodesicWindow &w);
    // The smallest distance the window gives over its interval: the queue's
    // key, so that windows leave the queue in the order the field grows.
    double MinimalDistance(const GeodesicWindow &w, const Point &source) const;

    double m_factor = 0.0;
    double m_epsilon = 0.0;
    double m_tolerance = 0.0;
    // Within this distance of its pseudo-source a window turning round a
    // vertex is kept though narrower than the tolerance (see Keeps).
    double m_shadowReach = 0.0;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    PlanarHeightFunction m_height;
    int32_t m_faceCount = 0;
    int32_t m_edgeCount = 0;
    int32_t m_vertexCount = 0;
    int32_t m_firstIEdge = 0;
    int32_t m_firstDiagonal = 0;
    std::vector<int32_t> m_faceEdges[3];
    std::vector<int32_t> m_edgeVertices[2];
    std::vector<int32_t> m_edgeFaces[2];
    std::vector<double> m_edgeLengths;
    // The side of each edge (EdgeSide) on which each of its faces' corner
    // lies (2e + face slot; 0 where the edge has no second face). A window
    // from a pseudo-source on one side enters only the face on the other,
    // found without working out the face's corner.
    std::vector<int8_t> m_faceSides;
    std::vector<double> m_positions;
    // The windows of all edges in one store: each edge's list is a chain
    // through it in order of position along the edge (the active windows
    // overlap by at most the tolerance), so that a scan for the windows a
    // new one meets ends at the first that starts beyond it. A window cut away whose queue entry
    // has been taken off is referred to by nothing and its slot is reused,
    // so the store holds the live windows, not all that were ever made.
    // A stored window: its edge is the list it is linked in, and one word
    // holds its link in its edge's chain, its side and whether a queue entry
    // still refers to it (32 bytes with its pseudo-source; the store holds
    // millions). It keeps its pseudo-source rather than the distances at its
    // ends, and its ends in single precision: a window's distances follow
    // from its pseudo-source wherever its ends lie, and rounding an end moves
    // it by a millionth of its edge, far inside the tolerance, never a
    // window's field. Its sigma is exact, kept once in a table: sigma changes
    // only where a path turns round a vertex, so a few thousand values serve
    // a million windows.
    // The pseudo-sources are kept in a store of their own beside the slots,
    // at the same index: the scans of the lists, most of the time spent on
    // inserting, read only the ends and the links, and so walk half the
    // memory (the lists of a large mesh's front do not fit the caches).
    struct Slot {
        float b0;
        float b1;
        int32_t sigma;
        uint32_t link;

        static constexpr uint32_t kNoNext = (uint32_t(1) << 29) - 1;
        int32_t Next() const {
            const uint32_t next = link & kNoNext;
            return next == kNoNext ? -1 : int32_t(next);
        }
        void SetNext(int32_t next) {
            link = (link & ~kNoNext) | (next < 0 ? kNoNext : uint32_t(next));
        }
        int Tau() const { return int((link >> 29) & 3u) - 1; }
        bool Queued() const { return (link >> 31) != 0; }
        void SetQueued(bool queued) {
            link = (link & ~(uint32_t(1) << 31)) | (queued ? uint32_t(1) << 31 : 0u);
        }
        static uint32_t Link(int32_t next, int tau, bool queued) {
            return (next < 0 ? kNoNext : uint32_t(next)) | (uint32_t(tau + 1) << 29) |
                   (queued ? uint32_t(1) << 31 : 0u);
        }
    };
    static_assert(sizeof(Slot) == 16);
    struct SlotSource {
        double x;
        double y;
    };
    // Slots the link can name.
    static constexpr size_t kMaxSlots = Slot::kNoNext;
    Slot Pack(const GeodesicWindow &w, int32_t next, bool queued, int32_t sigmaIndex);
    GeodesicWindow Unpack(int32_t edge, int32_t slot) const;
    // Unpack without the distances at the ends (left 0).
    GeodesicWindow UnpackSpan(int32_t edge, int32_t slot) const;
    Point StoredSource(int32_t slot) const {
        const SlotSource &stored = (*m_sources)[size_t(slot)];
        return {stored.x, stored.y};
    }
    // The index of a sigma in m_sigmas, added when new; -1 (and out of
    // room) when the table cannot grow.
    int32_t SigmaIndex(double sigma);
    // PropagateIntoFace with the window's pseudo-source as stored.
    void PropagateIntoFace(int32_t face, const GeodesicWindow &w, const Point &source);
    // Reserved for the whole propagation when it starts: growing never moves
    // what is stored (no copy at a growth, no second copy at the peak).
    std::unique_ptr<platform::ReservedArray<Slot>> m_pool;
    std::unique_ptr<platform::ReservedArray<SlotSource>> m_sources;
    // The queue: a binary heap of the smallest key first, kept as two
    // parallel arrays, the keys apart from the windows they belong to. A pop
    // walks down the heap by comparing keys, each step waiting for the one
    // before; with the keys alone in their array it reads half the memory
    // (tens of thousands of entries at the front of a large mesh, which
    // outgrow the nearest caches). The front of the propagation only: ordinary
    // vectors, whose growth copies little, rather than reservations committed
    // in huge pages.
    struct QueuedWindow {
        int32_t edge;
        int32_t window;
    };
    // The entries are the first m_queueSize of each; the vectors are the
    // queue's room, grown in steps.
    std::vector<double> m_queueKeys;
    std::vector<QueuedWindow> m_queueWindows;
    size_t m_queueSize = 0;
    void Enqueue(const GeodesicQueueEntry &entry);
    // Doubles the queue's room; false (and out of room) when refused.
    bool GrowQueue();
    GeodesicQueueEntry PopEarliest();
    // A store or the queue ran out of room: the result is refused.
    bool m_outOfRoom = false;
    std::vector<int32_t> m_head;
    // An edge's slots are taken in blocks of neighbours in the store, so
    // that the scans of its list walk near memory: the next unused slot of
    // its current block (-1: none left). An edge's last block is half empty
    // on average, so blocks are sized to the windows an edge comes to hold,
    // which grow with the mesh's resolution (about a third of the cells
    // along a side): a power of two from 2 to 8, at most an eighth of that
    // count, so that the empty half block stays under a sixteenth of it.
    // Below kBlockedSide cells a side the store is a few megabytes that the
    // caches hold whatever its order, and the solve's peak memory is mostly
    // the store's: there an edge takes single slots, and the store holds
    // little beyond its live windows.
    static constexpr int kBlockedSide = 64;
    int32_t m_blockSlots = 1;
    std::vector<int32_t> m_blockNext;
    // Freed slots, of any edge, chained through their links (-1: none):
    // one is taken before a fresh one, so that the store grows only with
    // the windows alive at once.
    int32_t m_freeSlots = -1;
    // The distinct sigmas of the stored windows, and an open-addressed
    // table of their indices by value (-1: empty; a power of two long).
    std::vector<double> m_sigmas;
    std::vector<int32_t> m_sigmaTable;
    // The sigma looked up last and its index (-1: none yet).
    double m_lastSigma = 0.0;
    int32_t m_lastSigmaIndex = -1;
    // The sigma of the window being carried on and its index (-1: none):
    // most of what it casts keeps it, between casts round a vertex that
    // take the place of the last one looked up, and a probe of the table
    // is a miss in memory on a large mesh.
    double m_carriedSigma = 0.0;
    int32_t m_carriedSigmaIndex = -1;
    int32_t m_source = -1;
    // The shortest distance from the source known so far for each vertex
    // (of a window covering it); infinite while none has reached it.
    std::vector<double> m_vertexDistance;
    int64_t m_windowsCreated = 0;
    bool m_sampled = false;
};
