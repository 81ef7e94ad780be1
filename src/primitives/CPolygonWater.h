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
    // Draws the surface inside the frame's occlusion query and counts the
    // samples that pass the depth test; the most visible water surface of
    // the pass leaves its count and water level in the frame values.
    uint32_t OcclusionQuery() override;
};
