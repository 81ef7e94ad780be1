// Tile requests of the level-of-detail engine: popping for the terrain
// loader, invalidation, results applied to tiles and the visibility ranking
// of pending requests.
#include "terrain/CTerrainLodEngine.h"

#include <algorithm>
#include <utility>

#include "core/CLockable.h"
#include "render/TextureFormat.h"

namespace {

constexpr uint8_t kModeImagery = 1;
constexpr uint8_t kModeHeights = 2;
constexpr uint8_t kModeBoth = 3;
// The measurement runs on one frame in this many.
constexpr uint32_t kVisibilityPeriod = 5;
constexpr int kImageSide = 256;
constexpr unsigned char kFormatRGBA = 7;

bool IsPending(const CTerrainDiamond &tile) {
    return tile.requestCategory >= 1 && tile.requestCategory <= 3;
}

} // namespace

bool CTerrainLodEngine::PopTileRequest(int64_t &tileId, uint8_t &wantsImage,
                                       uint8_t &wantsHeights) {
    ScopedLock nodeLock(m_nodeLock);
    int64_t id = 0;
    int32_t mode = 0;
    if (!m_requests.Pop(id, mode))
        return false;
    ++m_tilesInFlight;
    tileId = id;
    wantsImage = (mode & kModeImagery) ? 1 : 0;
    wantsHeights = (mode & kModeHeights) ? 1 : 0;
    return true;
}

void CTerrainLodEngine::EndTileRequest() {
    --m_tilesInFlight;
}

void CTerrainLodEngine::NoteSettled() {
    const bool moved = std::exchange(m_viewMoved, false);
    bool settled =
        !moved && m_stats.appliedResults == 0 && m_stats.splits == 0 && m_stats.merges == 0;
    if (settled) {
        ScopedLock lock(m_invalidationLock);
        settled = m_invalidations.empty();
    }
    if (settled) {
        // Read together under the node lock the loaders pop under: a
        // request is pending or in flight, never between the two.
        ScopedLock nodeLock(m_nodeLock);
        settled = m_requests.PendingCount() == 0 && m_tilesInFlight.load() == 0;
    }
    // Nothing was in flight, so every result composed so far is in the
    // queue already (only this thread takes results out).
    if (settled)
        settled = m_results.PendingRecords() == 0;
    // Heights applied in an earlier frame widen bounds, and a move of the
    // eye changes distances, and so priorities, that the queues see only
    // when their slots are ranked again: the quiet frames must have ranked
    // the whole pool.
    m_quietReRanks = settled ? std::min<uint32_t>(m_quietReRanks + uint32_t(m_stats.reRanked),
                                                  uint32_t(kPoolSize))
                             : 0;
    m_settled = settled && m_quietReRanks >= uint32_t(kPoolSize);
}

void CTerrainLodEngine::InvalidateTiles(int mode) {
    // The render thread changes the pool's diamonds under the engine lock:
    // the walk below reads them under it too.
    ScopedLock lock(m_engineLock);
    if (!m_pool)
        return;
    ++m_tileInvalidationCount;
    ScopedLock nodeLock(m_nodeLock);
    const int32_t used = m_requests.PendingCount() > 0 ? kModeBoth : mode;
    m_requests.Clear();
    for (int i = 0; i < kPoolSize; ++i) {
        CTerrainDiamond &d = m_pool[i];
        if (!d.IsTile() || d.flags == 0 || d.lockCount == 0 || !d.IsActive())
            continue;
        m_requests.Add(&d, used);
        d.grid.state = TerrainHeightGrid::kReset;
        d.grid.sourceLevel = -1;
    }
}

void CTerrainLodEngine::InvalidateTile(int64_t tileId, int mode) {
    ScopedLock lock(m_invalidationLock);
    const bool known =
        std::any_of(m_invalidations.begin(), m_invalidations.end(), [&](const TileInvalidation &r) {
            return r.tileId == tileId && r.mode == mode;
        });
    if (!known)
        m_invalidations.push_back({tileId, mode});
}

size_t CTerrainLodEngine::PendingInvalidations() const {
    ScopedLock lock(m_invalidationLock);
    return m_invalidations.size();
}

int32_t CTerrainLodEngine::PendingRequests() const {
    ScopedLock nodeLock(m_nodeLock);
    return m_requests.PendingCount();
}

