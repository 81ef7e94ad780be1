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
    // 3 while no media is loaded.
    int32_t GetMediaKind() const { return m_mediaKind; }
    double GetVideoOpacity() const { return m_opacity; }
    // Rebuilds the projector's data on the render thread.
    virtual void UpdateRenderData() {}
    bool Cull(GeoRect*) override { return false; }
    void OnDrawOverlay(COverlayRender&, COverlayBufferObject&) override {}

protected:
    int32_t m_mediaKind = 3;
    double m_opacity = 1.0;
};
