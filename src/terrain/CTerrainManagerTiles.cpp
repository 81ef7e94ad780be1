// Tile composition on the terrain loader thread, and the ground heights read
// from the cached elevation tiles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CLockable.h"
#include "terrain/CImageryLayer.h"
#include "terrain/CTerrainManager.h"
#include "terrain/TileDerivation.h"
#include "terrain/TilePyramid.h"

namespace {

using tile_pyramid::MakeTileId;
using tile_pyramid::TileIdLevel;
using tile_pyramid::TileIdRoot;
using tile_pyramid::TileIdX;
using tile_pyramid::TileIdY;

constexpr int kFinestLevel = 19;
constexpr int kLastCell = COverlayRender::kGridSide - 2; // 15

// The ancestor of the tile `up` levels higher.
int64_t Ancestor(int64_t tileId, int up) {
    return MakeTileId(TileIdRoot(tileId), TileIdLevel(tileId) - up, TileIdX(tileId) >> up,
                      TileIdY(tileId) >> up);
}

// What the overlay record of a tile holds, read under its lock.
struct OverlayCounts {
    bool holds = false;
    bool paints = false; // drawables other than terrain modifiers
    bool lifts = false;  // terrain modifiers
};

OverlayCounts CountsOf(const TerrainOverlayTile *record) {
    OverlayCounts counts;
    if (!record)
        return counts;
    counts.holds = !record->drawables.empty();
    counts.paints = counts.holds && record->drawableCount > 0;
    counts.lifts = counts.holds && record->modifierCount > 0;
    return counts;
}

} // namespace

void CTerrainManager::SetRunningFlag(const std::atomic<bool> *running) {
    m_running.store(running);
    m_lodEngine.ResultQueue().SetRunningFlag(running);
}

void CTerrainManager::WakeLoader() {
    m_lodEngine.RequestEvent().Set();
    m_lodEngine.ResultQueue().WakeAll();
}

bool CTerrainManager::IsLoaderRunning() const {
    const std::atomic<bool> *flag = m_running.load();
    return !flag || flag->load();
}

void CTerrainManager::ProcessTileRequests() {
    m_lodEngine.RequestEvent().Wait();
    while (IsLoaderRunning()) {
        int64_t tileId = 0;
        uint8_t wantsImage = 0, wantsHeights = 0;
        if (!m_lodEngine.PopTileRequest(tileId, wantsImage, wantsHeights))
            return;
        // The request stays in flight until its result is queued or dropped,
        // on every way out of this step.
        struct InFlight {
            CTerrainLodEngine &engine;
            ~InFlight() { engine.EndTileRequest(); }
        } inFlight{m_lodEngine};
        const uint8_t *image = nullptr;
        const float *heights = nullptr;
        uint8_t hasOverlay = 0;
        BuildTileData(tileId, wantsImage, wantsHeights, image, heights, hasOverlay);
        // Push waits for room in the queue; a park wakes it and it drops
        // the result (the reset that follows asks for the tile again).
        m_lodEngine.ResultQueue().Push(tileId, wantsImage, wantsHeights, image, heights,
                                       hasOverlay);
    }
}

void CTerrainManager::BuildTileData(const int64_t &tileId, const uint8_t &wantsImage,
                                    uint8_t wantsHeights, const uint8_t *&image,
                                    const float *&heights, uint8_t &hasOverlay) {
    image = nullptr;
    heights = nullptr;
    hasOverlay = 0;
    m_composeCanvas.SetTile(tileId);
    m_composeCanvas.Clear();

    OverlayCounts parent;
    if (TileIdLevel(tileId) > 0) {
        TerrainOverlayTile *record = m_overlay.FindTile(Ancestor(tileId, 1));
        parent = CountsOf(record);
        if (record)
            record->lock.Leave();
    }
    // The tile's record stays locked until its drawables are drawn, so none
    // leaves between the counts and the drawing.
    TerrainOverlayTile *record = m_overlay.FindTile(tileId);
    const OverlayCounts own = CountsOf(record);

    if (wantsImage && ComposeImage(tileId, own.paints, parent.paints))
        image = m_composeCanvas.GetPixels();
    if (wantsHeights && ComposeHeights(tileId, own.lifts, parent.lifts))
        heights = m_composeCanvas.GetHeights();

    if (own.holds) {
        hasOverlay = 1;
        record->DrawDrawables(m_composeCanvas);
    }
    if (record)
        record->lock.Leave();
}

bool CTerrainManager::ComposeImage(int64_t tileId, bool tilePaints, bool parentPaints) {
    ScopedLock lock(&m_imageryLock);
    if (!m_imageryLayers.empty())
        return ComposeLayers(tileId, tilePaints, parentPaints);
    if (CopyTerrainImage(tileId))
        return true;
    if (!tilePaints && !parentPaints)
        return false;
    DeriveImage(tileId);
    return true;
}

bool CTerrainManager::CopyTerrainImage(int64_t tileId) {
    SCachedDOM *dom = nullptr;
    if (!FindDOM(tileId, dom))
        return false;
    std::memcpy(m_composeCanvas.GetPixels(), dom->pixels, SCachedDOM::kBytes);
    dom->lock.Leave();
    return true;
}

