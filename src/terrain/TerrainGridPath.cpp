/*
 * Lays a square grid of sampled heights over two points and searches it with Dijkstra's algorithm
 * for the shortest walk within slope limits. Build sizes the tables, samples the heights and lists
 * the window's offsets; Solve then expands vertices through ForEachStep, which computes lengths
 * and slopes from the points on demand. Solve writes into the length, predecessor and queue tables
 * that only Build resets, so a Build goes before each Solve. Both publish to the shared progress
 * value and stop when the shared flag clears.
 */
#include "terrain/TerrainGridPath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

#include "core/MathConstants.h"
#include "core/Vector3D.h"

namespace {

constexpr double kUnreached = std::numeric_limits<double>::max();
// Progress: the build fills 0..58 row by row, the solve 59..99 by settled
// vertices, 100 at the end.
constexpr int32_t kBuildShare = 58;
constexpr int32_t kSolveStart = 59;
constexpr int32_t kSolveShare = 40;
constexpr int32_t kDone = 100;

// Shortest first; std's heap functions keep the largest on top.
bool LongerEntry(const GridPathEntry &a, const GridPathEntry &b) {
    return a.length > b.length;
}

} // namespace

TerrainGridPath::TerrainGridPath(std::atomic<bool> &running, std::atomic<int32_t> &progress)
    : m_running(running), m_progress(progress) {}

TerrainGridPath &TerrainGridPath::Build(double x1, double y1, double x2, double y2, int n,
                                        int margin, PlanarHeightFunction height, int radius) {
    // Stays false until all rows are sampled and the offsets listed, so every early return leaves
    // a grid that Solve and StepsOf refuse.
    m_built = false;
    if (n < 1 || margin < 0 || radius < 1 || !height)
        return *this;
    const int64_t g = int64_t(n) + 2 * int64_t(margin) + 1;
    // g is tested alone first because g * g could overflow 64 bits; the limit then allows a side
    // of up to 5792.
    if (g > kMaxVertexCount || g * g > kMaxVertexCount)
        return *this;
    const auto count = static_cast<size_t>(g * g);
    try {
        m_points.assign(count * 3, 0.0);
        m_bestLength.assign(count, kUnreached);
        m_predecessor.assign(count, -1);
        m_queue.clear();
        m_queue.reserve(1024);
    } catch (const std::bad_alloc &) {
        m_points = {};
        m_bestLength = {};
        m_predecessor = {};
        return *this;
    }
    m_rows = m_columns = static_cast<int32_t>(g);
    m_vertexCount = static_cast<int32_t>(count);
    m_start = margin * m_columns + margin;
    m_target = (n + margin) * m_columns + (n + margin);
    m_height = std::move(height);
    m_radius = radius;

    // From (0, 0) to (100, 0) with n = 10, the row step is (5, 5) and the column step (5, -5).
    // With margin 2 the origin is (-20, 0), the side 15, the start vertex 2 * 15 + 2 = 32 and the
    // target 192.
    const double dx = x2 - x1, dy = y2 - y1;
    const double o = (dx - dy) / 2, t = (dx + dy) / 2;
    // Row and column steps: perpendicular, of equal length, adding up to one
    // cell of the diagonal.
    const double rowX = o / n, rowY = t / n;
    const double columnX = t / n, columnY = -o / n;
    const double originX = x1 - margin * dx / n, originY = y1 - margin * dy / n;

    m_progress = 0;
    for (int32_t i = 0; i < m_rows; ++i) {
        m_progress = static_cast<int32_t>((int64_t(i) + 1) * kBuildShare / g);
        if (!m_running)
            return *this;
        for (int32_t j = 0; j < m_columns; ++j) {
            double *point = &m_points[(size_t(i) * m_columns + j) * 3];
            point[0] = originX + i * rowX + j * columnX;
            point[1] = originY + i * rowY + j * columnY;
            // A NaN height closes its vertex: slopes to and from it are NaN and fail the test in
            // Solve.
            point[2] = m_height(point[0], point[1]);
        }
    }
    // The ends lie exactly on the inputs, whatever the rounding of the grid.
    double *start = &m_points[size_t(m_start) * 3];
    start[0] = x1, start[1] = y1, start[2] = m_height(x1, y1);
    double *target = &m_points[size_t(m_target) * 3];
    target[0] = x2, target[1] = y2, target[2] = m_height(x2, y2);

    // The gcd test drops (0, 0), whose gcd is 0, and multiples such as (2, 4), which repeat the
    // direction of (1, 2).
    m_offsets.clear();
    for (int32_t di = -radius; di <= radius; ++di)
        for (int32_t dj = -radius; dj <= radius; ++dj)
            if (std::gcd(di, dj) == 1)
                m_offsets.push_back({di, dj});
    m_built = true;
    return *this;
}

