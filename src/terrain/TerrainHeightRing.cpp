#include "terrain/TerrainHeightRing.h"

#include <cmath>
#include <cstring>

#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/TerrainOverlayTile.h"

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_bin.h>

namespace {

constexpr int kSide = COverlayRender::kGridSide;

// Twice the signed area; positive for a counter-clockwise ring (y north).
double SignedArea2(const std::vector<kmt::Vector2D> &ring) {
    double sum = 0.0;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        sum += ring[j].x * ring[i].y - ring[i].x * ring[j].y;
    return sum;
}

// Marks every grid cell the ring covers by at least 1/256. Mask rows are
// stored like the height grid, north first, so byte n belongs to sample n.
bool RasteriseMask(const std::vector<kmt::Vector2D> &ring, uint8_t (&mask)[kSide * kSide]) {
    std::memset(mask, 0, sizeof mask);
    // Reused by the thread: its cell blocks stay allocated between rings.
    thread_local agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> ras;
    ras.reset();
    ras.clip_box(0, 0, kSide, kSide);
    // The rasteriser turns a cell's area into coverage with a shift, which
    // rounds a counter-clockwise ring's (negative) areas away from zero: any
    // sliver would count. Fed clockwise, a cell registers from 1/256 on.
    const bool reverse = SignedArea2(ring) > 0.0;
    for (size_t n = 0; n < ring.size(); ++n) {
        const kmt::Vector2D &p = ring[reverse ? ring.size() - 1 - n : n];
        if (n == 0)
            ras.move_to_d(p.x, p.y);
        else
            ras.line_to_d(p.x, p.y);
    }
    ras.close_polygon();
    if (!ras.rewind_scanlines())
        return false;
    agg::scanline_bin scanline;
    scanline.reset(ras.min_x(), ras.max_x());
    bool any = false;
    while (ras.sweep_scanline(scanline)) {
        const int row = scanline.y();
        if (row < 0 || row >= kSide)
            continue;
        auto span = scanline.begin();
        for (unsigned n = scanline.num_spans(); n > 0; --n, ++span) {
            int x = span->x;
            int end = x + std::abs(int(span->len));
            if (x < 0)
                x = 0;
            if (end > kSide)
                end = kSide;
            for (; x < end; ++x) {
                mask[(kSide - 1 - row) * kSide + x] = 255;
                any = true;
            }
        }
    }
    return any;
}

bool HeightItemMode(uint32_t kind, HeightRingMode &mode) {
    if (kind & OverlayDrawItem::kLowerHeight)
        mode = HeightRingMode::LowerOnly;
    else if (kind & OverlayDrawItem::kRaiseHeight)
        mode = HeightRingMode::RaiseOnly;
    else if (kind & OverlayDrawItem::kSetHeight)
        mode = HeightRingMode::Set;
    else
        return false;
    return true;
}

} // namespace

void ApplyHeightRing(float *heights, const std::vector<kmt::Vector2D> &ring, double altitude,
                     HeightRingMode mode) {
    if (!heights || ring.size() < 3)
        return;
    for (const kmt::Vector2D &p : ring)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
    uint8_t mask[kSide * kSide];
    if (!RasteriseMask(ring, mask))
        return;
    const float target = static_cast<float>(altitude);
    for (int n = 0; n < kSide * kSide; ++n) {
        if (!mask[n])
            continue;
        switch (mode) {
        case HeightRingMode::Set:
            heights[n] = target;
            break;
        case HeightRingMode::LowerOnly:
            if (target < heights[n])
                heights[n] = target;
            break;
        case HeightRingMode::RaiseOnly:
            if (target > heights[n])
                heights[n] = target;
            break;
        }
    }
}

void TerrainOverlayTile::ModifyHeights(COverlayRender &canvas, const COverlayBufferObject &items) {
    for (const OverlayDrawItem &item : items.GetItems()) {
        HeightRingMode mode;
        if (!HeightItemMode(item.kind, mode) || item.SecondAlpha() == 0)
            continue;
        ApplyHeightRing(canvas.GetHeights(), item.points, item.width, mode);
    }
}
