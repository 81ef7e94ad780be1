#include "primitives/CDrawArray.h"

#include "scene/NodeVisitor.h"

long CDrawArray::accept(NodeVisitor& visitor) { return visitor.apply(*this); }

CDrawArray::CDrawArray(const std::vector<kmt::Vector3D>& vertices,
                       const std::vector<unsigned int>& indices,
                       const std::vector<kmt::Vector3D>& second, int style,
                       const wchar_t* description)
    : CRenderable(description), m_vertices(vertices), m_indices(indices), m_second(second),
      m_style(style) {}
