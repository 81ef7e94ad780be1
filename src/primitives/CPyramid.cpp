/*
 * Builds a solid with a rectangular base and a single apex on top of the rectangle class, which
 * supplies the base ring and placement. Setting the height stores it, gives a provisional bounding
 * sphere and raises the dirty flag; the render update then derives the final bounds, triangles and
 * edge lines under the object lock.
 */
#include "primitives/CPyramid.h"

#include <cmath>

#include "primitives/WideLineStrip.h"
#include "scene/NodeVisitor.h"

using kmt::Vector3D;

long CPyramid::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CPyramid &node) {
    return apply(static_cast<CRectangle &>(node));
}

CPyramid::CPyramid() : CRectangle(Solid{}) {}

CPyramid::CPyramid(const Vector3D &centre, double width, double depth, double height, double yaw,
                   const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
                   HeightStyleCode style, const wchar_t *description)
    : CRectangle(width, depth, lineColor, fillAlpha, fillColor, style, description) {
    m_yaw = yaw;
    m_dimension = kSolid;
    // Placement precedes SetHeight, which copies m_position into the sphere centre.
    PlaceAt(centre);
    SetHeight(height);
}

void CPyramid::SetHeight(double height) {
    ScopedLock lock(*this);
    m_height = height;
    m_bsCenter = m_position;
    // Centred on the base, this radius reaches past both apex and corners: width 6, depth 8,
    // height 12 gives root(144 + 25) = 13.
    m_bsRadius = SingleRoot(height * height + (m_width * m_width + m_depth * m_depth) * 0.25);
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CPyramid::UpdateRenderData() {
    ScopedLock lock(*this);
    CRectangle::UpdateOverlayVertex();
    const double hw = m_width / 2.0, hd = m_depth / 2.0, h = m_height;
    m_bsCenter = m_position + FrameAxis(2) * (h / 2.0);
    // Centred at half height, the sphere passes through the box corners: the same 6 x 8 x 12 solid
    // gives root(36 + 9 + 16), about 7.8.
    m_bsRadius = SingleRoot(h * h / 4.0 + hw * hw + hd * hd);
    m_boundingBox.MakeInvalid();
    m_boundingBox.Combine(Vector3D(-hw, -hd, 0.0));
    m_boundingBox.Combine(Vector3D(hw, hd, h));
    std::vector<Vector3D> points = m_localRing;
    // The apex goes after the base ring because the triangle indices address it by position.
    points.emplace_back(0.0, 0.0, h);
    // The base as two triangles, then the four sides up to the apex (4).
    static constexpr int kTriangles[] = {2, 1, 0, 2, 0, 3, 4, 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0};
    // The four base edges, then the four edges to the apex.
    static constexpr int kLines[] = {1, 2, 1, 0, 3, 5, 5, 4, 6, 2, 6, 1, 6, 0, 6, 5};
    UpdateVertexBuffer(points, kTriangles, 18);
    UpdateLineIndexBuffer(kLines, 16);
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

void CPyramid::AssignShape(const CPyramid &other) {
    CRectangle::AssignShape(other);
    m_height = other.m_height;
}
