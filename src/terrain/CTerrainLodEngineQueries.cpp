// Ground heights and ray hits, answered from the mesh of the last frame.
#include "terrain/CTerrainLodEngine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/MathConstants.h"

// Picks the root tile over the point, then descends through the quadrants until none is left and
// interpolates in that last tile, so the answer is only as fine as the current mesh there.
double CTerrainLodEngine::GetHeight(double lon, double lat) const {
    using kmt::math::kHalfPi;
    using kmt::math::kPi;
    ScopedLock lock(m_engineLock);
    // A NaN would pass through the clamp below, and converting it to an int index is undefined.
    if (!m_pool || !std::isfinite(lon) || !std::isfinite(lat))
        return 0.0;
    // A point on the 180th meridian or at a pole belongs to the last column
    // or row of roots.
    const float colRatio = static_cast<float>((lon + kPi) / (2.0 * kPi));
    const float rowRatio = static_cast<float>((lat + kHalfPi) / kPi);
    // Longitude 0 gives ratio 0.5 and column 4; longitude pi gives 8.0, which the clamp brings
    // back to 7.
    const int col = static_cast<int>(std::clamp(std::trunc(8.0f * colRatio), 0.0f, 7.0f));
    const int row = static_cast<int>(std::clamp(std::trunc(4.0f * rowRatio), 0.0f, 3.0f));
    const CTerrainDiamond *tile = m_baseTiles[2 + row][col];
    // Down to the finest tile of the mesh covering the point.
    for (;;) {
        const CTerrainDiamond *quadrant = tile->QuadrantTile(tile->QuadrantOf(lon, lat));
        if (!quadrant)
            break;
        tile = quadrant;
    }
    return tile->InterpolateHeight(lon, lat);
}

// Takes no lock itself: both callers hold the engine lock, under which the render thread changes
// the diamonds.
bool CTerrainLodEngine::IntersectNearest(const kmt::Vector3D &origin,
                                         const kmt::Vector3D &direction, kmt::Vector3D &hit,
                                         CTerrainDiamond *&diamond, int &side) const {
    double best = DBL_MAX;
    bool found = false;
    // One best distance runs through the whole list, and |= still tests the entries after a hit,
    // since a later one may be nearer.
    for (uint32_t index = 1; index < m_drawNext; ++index)
        found |= m_drawList[index]->IntersectRay(origin, direction, hit, best, diamond, side);
    return found;
}

bool CTerrainLodEngine::IntersectRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                                     kmt::Vector3D &hit) const {
    ScopedLock lock(m_engineLock);
    if (!m_pool)
        return false;
    CTerrainDiamond *diamond = nullptr;
    int side = 0;
    return IntersectNearest(origin, direction, hit, diamond, side);
}

bool CTerrainLodEngine::IntersectRayTile(const kmt::Vector3D &origin,
                                         const kmt::Vector3D &direction, kmt::Vector3D &hit,
                                         int64_t &tileId) const {
    ScopedLock lock(m_engineLock);
    if (!m_pool)
        return false;
    CTerrainDiamond *diamond = nullptr;
    int side = 0;
    kmt::Vector3D point;
    // The local point leaves the caller's hit and tileId untouched on a miss.
    if (!IntersectNearest(origin, direction, point, diamond, side))
        return false;
    // For an odd diamond the tile is the parent on the side that was hit.
    const CTerrainDiamond *tile = diamond->IsOdd() ? diamond->Parent(side) : diamond;
    hit = point;
    tileId = tile->TileId();
    return true;
}
