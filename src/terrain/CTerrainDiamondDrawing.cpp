// What a draw-list entry draws with: the tile image it borrows and the
// texture matrix into it; and the ray test against an entry's triangles.
#include "terrain/CTerrainDiamond.h"

#include <cmath>

#include "core/GeometryQueries.h"
#include "core/MathConstants.h"
#include "terrain/CTerrainLodEngine.h"

namespace {

struct LonLatF {
    float lon, lat;
};

// Difference of two points with the longitude brought into [-pi, pi].
LonLatF Difference(const CTerrainDiamond &to, const CTerrainDiamond &from) {
    double dLon = to.lon - from.lon;
    if (dLon > kmt::math::kPi)
        dLon -= kmt::math::kTwoPi;
    else if (dLon < -kmt::math::kPi)
        dLon += kmt::math::kTwoPi;
    return {static_cast<float>(dLon), static_cast<float>(to.lat - from.lat)};
}

// Relative and absolute widening of a tile's bounds for the ray test: well
// above the rounding of a single-precision radius and of the float vertices.
constexpr double kBoundsMargin = 1e-5;
constexpr double kBoundsMarginMetres = 0.01;
// Each tile holds its vertices as float offsets from its own origin, so the
// copies of a vertex that tiles share differ by up to about 1e-6 of a
// triangle: a ray straight through such a corner or along such an edge
// (0 degrees north and east is the corner of four roots) slipped between
// all of them. Triangles overlap their neighbours by this fraction instead;
// the nearest hit still wins.
constexpr double kTriangleSlack = 1e-5;

float Dot(const LonLatF &a, const LonLatF &b) {
    return a.lon * b.lon + a.lat * b.lat;
}

} // namespace

CTerrainDiamond *CTerrainDiamond::FindTextureOwner(CTerrainDiamond *tile, bool &fromTile) {
    fromTile = true;
    CTerrainDiamond *current = tile;
    for (int step = 0; step < tile->TileLevel(); ++step) {
        if (current->texture.Available())
            return current;
        current = current->a0;
    }
    if (!current->texture.Available())
        fromTile = false; // the root: the world image serves
    return current;
}

void CTerrainDiamond::ComputeTextureMatrix(const CTerrainDiamond &tile,
                                           const CTerrainDiamond &owner, float m[16]) {
    const CTerrainDiamond &nw = *owner.Corner(owner.CompassCorner(kNorthWest));
    const CTerrainDiamond &ne = *owner.Corner(owner.CompassCorner(kNorthEast));
    const CTerrainDiamond &sw = *owner.Corner(owner.CompassCorner(kSouthWest));
    const LonLatF u = Difference(ne, nw), v = Difference(sw, nw);
    // The owner's square has axes of equal length, so |U|^2 scales both rows.
    const float p = Dot(u, u);
    const LonLatF a = Difference(*tile.p0, *tile.a0);
    const LonLatF b = Difference(*tile.p1, *tile.a0);
    const LonLatF w = Difference(*tile.a0, nw);
    for (int k = 0; k < 16; ++k)
        m[k] = 0.0f;
    m[0] = Dot(u, a) / p;
    m[1] = Dot(v, a) / p;
    m[4] = Dot(u, b) / p;
    m[5] = Dot(v, b) / p;
    m[12] = Dot(u, w) / p;
    m[13] = Dot(v, w) / p;
    m[15] = 1.0f;
}

bool TerrainDrawItem::IntersectRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                                   kmt::Vector3D &hit, double &bestDistance,
                                   CTerrainDiamond *&hitDiamond, int &hitSide) const {
    const CTerrainDiamond *tile = diamond->IsOdd() ? diamond->Parent(side) : diamond;
    // The bounds pass through the tile's corners, and their radius is held
    // in single precision: a ray through a corner, or along an edge to it,
    // grazes them and may be rounded out of all the tiles meeting there
    // (straight down at 0 degrees north and east, four roots' corner, found
    // no ground). The test only spares the triangles, so it may be generous.
    const double radius = tile->bounds.radius * (1.0 + kBoundsMargin) + kBoundsMarginMetres;
    if (!RayIntersectsSphere(origin, direction, tile->bounds.center, radius))
        return false;
    const kmt::Vector3D relative = origin - tile->tileOrigin;
    const int list = diamond->IsOdd() ? tile_mesh::kQuarter0 + (diamond->KidIndexIn(side) & 3)
                                      : (side == 1 ? tile_mesh::kHalf1 : tile_mesh::kHalf0);
    const auto &indices = tile_mesh::TileIndexLists()[list];
    auto vertex = [&](uint16_t index) {
        const float *v = &tile->vertices[3 * index];
        return kmt::Vector3D(v[0], v[1], v[2]);
    };
    bool improved = false;
    for (int t = 0; t < tile_mesh::kIndexCount; t += 3) {
        kmt::Vector3D point;
        if (!SegmentIntersectsTriangleWithin(relative, direction, vertex(indices[t]),
                                             vertex(indices[t + 1]), vertex(indices[t + 2]),
                                             kTriangleSlack, point))
            continue;
        const double distance = (point - relative).Length();
        if (distance < bestDistance) {
            bestDistance = distance;
            hit = tile->tileOrigin + point;
            hitDiamond = diamond;
            hitSide = side;
            improved = true;
        }
    }
    return improved;
}

CTerrainDiamond *TerrainDrawItem::Tile() const {
    return diamond->IsOdd() ? diamond->Parent(side) : diamond;
}

int TerrainDrawItem::IndexList() const {
    return diamond->IsOdd() ? tile_mesh::kQuarter0 + (diamond->KidIndexIn(side) & 3)
                            : (side == 1 ? tile_mesh::kHalf1 : tile_mesh::kHalf0);
}
