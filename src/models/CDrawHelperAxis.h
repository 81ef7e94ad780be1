#pragma once

#include "core/Export.h"
#include <cstdint>
#include <vector>

#include "core/Matrix4D.h"
#include "scene/CRenderable.h"

// One handle of the model editor: an arrow that scales (kind 0), a disc
// with a ring that turns (kind 1) or a square that moves (kind 2) the edited
// object along one of its axes. The geometry is built in handle units about
// the origin, turned by the handle orientation (the edited object's axes),
// then set up in the east-north-up frame at the handle's position; picks
// test the triangles where they are drawn.
//
// Both matrices are kept in OpenGL's column order. The fill is drawn in the
// background colour, the outline lines in the foreground colour; both start
// opaque yellow.
class ORBELUNE_API CDrawHelperAxis : public CRenderable {
public:
    enum Kind : int32_t { kScale = 0, kRotate = 1, kMove = 2 };
    // Handle units at start: handles built before an object sized them.
    static constexpr double kDefaultUnit = 10.0;

    // Axis 0, 1 or 2 (x, y, z; others are taken as x); the geometry of the
    // kind scaled by `unit` metres.
    explicit CDrawHelperAxis(int32_t axis = 0, int32_t kind = kScale,
                             double unit = kDefaultUnit);

    long accept(NodeVisitor &visitor) override;
    void Draw() override;
    // Moves the handle and its east-north-up frame to the world point.
    void SetPosition(const kmt::Vector3D &position) override;
    using CRenderable::SetPosition;
    // The handle orientation (rows: the edited object's x, y, z axes).
    void SetAxisMatrix(const kmt::Matrix4D &matrix);
    // The first `count` indices of the list, three to a triangle, each as
    // its vertex's coordinates; the vertex list is kept for the outline.
    void SetTriangles(const std::vector<kmt::Vector3D> &vertices,
                      const std::vector<uint32_t> &indices, int32_t count);
    // Index pairs into the vertex list of SetTriangles, drawn as lines;
    // pairs naming a vertex outside it are dropped.
    void SetLineIndices(const uint32_t *indices, int32_t count);

    int32_t GetKind() const { return m_kind; }
    int32_t GetAxis() const { return m_axis; }
    // Nine floats a triangle, in handle coordinates.
    const std::vector<float> &GetTriangles() const { return m_triangles; }
    int32_t GetVertexCount() const { return static_cast<int32_t>(m_triangles.size() / 3); }
    const std::vector<uint32_t> &GetLineIndices() const { return m_lineIndices; }
    const kmt::Matrix4D &GetLocalFrame() const { return m_localFrame; }
    const kmt::Matrix4D &GetAxisMatrix() const { return m_orientation; }
    // A handle point through the orientation, then the local frame (relative
    // to the position).
    kmt::Vector3D Place(const kmt::Vector3D &local) const;

private:
    void BuildScaleArrow(double unit);
    void BuildRotateDisc(double unit);
    void BuildMoveSquare(double unit);
    // A point with `along` on the handle's axis and (u, v) on the two others.
    kmt::Vector3D OnAxis(double along, double u, double v) const;
    void PlaceSphere();

    double m_spare = 1.0;
    std::vector<float> m_triangles;
    std::vector<float> m_lineVertices;
    std::vector<uint32_t> m_lineIndices;
    kmt::Vector3D m_centerOffset;
    kmt::Matrix4D m_localFrame;
    kmt::Matrix4D m_orientation;
    int32_t m_kind = kScale;
    int32_t m_axis = 0;
};
