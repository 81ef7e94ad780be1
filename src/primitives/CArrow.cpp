#include "primitives/CArrow.h"

#include "scene/NodeVisitor.h"

long CArrow::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CArrow &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}

CArrow::CArrow(const kmt::Vector3D &tail, double length, int arrowStyle,
               const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
               HeightStyleCode style, const wchar_t *description)
    : CRenderablePrimitive(lineColor, fillColor, style, description), m_length(length),
      m_arrowStyle(arrowStyle) {
    m_dimension = kFlat;
    SetBgAlpha(fillAlpha);
    PlaceAt(tail);
}
