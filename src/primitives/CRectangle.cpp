#include "primitives/CRectangle.h"

#include "scene/NodeVisitor.h"

long CRectangle::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CRectangle &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}

CRectangle::CRectangle(const kmt::Vector3D &centre, double width, double depth,
                       const unsigned long &lineColor, double fillAlpha,
                       const unsigned long &fillColor, HeightStyleCode style,
                       const wchar_t *description)
    : CRenderablePrimitive(lineColor, fillColor, style, description), m_width(width),
      m_depth(depth) {
    m_dimension = kFlat;
    SetBgAlpha(fillAlpha);
    PlaceAt(centre);
}
