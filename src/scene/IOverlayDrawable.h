#pragma once

struct GeoRect;
class COverlayRender;
class COverlayBufferObject;

// Anything drawn into the overlay rasters of terrain tiles (objects clamped to
// the ground). The terrain's overlay manager drives it.
class IOverlayDrawable {
public:
    // Whether the object touches the tile rectangle.
    virtual bool Cull(GeoRect *rect) = 0;
    // Rasterises the object into one tile's overlay.
    virtual void OnDrawOverlay(COverlayRender &render, COverlayBufferObject &buffer) = 0;
    // True for objects that change the terrain heights under them (terrain
    // modifiers): their tiles reload heights, not imagery.
    virtual bool ModifiesTerrainHeights() const { return false; }

protected:
    IOverlayDrawable() = default;
    IOverlayDrawable(const IOverlayDrawable &) = default;
    IOverlayDrawable &operator=(const IOverlayDrawable &) = default;
    ~IOverlayDrawable() = default;
};
