#pragma once

#include <cstdint>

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
    // Rises with every drawable made (a copy is a new one): among drawables
    // of equal draw order on a tile, the one made later paints over the
    // earlier, whatever their addresses.
    uint64_t CreationSerial() const { return m_creationSerial; }

protected:
    IOverlayDrawable();
    IOverlayDrawable(const IOverlayDrawable &);
    // Keeps this drawable's own serial.
    IOverlayDrawable &operator=(const IOverlayDrawable &) { return *this; }
    ~IOverlayDrawable() = default;

private:
    uint64_t m_creationSerial;
};
