#pragma once

#include <cstdint>

#include "primitives/C3DPolygon.h"

// A building: an extruded ring with roof and side textures.
class CBuilding : public C3DPolygon {
public:
    static constexpr uint8_t kType = 7;
    CBuilding() = default;
    CBuilding(double height, HeightStyleCode style, const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
};
