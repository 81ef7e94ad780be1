#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/C2DPolygon.h"

// A filled polygon drawn as a water surface.
class ORBELUNE_API CPolygonWater : public C2DPolygon {
public:
    static constexpr uint8_t kType = 20;
    CPolygonWater() = default;
    // The ring in world coordinates.
    CPolygonWater(const std::vector<kmt::Vector3D> &ring, HeightStyleCode style,
                  const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
};
