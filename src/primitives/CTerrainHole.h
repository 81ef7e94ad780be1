#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/C2DPolygon.h"

// A ring that makes the terrain transparent inside it, so that what lies
// below the ground shows. It has no surface of its own: clamped to the
// ground, it leaves in every tile it covers an item that erases the tile
// image's alpha inside the ring (the terrain's alpha test then drops those
// pixels) and an outline, by default a white one at alpha 2 that nobody sees
// but the overlay pick finds. The fill, the height style and the texture are
// not its to change.
class ORBELUNE_API CTerrainHole : public C2DPolygon {
public:
    static constexpr uint8_t kType = 31;
    // The outline of a hole whose line is switched off (alpha 0).
    static constexpr uint32_t kPickOutlineColor = 0x02FFFFFFu;

    CTerrainHole();
    // The points are source coordinates (the factory passes an empty list).
    CTerrainHole(const std::vector<kmt::Vector3D> &ring, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Whether the outline holds the geographic position (radians). Takes no
    // lock: callers hold the cull list that keeps the hole alive, and the
    // cull walk holds the hole's lock while it takes that list's (the
    // outline changes on the host's thread, which is the one that picks).
    bool ContainsLonLat(double longitude, double latitude);

    // Hidden (0): out of the overlays of every window at once; shown: the
    // cull pass of each window adds it back.
    void SetVisibleMask(uint8_t mask) override;
    void SetBgColor(uint32_t) override {}
    void SetBgAlpha(double) override {}
    void SetHeightStyle(HeightStyleCode) override {}
    long SetTextureFileName(const std::wstring &) override { return 0; }

    // Render thread: the outline for the tiles only (a ring of fewer than 3
    // vertices leaves them none).
    void UpdateRenderData() override;
    void TriPoly() override {}
    // A hole has no volume of its own: the cut lives in the tiles only, so
    // there is nothing to draw into a volume pass.
    virtual void DrawVolume();
    // Terrain loader thread: outline (and back line), then the hole where
    // the ring spans more than 4 pixels of the tile.
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) override;

private:
    void SetHoleLook();
};
