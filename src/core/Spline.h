#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3D.h"

// Cubic Hermite curve through control points, one tangent per point taken
// from its neighbours. Segment i at t in [0, 1] runs from point i to i + 1.
// A curve whose first and last points are equal is closed: its end tangents
// wrap around. Not locked: the owner guards it with its own lock.
class Spline {
public:
    Spline();

    // Each appends / replaces / removes and, while automatic recomputation
    // is on, recomputes every tangent. Out-of-range indices do nothing.
    void AddPoint(const kmt::Vector3D &p);
    void SetPoint(uint16_t index, const kmt::Vector3D &p);
    void RemovePoint(uint16_t index);
    // Empties points and tangents; recomputes nothing.
    void Clear();

    void SetAutoCompute(bool on) { m_autoCompute = on; }
    bool GetAutoCompute() const { return m_autoCompute; }
    void ComputeTangents();
    // Appends a tangent as it was stored (camera routes restore their saved
    // tangents instead of recomputing them).
    void AddTangent(const kmt::Vector3D& tangent) { m_tangents.push_back(tangent); }

    // Point of segment at t (not clamped: outside [0, 1] extrapolates). The
    // last point for the last index; the zero vector beyond it.
    kmt::Vector3D Evaluate(uint32_t segment, double t) const;

    const std::vector<kmt::Vector3D> &GetPoints() const { return m_points; }
    const std::vector<kmt::Vector3D> &GetTangents() const { return m_tangents; }
    size_t GetPointCount() const { return m_points.size(); }

private:
    void Changed();

    bool m_autoCompute;
    std::vector<kmt::Vector3D> m_points;
    std::vector<kmt::Vector3D> m_tangents;
    double m_basis[16];
};
