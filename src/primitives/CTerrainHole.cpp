#include "primitives/CTerrainHole.h"

#include "scene/NodeVisitor.h"

long CTerrainHole::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CTerrainHole &node) {
    return apply(static_cast<C2DPolygon &>(node));
}

CTerrainHole::CTerrainHole(const std::vector<kmt::Vector3D> &ring, const wchar_t *description)
    : C2DPolygon(ring, 0ul, 0.0, 0ul, HeightClampToGround, description) {}
