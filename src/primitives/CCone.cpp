#include "primitives/CCone.h"

#include "scene/NodeVisitor.h"

long CCone::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CCone &node) {
    return apply(static_cast<CRegularPolygon &>(node));
}

CCone::CCone(const kmt::Vector3D &baseCentre, double radius, double height, int segments,
             const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
             HeightStyleCode style, const wchar_t *description)
    : CRegularPolygon(baseCentre, radius, segments, lineColor, fillAlpha, fillColor, style,
                      description),
      m_height(height) {
    m_dimension = kSolid;
}
