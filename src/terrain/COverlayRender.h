#pragma once

#include <cstdint>
#include <memory>

#include "terrain/TilePyramid.h"

// The drawing surface of ground-clamped objects for one terrain tile at a
// time: a square RGBA raster (bytes R, G, B, A) covering exactly the tile, the
// tile's geographic frame and its 17 x 17 height grid. One canvas is reused
// for every tile; whoever composes a tile points it at the tile (SetTile) and
// clears or fills raster and grid first.
//
// Pixel coordinates are continuous: x runs from 0 at the west edge to side at
// the east edge, y from 0 at the south edge to side at the north edge. Pixel
// (i, j) covers [i, i + 1) x [j, j + 1) and lives in memory row side - 1 - j,
// so memory holds the rows from north to south, as the tile texture wants
// them, while the rasteriser's row 0 is the south edge.
//
// No lock: a canvas is used by one thread at a time (the terrain loader for
// composition, the picking thread for picks).
class COverlayRender {
public:
    static constexpr int kGridSide = 17;
    static constexpr int kGridSamples = kGridSide * kGridSide;

    explicit COverlayRender(int side);
    COverlayRender(const COverlayRender &) = delete;
    COverlayRender &operator=(const COverlayRender &) = delete;
    ~COverlayRender();

    // Transparent black everywhere.
    void Clear();
    // Blends one colour (0-255 per channel) over every pixel.
    void BlendFill(int r, int g, int b, int a);

    void WorldToPixel(double x, double y, double &px, double &py) const;
    void WorldToPixel(double x, double y, float &px, float &py) const;
    // Grid coordinates: sample k sits at the centre of the unit cell
    // [k, k + 1), so truncation gives the nearest sample.
    void WorldToGridIndex(double x, double y, double &gx, double &gy) const;
    // False when the circle's bounding square lies wholly outside the tile;
    // touching an edge counts as intersecting.
    bool IntersectsCircle(double x, double y, double r) const;
    // The square of centre (cx, cy) and half-size h against the tile:
    // 0 outside, 1 overlapping (touching an edge from inside included),
    // 2 strictly inside.
    int ClassifySquare(double cx, double cy, double h) const;

    // Points the canvas at a tile of the pyramid.
    void SetTile(int64_t tileId);
    void SetTile(const GeoRect &rect, int level);

    int GetSide() const { return m_side; }
    double GetTileWest() const { return m_tileWest; }
    double GetTileSouth() const { return m_tileSouth; }
    double GetTileSize() const { return m_tileSize; }
    int GetTileLevel() const { return m_tileLevel; }

    // The raster as memory holds it: side rows of side * 4 bytes, north first.
    uint8_t *GetPixels() { return m_pixels; }
    const uint8_t *GetPixels() const { return m_pixels; }
    // The four bytes of pixel (i, j), j counted from the south edge.
    uint8_t *PixelAt(int i, int j) { return m_pixels + RowOffset(j) + 4 * i; }
    const uint8_t *PixelAt(int i, int j) const { return m_pixels + RowOffset(j) + 4 * i; }
    // The signed row stride from the rasteriser's row 0 (the south edge)
    // northwards: -4 * side.
    int GetStride() const { return -4 * m_side; }

    // The 289 heights in metres, north row first, west to east in a row.
    float *GetHeights() { return m_heights.get(); }
    const float *GetHeights() const { return m_heights.get(); }

private:
    size_t RowOffset(int j) const { return size_t(m_side - 1 - j) * 4 * size_t(m_side); }

    uint8_t *m_pixels = nullptr;
    int m_side = 0;
    double m_tileWest = 0.0;
    double m_tileSouth = 0.0;
    double m_tileSize = 0.0;
    int m_tileLevel = 0;
    std::unique_ptr<float[]> m_heights;
    double m_inverseTileSize = 0.0;
};
