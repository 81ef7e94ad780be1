#include "primitives/C3DPolygon.h"

#include "scene/NodeVisitor.h"

long C3DPolygon::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

C3DPolygon::C3DPolygon(double height, const unsigned long &lineColor, double fillAlpha,
                       const unsigned long &fillColor, HeightStyleCode style,
                       const wchar_t *description)
    : C2DPolygon({}, lineColor, fillAlpha, fillColor, style, description), m_height(height) {
    m_dimension = kSolid;
}
