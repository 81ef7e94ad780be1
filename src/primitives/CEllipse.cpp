#include "primitives/CEllipse.h"

#include "scene/NodeVisitor.h"

long CEllipse::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CEllipse &node) {
    return apply(static_cast<CRegularPolygon &>(node));
}

CEllipse::CEllipse(const kmt::Vector3D &centre, double radius, double radius2, int segments,
                   const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
                   HeightStyleCode style, const wchar_t *description)
    : CRegularPolygon(centre, radius, segments, lineColor, fillAlpha, fillColor, style,
                      description),
      m_radius2(radius2) {}
