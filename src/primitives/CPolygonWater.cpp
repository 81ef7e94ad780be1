#include "primitives/CPolygonWater.h"

#include "scene/NodeVisitor.h"

long CPolygonWater::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CPolygonWater &node) {
    return apply(static_cast<C2DPolygon &>(node));
}

CPolygonWater::CPolygonWater(const std::vector<kmt::Vector3D> &ring, HeightStyleCode style,
                             const wchar_t *description)
    : C2DPolygon(ring, 0ul, 1.0, 0ul, style, description) {}
