#include "models/CDrawHelperAxis.h"

#include <algorithm>

#include "scene/NodeVisitor.h"

kmt::Vector3D CDrawHelperAxis::Place(const kmt::Vector3D &local) const {
    // The matrices are in OpenGL's column order, TransformPoint reads rows.
    return m_outer.Transpose().TransformPoint(m_inner.Transpose().TransformPoint(local));
}

void CDrawHelperAxis::SetGeometry(std::vector<float> triangles, const kmt::Matrix4D &outer,
                                  const kmt::Matrix4D &inner) {
    ScopedLock lock(*this);
    // Whole triangles only.
    triangles.resize(triangles.size() / 9 * 9);
    m_triangles = std::move(triangles);
    m_outer = outer;
    m_inner = inner;
    std::vector<kmt::Vector3D> placed;
    for (size_t i = 0; i + 2 < m_triangles.size(); i += 3)
        placed.push_back(Place({m_triangles[i], m_triangles[i + 1], m_triangles[i + 2]}));
    m_placedCenter = kmt::Vector3D();
    for (const kmt::Vector3D &p : placed)
        m_placedCenter += p / double(placed.size());
    double radius = 0.0;
    for (const kmt::Vector3D &p : placed)
        radius = std::max(radius, (p - m_placedCenter).Length());
    m_placedRadius = static_cast<float>(radius);
}

kmt::Vector3D CDrawHelperAxis::GetCenter() {
    ScopedLock lock(*this);
    return GetPosition() + m_placedCenter;
}

float CDrawHelperAxis::GetBSRadius() {
    ScopedLock lock(*this);
    return m_placedRadius;
}

long CDrawHelperAxis::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CDrawHelperAxis &node) {
    return apply(static_cast<CRenderable &>(node));
}
