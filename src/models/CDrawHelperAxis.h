#pragma once

#include "core/Export.h"
#include <cstdint>
#include <vector>

#include "core/Matrix4D.h"
#include "scene/CRenderable.h"

// The axes of the model editor: a triangle list placed by two stacked
// matrices (OpenGL's column order; the inner one applies first) at the
// axes' position. Picks test the triangles where they are placed.
class ORBELUNE_API CDrawHelperAxis : public CRenderable {
public:
    CDrawHelperAxis() = default;

    long accept(NodeVisitor &visitor) override;
    // Around the placed triangles (radius 0 without any).
    kmt::Vector3D GetCenter() override;
    float GetBSRadius() override;

    // Nine floats a triangle. Declared: the editor that builds the axes'
    // geometry and draws it is not here; until it sets them the axes have
    // no triangles and are never hit.
    void SetGeometry(std::vector<float> triangles, const kmt::Matrix4D &outer,
                     const kmt::Matrix4D &inner);
    const std::vector<float> &GetTriangles() const { return m_triangles; }
    int32_t GetVertexCount() const { return static_cast<int32_t>(m_triangles.size() / 3); }
    const kmt::Matrix4D &GetOuterMatrix() const { return m_outer; }
    const kmt::Matrix4D &GetInnerMatrix() const { return m_inner; }
    // A local point through the inner, then the outer matrix (relative to
    // the position).
    kmt::Vector3D Place(const kmt::Vector3D &local) const;

private:
    std::vector<float> m_triangles;
    // The placed triangles' sphere, relative to the position.
    kmt::Vector3D m_placedCenter;
    float m_placedRadius = 0.0f;
    kmt::Matrix4D m_outer;
    kmt::Matrix4D m_inner;
};