void CTerrainLodEngine::ApplyTileInvalidations() {
    ScopedLock lock(m_invalidationLock);
    for (const TileInvalidation &record : m_invalidations) {
        CTerrainDiamond *tile = FindTile(record.tileId);
        if (!tile)
            continue; // not in the mesh: asked for when it enters
        // The terrain loader clears a served tile's category and mode under
        // the node lock: read them under it too.
        ScopedLock nodeLock(m_nodeLock);
        if (tile->requestCategory == 0 ||
            (tile->requestMode != kModeBoth && tile->requestMode != record.mode))
            tile->RequestAgain(record.mode);
    }
    m_invalidations.clear();
}

void CTerrainLodEngine::AskAgainForLostImage(CTerrainDiamond &tile) {
    // The texture cache hands the GL name of a texture not drawn for a few
    // frames to another one and leaves the old owner empty; so does an
    // upload at the video memory's maximum. Without asking again the tile
    // would be drawn with an ancestor's image (or the world's) for good
    // while the terrain counts as settled.
    if (!tile.imageServed || tile.texture.GetState() != kTextureEmpty)
        return;
    tile.imageServed = false;
    ScopedLock nodeLock(m_nodeLock);
    if (tile.requestCategory == 0 ||
        (tile.requestMode != kModeBoth && tile.requestMode != kModeImagery))
        tile.RequestAgain(kModeImagery);
}

void CTerrainLodEngine::ApplyTileResult(const TerrainTileResult &result) {
    ++m_stats.appliedResults;
    CTerrainDiamond *tile = FindTile(result.tileId);
    if (!tile)
        return; // left the mesh: asked for again when it re-enters
    tile->overlayFlag = result.overlay;
    if (result.imageState == TerrainTileResultQueue::kStateData) {
        // Only a staged image counts: one whose staging found no buffer is
        // not asked for again here (a pool without room would ask forever).
        tile->imageServed =
            tile->texture.LoadData(kImageSide, kImageSide, kFormatRGBA, result.image,
                                   int(TerrainTileResultQueue::kImageBytes), nullptr);
    } else if (result.imageState == TerrainTileResultQueue::kStateNoData) {
        // Drawn with an ancestor's image until it is served again, first.
        tile->imageServed = false;
        tile->texture.ReleaseTexID();
        ScopedLock nodeLock(m_nodeLock);
        m_requests.Promote(tile);
    }
    if (result.heightsState == TerrainTileResultQueue::kStateData)
        tile->ApplyHeights(result.heights);
    else if (result.heightsState == TerrainTileResultQueue::kStateNoData)
        tile->grid.state = TerrainHeightGrid::kNoElevation;
}

void CTerrainLodEngine::MeasureRequestVisibility() {
    const uint32_t counter = m_visibilityCounter;
    m_visibilityCounter = (counter + 1) % kVisibilityPeriod;
    if (counter != 0)
        return;
    // The loaders pop requests under the node lock: the pass holds it, so
    // a tile stays pending (or not) between its query and its reading.
    ScopedLock nodeLock(m_nodeLock);
    if (PendingRequests() == 0)
        return;
    m_requests.ResetVisibleSamples();
    if (!m_graphics->BeginVisibilityPass())
        return;
    const kmt::Vector3D &eye = DrawingEye();
    int issued = 0;
    uint32_t lastMeasured = 1;
    for (uint32_t index = 1; index < m_drawNext && issued < ITerrainGraphics::kVisibilityQueries;
         ++index) {
        CTerrainDiamond *tile = m_drawList[index]->Tile();
        lastMeasured = index + 1;
        if (!IsPending(*tile))
            continue;
        tile->visibleSamples = 0;
        TerrainTileDraw draw;
        draw.vertices = tile->vertices.data();
        draw.indexList = m_drawList[index]->IndexList();
        draw.originFromEye = tile->tileOrigin - eye;
        draw.tileOrigin = tile->tileOrigin;
        draw.tileBounds = tile->bounds;
        m_graphics->MeasureTile(issued++, draw);
    }
    m_graphics->EndVisibilityPass();

    int read = 0;
    for (uint32_t index = 1; index < lastMeasured && read < issued; ++index) {
        CTerrainDiamond *tile = m_drawList[index]->Tile();
        if (!IsPending(*tile))
            continue;
        const uint32_t samples = m_graphics->VisibleSamples(read++);
        // The tile counts its own samples twice, each ancestor tile once:
        // coarse tiles covering much of the view rank high.
        tile->visibleSamples += samples;
        for (CTerrainDiamond *t = tile; t && t->level >= 0; t = t->a0)
            t->visibleSamples += samples;
    }
}
