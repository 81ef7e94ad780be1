/*
 * Builds a prism from the regular polygon it inherits: a bottom fan, two triangles for each wall
 * and a top fan. SetHeight() stores the height, refits the bounding sphere and marks the render
 * data dirty; UpdateRenderData() builds points, triangles and edges under the lock and clears the
 * mark. The edges refer to places in the triangle list, so the two lists must be changed together.
 */
#include "primitives/CCylinder.h"

#include "scene/NodeVisitor.h"

using kmt::Vector3D;

long CCylinder::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CCylinder &node) {
    // Without the cast the call would resolve to this same overload and never end.
    return apply(static_cast<CRegularPolygon &>(node));
}

CCylinder::CCylinder() {
    MakeSolid();
}

CCylinder::CCylinder(const Vector3D &baseCentre, double radius, double height, int segments,
                     const unsigned long &lineColor, double fillAlpha,
                     const unsigned long &fillColor, HeightStyleCode style,
                     const wchar_t *description)
    : CRegularPolygon(radius, segments, lineColor, fillAlpha, fillColor, style, description) {
    MakeSolid();
    // The position has to be set first, because SetHeight() centres the bounding sphere on it.
    PlaceAt(baseCentre);
    SetHeight(height);
}

void CCylinder::SetHeight(double height) {
    ScopedLock lock(*this);
    m_height = height;
    m_bsCenter = m_position;
    m_bsRadius = SolidRadius(height);
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CCylinder::UpdateRenderData() {
    ScopedLock lock(*this);
    std::vector<Vector3D> points = RebuildSolidBase(m_height);
    const double r = m_radius, h = m_height;
    const int n = m_segments;
    m_boundingBox.MakeInvalid();
    m_boundingBox.Combine(Vector3D(r, r, 0.0));
    m_boundingBox.Combine(Vector3D(-r, -r, h));
    // The bottom ring points 0 to n - 1 raised to the top, n to 2n - 1.
    for (int i = 0; i < n; ++i)
        points.push_back(points[size_t(i)] + Vector3D(0.0, 0.0, h));
    std::vector<int> triangles;
    // Two fans of 3 * (n - 2) indices and walls of 6 * n make 12 * n - 12.
    triangles.reserve(size_t(12 * n - 12));
    AppendDownwardFan(triangles, n);
    for (int i = 0; i < n; ++i) {
        // The modulo joins the last wall to ring point 0. With n = 4, wall 3 uses bottom points 3
        // and 0 and top points 7 and 4.
        const int j = (i + 1) % n;
        triangles.insert(triangles.end(), {i, j, j + n, i, j + n, i + n});
    }
    for (int i = 1; i <= n - 2; ++i)
        triangles.insert(triangles.end(), {n, n + i, n + i + 1});
    std::vector<int> lines;
    lines.reserve(size_t(6 * n));
    AppendDownwardFanEdges(lines, n);
    // The vertical edge of each wall: the fourth and sixth vertex of its pair.
    const int walls = 3 * (n - 2);
    // With n = 4 the walls start at position 6; i = 1 gives positions 15 and 17, which hold points
    // 1 and 5, one above the other.
    for (int i = 0; i < n; ++i)
        lines.insert(lines.end(), {walls + 6 * i + 3, walls + 6 * i + 5});
    // The top edges in the top fan (n, n + i, n + i + 1).
    const int top = walls + 6 * n;
    // The first and last fan triangles supply the two edges that meet at point n; the loop between
    // supplies the n - 2 others. The fan's inner diagonals are left out, so only the outline is
    // drawn. With n = 4, top is 30 and the last edge, positions 33 and 35, joins points 4 and 7.
    lines.insert(lines.end(), {top, top + 1});
    for (int i = 1; i <= n - 2; ++i)
        lines.insert(lines.end(), {top + 3 * (i - 1) + 1, top + 3 * (i - 1) + 2});
    lines.insert(lines.end(), {top + 3 * (n - 3), top + 3 * (n - 3) + 2});
    UpdateVertexBuffer(points, triangles.data(), int(triangles.size()));
    UpdateLineIndexBuffer(lines.data(), int(lines.size()));
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

std::vector<Vector3D> CCylinder::TexturedPoints() const {
    std::vector<Vector3D> points = m_localRing;
    for (const Vector3D &p : m_localRing)
        points.push_back(p + Vector3D(0.0, 0.0, m_height));
    return points;
}

void CCylinder::AssignShape(const CCylinder &other) {
    CRegularPolygon::AssignShape(other);
    m_height = other.m_height;
}
