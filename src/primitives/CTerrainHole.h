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
};
