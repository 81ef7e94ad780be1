/*
 * Turns a rectangle's width and depth plus a height into a closed 12-triangle solid in local
 * coordinates, base at z = 0. Setting the height stores only a provisional bounding sphere and
 * marks the render data dirty. The rebuild then derives the exact sphere, box, triangles and edge
 * lines under the object's lock.
 */
#include "primitives/CBox.h"

#include "primitives/WideLineStrip.h"
#include "scene/NodeVisitor.h"

using kmt::Vector3D;

long CBox::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CBox &node) {
    // Without the cast this overload would pick itself and recurse endlessly.
    return apply(static_cast<CRectangle &>(node));
}

CBox::CBox() : CRectangle(Solid{}) {}

CBox::CBox(const Vector3D &centre, double width, double depth, double height, double yaw,
           const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
           HeightStyleCode style, const wchar_t *description)
    : CRectangle(width, depth, lineColor, fillAlpha, fillColor, style, description) {
    m_yaw = yaw;
    m_dimension = kSolid;
    PlaceAt(centre);
    // Comes after PlaceAt because SetHeight centres the bounding sphere on m_position.
    SetHeight(height);
}

void CBox::SetHeight(double height) {
    ScopedLock lock(*this);
    m_height = height;
    m_bsCenter = m_position;
    // Reaches the far corners from the base's centre: width 6, depth 8 and height 12 give sqrt(144
    // + 25) = 13. Squaring makes a negative height count alike.
    m_bsRadius = SingleRoot(height * height + (m_width * m_width + m_depth * m_depth) / 4.0);
    m_flags.SetHeld(LocationFlags::kRenderDataDirty);
}

void CBox::UpdateRenderData() {
    ScopedLock lock(*this);
    CRectangle::UpdateOverlayVertex();
    const double a = m_width / 2.0, b = m_depth / 2.0, h = m_height;
    m_bsCenter = m_position + FrameAxis(2) * (h / 2.0);
    m_bsRadius = SingleRoot(h * h / 4.0 + a * a + b * b);
    m_boundingBox.MakeInvalid();
    m_boundingBox.Combine(Vector3D(a, b, 0.0));
    m_boundingBox.Combine(Vector3D(-a, -b, h));
    const std::vector<Vector3D> corners = {{a, b, 0.0}, {-a, b, 0.0}, {-a, -b, 0.0}, {a, -b, 0.0},
                                           {a, b, h},   {-a, b, h},   {-a, -b, h},   {a, -b, h}};
    // Bottom, sides y+, x+, x-, y-, top; all facing outwards.
    static constexpr int kTriangles[] = {2, 1, 0, 2, 0, 3, 5, 0, 1, 5, 4, 0, 0, 7, 3, 0, 4, 7,
                                         2, 6, 5, 2, 5, 1, 2, 3, 7, 2, 7, 6, 7, 4, 5, 7, 5, 6};
    // The bottom edges, the vertical edges and the top edges, as positions
    // in the triangle list.
    static constexpr int kLines[] = {1,  2,  1,  0,  3,  5, 5,  4,  11, 10, 8,  6,
                                     18, 19, 14, 13, 10, 9, 20, 19, 35, 33, 30, 31};
    UpdateVertexBuffer(corners, kTriangles, 36);
    // Pairs index kTriangles, not corners: 11, 10 reads corners 0 and 4, a vertical edge.
    // Reordering the triangles breaks the lines.
    UpdateLineIndexBuffer(kLines, 24);
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

void CBox::AssignShape(const CBox &other) {
    CRectangle::AssignShape(other);
    // A field added to this class needs copying here and in the copy constructor.
    m_height = other.m_height;
}
