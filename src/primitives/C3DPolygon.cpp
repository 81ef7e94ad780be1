#include "primitives/C3DPolygon.h"

#include "scene/NodeVisitor.h"

long C3DPolygon::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(C3DPolygon &node) {
    return apply(static_cast<C2DPolygon &>(node));
}

C3DPolygon::C3DPolygon(double height, const unsigned long &lineColor, double fillAlpha,
                       const unsigned long &fillColor, HeightStyleCode style,
                       const wchar_t *description)
    : C2DPolygon({}, lineColor, fillAlpha, fillColor, style, description), m_height(height) {
    m_dimension = kSolid;
}
