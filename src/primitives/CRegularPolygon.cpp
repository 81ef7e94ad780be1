#include "primitives/CRegularPolygon.h"

#include "scene/NodeVisitor.h"

long CRegularPolygon::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CRegularPolygon &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}

CRegularPolygon::CRegularPolygon(const kmt::Vector3D &centre, double radius, int segments,
                                 const unsigned long &lineColor, double fillAlpha,
                                 const unsigned long &fillColor, HeightStyleCode style,
                                 const wchar_t *description)
    : CRenderablePrimitive(lineColor, fillColor, style, description), m_radius(radius),
      m_segments(segments) {
    m_dimension = kFlat;
    SetBgAlpha(fillAlpha);
    PlaceAt(centre);
}

void CRegularPolygon::SetIsCircle() {
    m_isCircle = true;
}
