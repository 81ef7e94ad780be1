#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/Vector2D.h"
#include "terrain/PlanarHeightFunction.h"

// One step of the grid: towards `target`, its 3D length and its slope (rise
// over horizontal run from the vertex it leaves).
struct GridPathEdge {
    int32_t target = -1;
    double length = 0.0;
    double slope = 0.0;
};

// An entry of the shortest-path queue: a vertex and the tentative length it
// was queued with.
struct GridPathEntry {
    int32_t vertex = -1;
    double length = 0.0;
};

// The shortest path between two points of a planar frame over a square grid
// of sampled heights, whose steps keep within an uphill and a downhill slope.
// The grid is laid so that the segment between the points is its main
// diagonal, with `margin` extra cells around it; each vertex steps to every
// vertex of a (2R + 1)-wide window in a primitive direction (256 of them for
// R = 10), at the cost of the step's 3D length.
//
// The steps are computed when a vertex is settled, never stored: stored, the
// lists of the largest grids reach tens of millions of entries while each
// step is a few arithmetic operations away.
//
// The running flag and the percentage are shared with whoever shows the
// progress and may cancel: the build checks the flag once per grid row, the
// solve once per settled vertex.
class TerrainGridPath {
public:
    TerrainGridPath(std::atomic<bool> &running, std::atomic<int32_t> &progress);

    // Samples the grid from the start (x1, y1) to the end (x2, y2) with n
    // cells along the diagonal. Returns early, partly filled, when the flag
    // is cleared; Built() tells whether the grid is whole. A grid that is
    // not valid (n < 1, margin < 0, radius < 1) or whose tables are too
    // large to allocate is not built either.
    TerrainGridPath &Build(double x1, double y1, double x2, double y2, int n, int margin,
                           PlanarHeightFunction height, int radius);
    bool Built() const { return m_built; }

    // Length in metres of the shortest path whose every step's slope lies
    // strictly between -down and up (degrees), with its planar points from
    // the start to the end in `result`; -1 when the end cannot be reached
    // (or the grid was not built), 0 when the flag was cleared meanwhile
    // (the result then stays empty).
    double Solve(double maximumUpSlope, double maximumDownSlope, std::vector<kmt::Vector2D> &result);

    // 3D distance of two vertices; 0 for the same vertex.
    double StepLength(int32_t i, int32_t j) const;
    // (height of j - height of i) over their horizontal distance.
    double StepSlope(int32_t i, int32_t j) const;

    int32_t Rows() const { return m_rows; }
    int32_t Columns() const { return m_columns; }
    int32_t StartVertex() const { return m_start; }
    int32_t TargetVertex() const { return m_target; }
    // Vertex count, the steps of one inner vertex, and the sampled point of
    // a vertex (x, y, height), for checks and comparisons.
    int32_t VertexCount() const { return m_vertexCount; }
    size_t OffsetCount() const { return m_offsets.size(); }
    // The steps leaving vertex v, in the order the solve relaxes them.
    void StepsOf(int32_t v, std::vector<GridPathEdge> &steps) const;
    const double *Point(int32_t v) const { return &m_points[size_t(v) * 3]; }

    // The largest grid the tables are made for (vertices).
    static constexpr int64_t kMaxVertexCount = int64_t(1) << 25;

private:
    struct Offset {
        int32_t row;
        int32_t column;
    };
    template <class Visit> void ForEachStep(int32_t v, Visit &&visit) const;

    int32_t m_rows = 0;
    int32_t m_columns = 0;
    int32_t m_start = -1;
    int32_t m_target = -1;
    PlanarHeightFunction m_height;
    int32_t m_vertexCount = 0;
    // x, y, height of each vertex, row by row.
    std::vector<double> m_points;
    int32_t m_radius = 0;
    // The primitive offsets of the window, row offset then column offset
    // ascending: the order in which a vertex's steps are relaxed.
    std::vector<Offset> m_offsets;
    std::vector<double> m_bestLength;
    std::vector<int32_t> m_predecessor;
    std::vector<GridPathEntry> m_queue;
    std::atomic<bool> &m_running;
    std::atomic<int32_t> &m_progress;
    bool m_built = false;
};