bool CTerrainManager::DeriveImage(int64_t tileId) {
    const int level = TileIdLevel(tileId);
    for (int up = 1; up <= level; ++up) {
        SCachedDOM *dom = nullptr;
        if (!FindDOM(Ancestor(tileId, up), dom))
            continue;
        UpsampleTileImage(m_composeCanvas.GetPixels(), level, TileIdX(tileId), TileIdY(tileId),
                          dom->pixels, level - up);
        dom->lock.Leave();
        return true;
    }
    // A connected terrain without imagery up the tile's chain (unconnected,
    // the root's lookup above was its world tile already). The draw pass
    // shows such a root with the world image; a tile composed for a draped
    // object must lie on the same image, or it is drawn with the object
    // alone and the globe around the object vanishes (the terrain's alpha
    // test drops the transparent rest).
    SCachedDOM *world = nullptr;
    if (!IsConnected() || !m_tiles.FindWorldTile(tileId, world))
        return false;
    UpsampleTileImage(m_composeCanvas.GetPixels(), level, TileIdX(tileId), TileIdY(tileId),
                      world->pixels, 0);
    world->lock.Leave();
    return true;
}

bool CTerrainManager::ComposeLayers(int64_t tileId, bool tilePaints, bool parentPaints) {
    using LayerTile = CImageryLayerDataCache::SImageryLayerData;
    // A tile gets an image only for its own data or a draped object near it;
    // the layers' ancestors alone never make one.
    bool hasImage = false;
    for (auto layer = m_imageryLayers.rbegin(); layer != m_imageryLayers.rend() && !hasImage;
         ++layer) {
        LayerTile *own = nullptr;
        if (CImageryLayer::GetDOM(tileId, *layer, m_imageryCache, own)) {
            own->lock.Leave();
            hasImage = true;
        }
    }
    if (!hasImage) {
        SCachedDOM *dom = nullptr;
        if (FindDOM(tileId, dom)) {
            dom->lock.Leave();
            hasImage = true;
        }
    }
    if (!hasImage && !tilePaints && !parentPaints)
        return false;

    // With no base the canvas stays transparent and counts as empty: a
    // layer's own tile is then copied as it is, alpha included.
    bool empty = !CopyTerrainImage(tileId) && !DeriveImage(tileId);

    const int level = TileIdLevel(tileId);
    const int x = TileIdX(tileId), y = TileIdY(tileId);
    uint8_t *canvas = m_composeCanvas.GetPixels();
    for (CImageryLayer *layer : m_imageryLayers) {
        LayerTile *found = nullptr;
        int foundLevel = level;
        for (int up = 0; up <= level && !found; ++up) {
            if (CImageryLayer::GetDOM(Ancestor(tileId, up), layer, m_imageryCache, found))
                foundLevel = level - up;
        }
        if (!found)
            continue;
        if (empty && foundLevel == level)
            std::memcpy(canvas, found->pixels.data(), SCachedDOM::kBytes);
        else
            UpsampleTileImage(canvas, level, x, y, found->pixels.data(), foundLevel);
        found->lock.Leave();
        empty = false;
    }
    return true;
}

bool CTerrainManager::ComposeHeights(int64_t tileId, bool tileLifts, bool parentLifts) {
    float *grid = m_composeCanvas.GetHeights();
    SCachedDEM *dem = nullptr;
    if (FindDEM(tileId, dem)) {
        std::memcpy(grid, dem->heights, sizeof dem->heights);
        dem->lock.Leave();
        return true;
    }
    if (!tileLifts && !parentLifts)
        return false;
    const int level = TileIdLevel(tileId);
    for (int up = 1; up <= level; ++up) {
        if (!FindDEM(Ancestor(tileId, up), dem))
            continue;
        const int mask = (1 << up) - 1;
        ResampleTileHeights(grid, dem->heights, up, TileIdX(tileId) & mask, TileIdY(tileId) & mask);
        dem->lock.Leave();
        return true;
    }
    // Modifiers over a tile without any elevation edit a flat grid.
    std::fill(grid, grid + COverlayRender::kGridSamples, 0.0f);
    return true;
}

double CTerrainManager::GetCachedHeight(const double &longitude, const double &latitude) {
    SCachedDEM *dem = nullptr;
    int64_t tileId = 0;
    for (int level = kFinestLevel; level >= 0 && !dem; --level) {
        tileId = PyrIDFromCoord(longitude, latitude, level);
        if (!FindDEM(tileId, dem))
            dem = nullptr;
    }
    if (!dem)
        return 0.0;
    const GeoRect rect =
        GetRect(TileIdRoot(tileId), TileIdLevel(tileId), TileIdX(tileId), TileIdY(tileId));
    const double cx = (rect.west + rect.east) / 2;
    const double cy = (rect.south + rect.north) / 2;
    const double half = cx - rect.west;
    const double u = 8 * ((longitude - cx) / half + 1);
    const double v = 8 * (1 - (latitude - cy) / half);
    // A point on the east or south edge reads the last cell at fraction 1.
    const int i = std::clamp(static_cast<int>(u), 0, kLastCell);
    const int j = std::clamp(static_cast<int>(v), 0, kLastCell);
    const float fx = static_cast<float>(u - i);
    const float fy = static_cast<float>(v - j);
    const int side = COverlayRender::kGridSide;
    const float *row = dem->heights + j * side;
    const float *next = row + side;
    const float top = fx * row[i + 1] + (1 - fx) * row[i];
    const float bottom = fx * next[i + 1] + (1 - fx) * next[i];
    const double height = (1 - fy) * double(top) + fy * double(bottom);
    dem->lock.Leave();
    return height;
}
