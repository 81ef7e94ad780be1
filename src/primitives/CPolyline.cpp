#include "primitives/CPolyline.h"

#include "core/Spline.h"
#include "scene/NodeVisitor.h"

long CPolyline::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CPolyline &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}

CPolyline::CPolyline(const std::vector<kmt::Vector3D> &points, const unsigned long &lineColor,
                     HeightStyleCode style, const wchar_t *description)
    : CRenderablePrimitive(lineColor, 0x646464ul, style, description), m_vertices(points),
      m_controlPoints(points) {
    m_dimension = kFlat;
}

void CPolyline::AddWorldVertex(const kmt::Vector3D &vertex) {
    ScopedLock lock(*this);
    m_controlPoints.push_back(vertex);
    if (m_spline) {
        RebuildVertexList();
        return;
    }
    // A straight line's vertices are its control points: appending to both
    // keeps a line built point by point linear in its length.
    m_flags |= LocationFlags::kRenderDataDirty;
    m_vertices.push_back(vertex);
}

void CPolyline::AppendWorldVertices(const std::vector<kmt::Vector3D> &vertices) {
    ScopedLock lock(*this);
    m_controlPoints.insert(m_controlPoints.end(), vertices.begin(), vertices.end());
    RebuildVertexList();
}

void CPolyline::SetSpline(bool spline) {
    ScopedLock lock(*this);
    if (m_spline == spline)
        return;
    m_spline = spline;
    RebuildVertexList();
}

void CPolyline::RebuildVertexList() {
    m_flags |= LocationFlags::kRenderDataDirty;
    if (!m_spline || m_controlPoints.size() < 2) {
        m_vertices = m_controlPoints;
        return;
    }
    Spline spline;
    spline.SetAutoCompute(false);
    for (const kmt::Vector3D &point : m_controlPoints)
        spline.AddPoint(point);
    spline.ComputeTangents();
    constexpr int kPerSegment = 10;
    m_vertices.clear();
    for (size_t segment = 0; segment + 1 < m_controlPoints.size(); ++segment)
        for (int step = 0; step < kPerSegment; ++step)
            m_vertices.push_back(
                spline.Evaluate(static_cast<uint32_t>(segment), step / double(kPerSegment)));
    m_vertices.push_back(m_controlPoints.back());
}
