/*
 * Provides the raster, tile frame and height grid on which overlays are drawn for one terrain
 * tile. SetTile fixes the frame that the coordinate conversions and overlap tests read, so it has
 * to come before them. Raster and grid keep their content across tiles until the caller clears or
 * fills them.
 */
#include "terrain/COverlayRender.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "scene/CRenderable.h"

namespace {

constexpr size_t kRasterAlignment = 16;

} // namespace

// A side of 0 or less gives a canvas without a raster but still with a height grid. Byte counts
// are rounded up to the alignment: side 3 needs 36 bytes and takes 48.
COverlayRender::COverlayRender(int side)
    : m_side(side > 0 ? side : 0), m_heights(new float[kGridSamples]) {
    const size_t bytes = size_t(m_side) * size_t(m_side) * 4;
    if (bytes > 0) {
        // aligned_alloc wants a multiple of the alignment.
        const size_t rounded = (bytes + kRasterAlignment - 1) / kRasterAlignment * kRasterAlignment;
        m_pixels = static_cast<uint8_t *>(std::aligned_alloc(kRasterAlignment, rounded));
        if (!m_pixels)
            throw std::bad_alloc();
        std::memset(m_pixels, 0, bytes);
    }
}

COverlayRender::~COverlayRender() {
    std::free(m_pixels);
}

void COverlayRender::Clear() {
    if (m_pixels)
        std::memset(m_pixels, 0, size_t(m_side) * size_t(m_side) * 4);
}

void COverlayRender::BlendFill(int r, int g, int b, int a) {
    if (!m_pixels)
        return;
    // The factor is taken in single precision and every result truncated, so
    // a tint of alpha 0 leaves each byte as it was and alpha 255 replaces it.
    const float f = static_cast<float>(a / 255.0);
    const float keep = 1.0f - f;
    const size_t count = size_t(m_side) * size_t(m_side);
    uint8_t *p = m_pixels;
    for (size_t i = 0; i < count; ++i, p += 4) {
        p[0] = static_cast<uint8_t>(int(p[0] * keep + r * f));
        p[1] = static_cast<uint8_t>(int(p[1] * keep + g * f));
        p[2] = static_cast<uint8_t>(int(p[2] * keep + b * f));
        // Alpha adds up instead of blending towards the tint: 100 under a tint of alpha 51 gives
        // 100 * 0.8 + 51 = 131.
        const int alpha = int(p[3] * keep + float(a));
        p[3] = static_cast<uint8_t>(alpha > 255 ? 255 : alpha);
    }
}

void COverlayRender::WorldToPixel(double x, double y, double &px, double &py) const {
    px = (m_side * x - m_side * m_tileWest) * m_inverseTileSize;
    py = (m_side * y - m_side * m_tileSouth) * m_inverseTileSize;
}

void COverlayRender::WorldToPixel(double x, double y, float &px, float &py) const {
    double dx, dy;
    WorldToPixel(x, y, dx, dy);
    px = static_cast<float>(dx);
    py = static_cast<float>(dy);
}

// The west edge maps to 0.5, the middle to 8.5 and the east edge to 16.5, which truncate to
// samples 0, 8 and 16.
void COverlayRender::WorldToGridIndex(double x, double y, double &gx, double &gy) const {
    gx = (x - m_tileWest) * m_inverseTileSize * (kGridSide - 1) + 0.5;
    gy = (y - m_tileSouth) * m_inverseTileSize * (kGridSide - 1) + 0.5;
}

bool COverlayRender::IntersectsCircle(double x, double y, double r) const {
    return ClassifySquare(x, y, r) != 0;
}

int COverlayRender::ClassifySquare(double cx, double cy, double h) const {
    const double w = m_tileWest, s = m_tileSouth, z = m_tileSize;
    // Strict comparisons let a square that merely touches the tile's edge pass on as overlapping.
    if (w + z < cx - h || w > cx + h || s + z < cy - h || s > cy + h)
        return 0;
    if (w < cx - h && w + z > cx + h && s < cy - h && s + z > cy + h)
        return 2;
    return 1;
}

void COverlayRender::SetTile(int64_t tileId) {
    using namespace tile_pyramid;
    SetTile(GetRect(TileIdRoot(tileId), TileIdLevel(tileId), TileIdX(tileId), TileIdY(tileId)),
            TileIdLevel(tileId));
}

void COverlayRender::SetTile(const GeoRect &rect, int level) {
    m_tileWest = rect.west;
    m_tileSouth = rect.south;
    // The width serves for both axes, so the rectangle must be as high as it is wide.
    m_tileSize = rect.east - rect.west;
    m_tileLevel = level;
    // An empty rectangle gets the factor 0, which keeps the conversions finite instead of dividing
    // by zero.
    m_inverseTileSize = m_tileSize != 0.0 ? 1.0 / m_tileSize : 0.0;
}

// A member of the scene's drawables, kept beside the canvas it reads: the
// scene folder lies below the terrain and may not see the canvas.
bool CRenderable::CullOverlayLod(const COverlayRender &canvas) const {
    return OverlayLevelInRange(canvas.GetTileLevel(), m_maxVisibilityDistance,
                               m_minVisibilityDistance);
}
