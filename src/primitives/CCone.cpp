/*
 * Builds a pointed solid from the regular polygon it inherits. SetHeight() only stores the height,
 * refits the bounding sphere and marks the render data dirty. UpdateRenderData() later turns ring,
 * apex and index lists into buffers and clears that mark. Both hold the object's lock while they
 * work. TexturedPoints() repeats the same point order, ring first and apex last.
 */
#include "primitives/CCone.h"

#include "scene/NodeVisitor.h"

using kmt::Vector3D;

long CCone::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CCone &node) {
    // The cast picks the base class overload; passing the node as it is would call this function
    // again without end.
    return apply(static_cast<CRegularPolygon &>(node));
}

CCone::CCone() {
    MakeSolid();
}

CCone::CCone(const Vector3D &baseCentre, double radius, double height, int segments,
             const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
             HeightStyleCode style, const wchar_t *description)
    : CRegularPolygon(radius, segments, lineColor, fillAlpha, fillColor, style, description) {
    MakeSolid();
    // PlaceAt() must come before SetHeight(), which copies m_position into the centre of the
    // bounding sphere.
    PlaceAt(baseCentre);
    SetHeight(height);
}

void CCone::SetHeight(double height) {
    ScopedLock lock(*this);
    m_height = height;
    m_bsCenter = m_position;
    m_bsRadius = SolidRadius(height);
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CCone::UpdateRenderData() {
    ScopedLock lock(*this);
    std::vector<Vector3D> points = RebuildSolidBase(m_height);
    const double r = m_radius, h = m_height;
    const int n = m_segments;
    m_boundingBox.MakeInvalid();
    // Two opposite corners cover the base square, and the apex then stretches the box up or down,
    // whatever the sign of h.
    m_boundingBox.Combine(Vector3D(r, r, 0.0));
    m_boundingBox.Combine(Vector3D(-r, -r, 0.0));
    m_boundingBox.Combine(Vector3D(0.0, 0.0, h));
    // The apex follows the ring's points (n).
    points.emplace_back(0.0, 0.0, h);
    std::vector<int> triangles;
    // The base fan takes 3 * (n - 2) indices and the mantle 3 * n, together 6 * n - 6.
    triangles.reserve(size_t(6 * n - 6));
    AppendDownwardFan(triangles, n);
    for (int i = 0; i < n; ++i)
        triangles.insert(triangles.end(), {i, (i + 1) % n, n});
    std::vector<int> lines;
    lines.reserve(size_t(4 * n));
    AppendDownwardFanEdges(lines, n);
    // The slant edges, ring point to apex in each mantle triangle.
    const int mantle = 3 * (n - 2);
    // Line indices are positions in the triangle list, not point numbers. With n = 4 the mantle
    // starts at 6, so i = 1 gives positions 9 and 11, which hold ring point 1 and apex 4.
    for (int i = 0; i < n; ++i)
        lines.insert(lines.end(), {mantle + 3 * i, mantle + 3 * i + 2});
    UpdateVertexBuffer(points, triangles.data(), int(triangles.size()));
    UpdateLineIndexBuffer(lines.data(), int(lines.size()));
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

std::vector<Vector3D> CCone::TexturedPoints() const {
    std::vector<Vector3D> points = m_localRing;
    points.emplace_back(0.0, 0.0, m_height);
    return points;
}

void CCone::AssignShape(const CCone &other) {
    CRegularPolygon::AssignShape(other);
    m_height = other.m_height;
}
