#pragma once

#include "core/Export.h"
#include <cstdint>
#include <vector>

#include "primitives/CRenderablePrimitive.h"

// The open line of the primitive family and the root of the polyline family.
class ORBELUNE_API CPolyline : public CRenderablePrimitive {
public:
    static constexpr uint8_t kType = 1;
    CPolyline() = default;
    CPolyline(const std::vector<kmt::Vector3D> &points, const unsigned long &lineColor,
              HeightStyleCode style, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Declared: the bounding sphere is not recomputed yet; does nothing.
    void UpdateFastBS() override {}
    // The number of control points (for a spline, not of interpolated points).
    int GetNumofVertices() const { return static_cast<int>(m_controlPoints.size()); }
    // World vertices: the control points, or for a spline ten interpolated
    // points per control point, control point i at index 10 i.
    const std::vector<kmt::Vector3D> &GetVertices() const { return m_vertices; }
    // The same outline as (altitude, latitude, longitude) in radians, where
    // the family keeps it.
    const std::vector<kmt::Vector3D> &GetGeodeticVertices() const { return m_geodeticVertices; }
    // Appends a control point given in world coordinates.
    void AddWorldVertex(const kmt::Vector3D &vertex);
    // Appends control points in world coordinates; the vertex list is built
    // once for all of them.
    void AppendWorldVertices(const std::vector<kmt::Vector3D> &vertices);
    bool GetSpline() const { return m_spline; }
    void SetSpline(bool spline);

protected:
    // World vertices.
    std::vector<kmt::Vector3D> m_vertices;
    std::vector<kmt::Vector3D> m_geodeticVertices;
    std::vector<kmt::Vector3D> m_controlPoints;
    bool m_spline = false;

private:
    void RebuildVertexList();
};
