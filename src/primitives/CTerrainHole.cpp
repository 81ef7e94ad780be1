#include "primitives/CTerrainHole.h"

#include "core/CCoordSystem.h"
#include "core/EarClipTriangulator.h"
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

bool CTerrainHole::ContainsLonLat(double longitude, double latitude) {
    std::vector<kmt::Vector2D> ring = GetVerticesGP();
    if (ring.size() < 3)
        return false;
    if (ring.front().x != ring.back().x || ring.front().y != ring.back().y)
        ring.push_back(ring.front());
    return PointInPolygon(kmt::Vector2D(longitude, latitude), ring);
}
