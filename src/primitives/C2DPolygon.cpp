#include "primitives/C2DPolygon.h"

#include "scene/NodeVisitor.h"

long C2DPolygon::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(C2DPolygon &node) {
    return apply(static_cast<CPolyline &>(node));
}

C2DPolygon::C2DPolygon(const std::vector<kmt::Vector3D> &ring, const unsigned long &lineColor,
                       double fillAlpha, const unsigned long &fillColor, HeightStyleCode style,
                       const wchar_t *description)
    : CPolyline(ring, lineColor, style, description) {
    SetBgColor(static_cast<uint32_t>(fillColor));
    SetBgAlpha(fillAlpha);
}
