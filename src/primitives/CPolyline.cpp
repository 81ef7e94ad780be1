#include "primitives/CPolyline.h"

#include "scene/NodeVisitor.h"

long CPolyline::accept(NodeVisitor& visitor) { return visitor.apply(*this); }

CPolyline::CPolyline(const std::vector<kmt::Vector3D>& points, const unsigned long& lineColor,
                     HeightStyleCode style, const wchar_t* description)
    : CRenderablePrimitive(lineColor, 0x646464ul, style, description), m_vertices(points) {
    m_dimension = kFlat;
}
