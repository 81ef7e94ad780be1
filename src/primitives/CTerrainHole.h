#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/C2DPolygon.h"

// A ring that makes the terrain transparent inside it; clamped to the ground.
class ORBELUNE_API CTerrainHole : public C2DPolygon {
public:
    static constexpr uint8_t kType = 31;
    CTerrainHole() = default;
    CTerrainHole(const std::vector<kmt::Vector3D> &ring, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Whether the outline holds the geographic position (radians). Takes no
    // lock: callers hold the cull list that keeps the hole alive, and the
    // cull walk holds the hole's lock while it takes that list's (the
    // outline changes on the host's thread, which is the one that picks).
    bool ContainsLonLat(double longitude, double latitude);
};