double TerrainGridPath::StepLength(int32_t i, int32_t j) const {
    if (i == j)
        return 0.0;
    const double *a = Point(i), *b = Point(j);
    return kmt::Distance({a[0], a[1], a[2]}, {b[0], b[1], b[2]});
}

double TerrainGridPath::StepSlope(int32_t i, int32_t j) const {
    const double *a = Point(i), *b = Point(j);
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    return (b[2] - a[2]) / std::sqrt(dx * dx + dy * dy);
}

template <class Visit> void TerrainGridPath::ForEachStep(int32_t v, Visit &&visit) const {
    const int32_t row = v / m_columns, column = v % m_columns;
    for (const Offset &offset : m_offsets) {
        const int32_t i = row + offset.row, j = column + offset.column;
        // Row and column are checked separately because an index alone would wrap: with 15
        // columns, one step left of vertex 30 is 29, the far end of the row before.
        if (i < 0 || i >= m_rows || j < 0 || j >= m_columns)
            continue;
        const int32_t u = i * m_columns + j;
        visit(GridPathEdge{u, StepLength(v, u), StepSlope(v, u)});
    }
}

void TerrainGridPath::StepsOf(int32_t v, std::vector<GridPathEdge> &steps) const {
    steps.clear();
    if (m_built && v >= 0 && v < m_vertexCount)
        ForEachStep(v, [&](const GridPathEdge &step) { steps.push_back(step); });
}

double TerrainGridPath::Solve(double maximumUpSlope, double maximumDownSlope,
                              std::vector<kmt::Vector2D> &result) {
    result.clear();
    if (!m_built)
        return -1.0;
    const double up = std::tan(maximumUpSlope * kmt::math::kDegToRad);
    const double down = std::tan(maximumDownSlope * kmt::math::kDegToRad);
    const int64_t settleScale = int64_t(m_vertexCount) + 1;

    m_bestLength[size_t(m_start)] = 0.0;
    m_queue.push_back({m_start, 0.0});
    int64_t settled = 0;
    while (!m_queue.empty()) {
        std::pop_heap(m_queue.begin(), m_queue.end(), LongerEntry);
        const GridPathEntry entry = m_queue.back();
        m_queue.pop_back();
        if (entry.vertex == m_target)
            break;
        const double reached = m_bestLength[size_t(entry.vertex)];
        // Improved vertices are queued again and their old entries left in place: one queued at
        // 12, then at 9, is settled at 9 and skipped at 12.
        if (entry.length > reached)
            continue;
        ++settled;
        m_progress = kSolveStart + static_cast<int32_t>(kSolveShare * settled / settleScale);
        if (!m_running)
            return 0.0;
        ForEachStep(entry.vertex, [&](const GridPathEdge &step) {
            // Both limits are strict: limits of 0 allow no step, and a
            // horizontal step of no run (NaN or infinite slope) never passes.
            if (!(-down < step.slope && step.slope < up))
                return;
            const double length = reached + step.length;
            // Being strict, this keeps the first of equally long ways, so offset order settles
            // ties.
            if (length < m_bestLength[size_t(step.target)]) {
                m_bestLength[size_t(step.target)] = length;
                m_predecessor[size_t(step.target)] = entry.vertex;
                m_queue.push_back({step.target, length});
                std::push_heap(m_queue.begin(), m_queue.end(), LongerEntry);
            }
        });
    }
    if (m_predecessor[size_t(m_target)] == -1)
        return -1.0;
    // The start keeps predecessor -1, since no length is below its 0, and so ends this backward
    // walk.
    for (int32_t v = m_target; v != -1; v = m_predecessor[size_t(v)])
        result.push_back({Point(v)[0], Point(v)[1]});
    std::reverse(result.begin(), result.end());
    m_progress = kDone;
    return m_bestLength[size_t(m_target)];
}
