#include "primitives/CDrawArray.h"

#include "scene/NodeVisitor.h"

long CDrawArray::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CDrawArray &node) {
    return apply(static_cast<CRenderable &>(node));
}

CDrawArray::CDrawArray(const std::vector<kmt::Vector3D> &vertices,
                       const std::vector<unsigned int> &indices,
                       const std::vector<kmt::Vector3D> &second, int style,
                       const wchar_t *description)
    : CRenderable(description), m_vertices(vertices), m_indices(indices), m_style(style) {
    // The third array is kept in single precision.
    m_second.reserve(second.size() * 3);
    for (const kmt::Vector3D &v : second) {
        m_second.push_back(static_cast<float>(v.x));
        m_second.push_back(static_cast<float>(v.y));
        m_second.push_back(static_cast<float>(v.z));
    }
}

void CDrawArray::AppendArrays(const std::vector<kmt::Vector3D> &vertices,
                              const std::vector<unsigned int> &indices,
                              const std::vector<float> &third) {
    ScopedLock lock(*this);
    m_vertices.insert(m_vertices.end(), vertices.begin(), vertices.end());
    m_indices.insert(m_indices.end(), indices.begin(), indices.end());
    m_second.insert(m_second.end(), third.begin(), third.end());
    m_flags |= LocationFlags::kRenderDataDirty;
}
