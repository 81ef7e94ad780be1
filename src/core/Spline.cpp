/*
 * Keeps control points with their tangents and evaluates the cubic between two neighbouring
 * points. Each edit of a point ends in Changed, which rebuilds all tangents unless recomputation
 * is off; stored tangents then stay as they are. Evaluate only reads both lists and tolerates a
 * shorter tangent list.
 */
#include "core/Spline.h"

Spline::Spline()
    : m_autoCompute(true), m_basis{2, -2, 1, 1, -3, 3, -2, -1, 0, 0, 1, 0, 1, 0, 0, 0} {}

void Spline::Changed() {
    if (m_autoCompute)
        ComputeTangents();
}

void Spline::AddPoint(const kmt::Vector3D &p) {
    m_points.push_back(p);
    Changed();
}

void Spline::SetPoint(uint16_t index, const kmt::Vector3D &p) {
    if (index >= m_points.size())
        return;
    m_points[index] = p;
    Changed();
}

void Spline::RemovePoint(uint16_t index) {
    if (index >= m_points.size())
        return;
    m_points.erase(m_points.begin() + index);
    // Dropping the same index keeps later tangents paired with their points when nothing is
    // recomputed, which is also the case once fewer than two points remain.
    if (index < m_tangents.size())
        m_tangents.erase(m_tangents.begin() + index);
    Changed();
}

void Spline::Clear() {
    m_points.clear();
    m_tangents.clear();
}

void Spline::ComputeTangents() {
    const size_t n = m_points.size();
    if (n < 2)
        return;
    const auto &p = m_points;
    // The last point of a closed curve repeats the first, so the neighbour before the seam is p[n
    // - 2].
    const bool closed = p[0] == p[n - 1];
    m_tangents.resize(n);
    // End tangents of an open curve are half the chord to the neighbour.
    m_tangents[0] = closed ? (p[1] - p[n - 2]) * 0.5 : (p[1] - p[0]) * 0.5;
    for (size_t i = 1; i + 1 < n; ++i)
        m_tangents[i] = (p[i + 1] - p[i - 1]) * 0.5;
    m_tangents[n - 1] = closed ? m_tangents[0] : (p[n - 1] - p[n - 2]) * 0.5;
}

kmt::Vector3D Spline::Evaluate(uint32_t segment, double t) const {
    const size_t n = m_points.size();
    // The empty case is tested first because n - 1 would wrap around for n = 0.
    if (n == 0 || segment > n - 1)
        return kmt::kZeroVector3D;
    if (segment == n - 1)
        return m_points[segment];
    if (t == 0.0)
        return m_points[segment];
    if (t == 1.0)
        return m_points[segment + 1];
    // Tangents lag behind the points while recomputation is off; a missing
    // one counts as zero (as freshly resized ones are) rather than being read
    // past the end.
    const auto tangent = [this](size_t i) {
        return i < m_tangents.size() ? m_tangents[i] : kmt::kZeroVector3D;
    };
    const double powers[4] = {t * t * t, t * t, t, 1.0};
    double c[4];
    // Each column of the basis weights one input: point, next point, tangent, next tangent. At t =
    // 0.5 the weights are 0.5, 0.5, 0.125 and -0.125.
    for (int col = 0; col < 4; ++col)
        c[col] = powers[0] * m_basis[col] + powers[1] * m_basis[4 + col] +
                 powers[2] * m_basis[8 + col] + powers[3] * m_basis[12 + col];
    return m_points[segment] * c[0] + m_points[segment + 1] * c[1] + tangent(segment) * c[2] +
           tangent(segment + 1) * c[3];
}
