#pragma once

#include <cstdint>
#include <vector>

#include "core/MonotoneTriangulator.h"
#include "core/Vector2D.h"

// Triangulates one ring group (an outer ring followed by its holes, any
// orientation) by joining every hole to the outer ring with a bridge and
// clipping ears off the single ring that results. Slower to reason about than
// the sweep but tolerant of what real map data holds: holes touching the
// outer ring or each other, rings touching themselves at a vertex, edges that
// run along each other. Used where the sweep cannot partition a group.
//
// Ears are found through a z-order index of the vertices on large rings, so
// the usual cost stays near n log n. Collinear vertices may be left out of
// the triangles (they lie on the edges of their neighbours' triangles).
//
// Built for one group, run once. All working state belongs to the object.
class BridgedEarClipper {
public:
    BridgedEarClipper(const kmt::Vector2D *points, const RingSpan *rings, int ringCount);
    BridgedEarClipper(const BridgedEarClipper &) = delete;
    BridgedEarClipper &operator=(const BridgedEarClipper &) = delete;

    // Appends counter-clockwise triangles (x right, y up) as point indices.
    // The caller checks that they cover the group: on rings that cross
    // themselves the clipping stops wherever it runs out of ears.
    void Run(std::vector<int> &triangles);

    // Counts every reflex vertex lying on an ear's corner as blocking it, as
    // a vertex inside it does. Slower where rings touch (each touching hole
    // then costs a diagonal split), but it never takes an ear that reaches
    // across a point where rings cross: the fall-back where the default
    // fill does not cover the group.
    void BlockAtCorners() { m_blockAtCorners = true; }

    // How often the last run found no ear and split the ring along a
    // diagonal instead: each split walks the ring for every candidate.
    int DiagonalSplits() const { return m_diagonalSplits; }

private:
    struct Node {
        int index;
        double x, y;
        int prev = -1, next = -1;
        int32_t z = 0;
        int prevZ = -1, nextZ = -1;
        bool removed = false;
        bool bridged = true; // part of the ring the holes are bridged to
    };

    int LinkRing(const RingSpan &ring, bool counterClockwise);
    int InsertNode(int index, int last);
    void RemoveNode(int node);
    int FilterPoints(int start, int end);
    int FilterNear(int node);
    int EliminateHoles(int outer);
    int FindHoleBridge(int hole, int outer);
    int FindHoleBridgeIndexed(int hole);
    int BestVisibleVertex(int hole, int m, double qx, const std::vector<int> *candidates);
    void StartBridgeIndex();
    void IndexEdge(int node);
    void IndexVertex(int node);
    int SlabOf(double y) const;
    int SplitPolygon(int a, int b);
    void ClipEars(int ear, int pass);
    bool IsEar(int ear) const;
    bool IsEarHashed(int ear) const;
    bool BlocksEar(int p, int a, int b, int c) const;
    bool CornerCopyBlocks(int p, int u, int w) const;
    void SplitAndClip(int start);
    bool IsValidDiagonal(int a, int b) const;
    bool IntersectsPolygon(int a, int b) const;
    bool LocallyInside(int a, int b) const;
    bool MiddleInside(int a, int b) const;
    bool SectorContainsSector(int m, int p) const;
    void IndexCurve(int start);
    int32_t ZOrder(double x, double y) const;
    double Area(int p, int q, int r) const;
    bool Equals(int a, int b) const;

    const kmt::Vector2D *m_points;
    const RingSpan *m_rings;
    int m_ringCount;
    std::vector<Node> m_nodes;
    std::vector<int> *m_out = nullptr;
    bool m_hashed = false;
    bool m_blockAtCorners = false;
    int m_diagonalSplits = 0;
    // While holes are bridged to a large ring: its edges and vertices by
    // horizontal slabs, so that each bridge looks only near its hole.
    // Entries go stale as the ring changes and are checked when read.
    bool m_bridgeIndexed = false;
    double m_slabLow = 0.0, m_slabScale = 0.0;
    int m_slabCount = 0;
    std::vector<std::vector<int>> m_edgeSlabs, m_vertexSlabs;
    std::vector<int> m_longEdges; // spanning too many slabs to list in each
    std::vector<int> m_candidates;
    double m_minX = 0.0, m_minY = 0.0, m_invSize = 0.0;
};
