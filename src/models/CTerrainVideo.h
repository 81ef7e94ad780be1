#pragma once

#include <cstdint>

#include "scene/CRenderable.h"
#include "scene/IOverlayDrawable.h"

// A video projected onto the terrain.
class CTerrainVideo : public CRenderable, public IOverlayDrawable {
public:
    static constexpr uint8_t kType = 27;
    CTerrainVideo() = default;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    bool Cull(GeoRect*) override { return false; }
    void OnDrawOverlay(COverlayRender&, COverlayBufferObject&) override {}
};
