#include "primitives/CTerrainHole.h"

#include "scene/NodeVisitor.h"

long CTerrainHole::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

CTerrainHole::CTerrainHole(const std::vector<kmt::Vector3D> &ring, const wchar_t *description)
    : C2DPolygon(ring, 0ul, 0.0, 0ul, HeightClampToGround, description) {}
