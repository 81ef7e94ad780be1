/*
 * Serves the imagery and heights of terrain tiles from memory and fetches them on a miss. FindDOM
 * and FindDEM test the region and the list of missing tiles, then the block cache, and last
 * LoadTerrainTile, which decodes a package into one scratch block and copies it into a cache slot.
 * A found tile is handed out with its lock entered, and the caller has to leave it. The source
 * lock serialises fetches and guards the scratch block; the missing and block locks are taken
 * inside it, for short steps. Nothing is served until SetUp has succeeded.
 */
#include "terrain/TerrainTileCache.h"

#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "core/CLockable.h"
#include "core/LogFile.h"
#include "core/ResampleImage.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/quintor/CQuintor.h"
#include "terrain/TerrainDataEngine.h"
#include "terrain/TilePyramid.h"

namespace {

// The heights of a DEM buffer: everything after its format byte, one grid.
constexpr size_t kGridBytes = SCachedDEM::kSamples * sizeof(float);

} // namespace

TerrainTileCache::TerrainTileCache() : m_region(std::make_shared<const CTerrainRegion>()) {}

TerrainTileCache::~TerrainTileCache() = default;

// All or nothing: if one allocation or list fails, everything is freed again and the cache stays
// disabled. It starts by freeing, so it can be called again.
bool TerrainTileCache::SetUp() {
    FreeAll();
    m_scratch.reset(new (std::nothrow) SCachedTerrainTile);
    m_demBuffer.reset(new (std::nothrow) uint8_t[kDEMBufferBytes]);
    m_worldTiles.reset(new (std::nothrow) SCachedDOM[kWorldTileCount]);
    const bool lists = m_missing.Init(kMissingCount) && m_blocks.Init(kBlockCount);
    if (!m_scratch || !m_demBuffer || !m_worldTiles || !lists) {
        g_reportLog.ErrorA("TerrainTileCache: out of memory setting up the tile cache; the "
                           "terrain source is disabled");
        FreeAll();
        return false;
    }
    // Until a world image arrives the world tiles are transparent.
    for (int i = 0; i < kWorldTileCount; ++i)
        std::memset(m_worldTiles[i].pixels, 0, SCachedDOM::kBytes);
    m_enabled = true;
    return true;
}

// Takes no locks, so no other thread may be using the cache meanwhile.
void TerrainTileCache::FreeAll() {
    m_enabled = false;
    m_hasWorldImage = false;
    m_connected = false;
    m_missing.Free();
    m_blocks.Free();
    m_scratch.reset();
    m_demBuffer.reset();
    m_worldTiles.reset();
}

// Forgets the source but keeps the world tiles and the enabled state, so FindDOM can still serve
// root tiles afterwards.
void TerrainTileCache::Clear() {
    // Waits for a running load to end, so it can not put a tile of the old source into the emptied
    // lists.
    ScopedLock source(&m_sourceLock);
    m_connected.store(false, std::memory_order_release);
    {
        ScopedLock lock(&m_missingLock);
        m_missing.Clear();
    }
    {
        ScopedLock lock(&m_blockLock);
        m_blocks.Clear();
    }
    m_window = nullptr;
    m_layerId = -1;
    m_domLayer = kDefaultDOMLayer;
    m_region.store(std::make_shared<const CTerrainRegion>());
}

void TerrainTileCache::Connect(HWND window, const TERRAININFO &info) {
    // Built before the source lock is taken, so loads are held up only for the exchange.
    auto region = std::make_shared<CTerrainRegion>();
    region->Create(info.regionData, info.regionData ? info.regionSize : 0);
    ScopedLock source(&m_sourceLock);
    m_connected.store(false, std::memory_order_release);
    {
        // A tile absent from the previous source may exist in the new one.
        ScopedLock lock(&m_missingLock);
        m_missing.Clear();
    }
    {
        ScopedLock lock(&m_blockLock);
        m_blocks.Clear();
    }
    m_region.store(std::move(region));
    m_window = window;
    m_layerId = info.layerId;
    // Raised last, once region, window and layer are in place; it stays down when SetUp failed.
    m_connected.store(m_enabled, std::memory_order_release);
}

SCachedDOM *TerrainTileCache::WorldTile(int root) const {
    if (!m_worldTiles || root < 0 || root >= kWorldTileCount)
        return nullptr;
    return &m_worldTiles[root];
}

// A tile of whatever level gets the whole image of its root tile, locked, but only after a world
// image was set.
bool TerrainTileCache::FindWorldTile(const int64_t &tileId, SCachedDOM *&result) {
    result = nullptr;
    SCachedDOM *world = m_hasWorldImage ? WorldTile(tile_pyramid::TileIdRoot(tileId)) : nullptr;
    if (!world)
        return false;
    world->lock.Enter();
    result = world;
    return true;
}

bool TerrainTileCache::IsMissing(const TerrainTileKey &key) {
    ScopedLock lock(&m_missingLock);
    return m_missing.Contains(key);
}

// On success both locks of the block are held, DOM entered before DEM as in LoadTerrainTile; the
// caller leaves the half it does not need.
bool TerrainTileCache::FindBlock(const TerrainTileKey &key, SCachedTerrainTile *&block) {
    {
        ScopedLock lock(&m_blockLock);
        block = m_blocks.Find(key);
        if (block) {
            // Entered before the cache lock is left, so an eviction waits
            // for us before it overwrites the block.
            block->dom.lock.Enter();
            block->dem.lock.Enter();
            return true;
        }
    }
    return LoadTerrainTile(key.tileId, key.domLayer, block);
}

bool TerrainTileCache::FindConnected(const int64_t &tileId, bool dem, SCachedTerrainTile *&block) {
    block = nullptr;
    // The image layer is part of the key for heights too, so a tile missing under one layer is
    // asked for again under another.
    const TerrainTileKey key{tileId, GetDOMLayer()};
    // The shared pointer keeps this region alive if Connect swaps in another during the test.
    const auto region = Region();
    if (!(dem ? region->InDEM(tileId) : region->InDOM(tileId)) || IsMissing(key))
        return false;
    return FindBlock(key, block);
}

bool TerrainTileCache::FindDOM(const int64_t &tileId, SCachedDOM *&result) {
    result = nullptr;
    if (!m_enabled)
        return false;
    // Without a source only level 0 has imagery, transparent until a world image is set;
    // FindWorldTile refuses in that case.
    if (!IsConnected()) {
        SCachedDOM *world = tile_pyramid::TileIdLevel(tileId) == 0
                                ? WorldTile(tile_pyramid::TileIdRoot(tileId))
                                : nullptr;
        if (!world)
            return false;
        world->lock.Enter();
        result = world;
        return true;
    }
    SCachedTerrainTile *block = nullptr;
    if (!FindConnected(tileId, false, block))
        return false;
    block->dem.lock.Leave();
    // A block may hold heights alone. It stays cached, so asking again costs a lookup and no
    // fetch.
    if (!block->hasDOM) {
        block->dom.lock.Leave();
        return false;
    }
    result = &block->dom;
    return true;
}

// Mirrors FindDOM with the halves exchanged, but has no fallback while disconnected.
bool TerrainTileCache::FindDEM(const int64_t &tileId, SCachedDEM *&result) {
    result = nullptr;
    SCachedTerrainTile *block = nullptr;
    if (!m_enabled || !IsConnected() || !FindConnected(tileId, true, block))
        return false;
    block->dom.lock.Leave();
    if (!block->hasDEM) {
        block->dem.lock.Leave();
        return false;
    }
    result = &block->dem;
    return true;
}

// Writes into the scratch block, so the source lock must be held. A flag is raised only after its
// half decoded, and the two halves succeed or fail independently.
void TerrainTileCache::DecodePackage(const uint8_t *data, size_t length, bool wantDOM, bool wantDEM,
                                     uint8_t domLayer) {
    const CQuintor &decoder = CQuintor::Instance();
    if (wantDOM) {
        int counts[8] = {};
        if (decoder.GetDOMCount(data, length, counts) != 0) {
            // A package of one layer has no layer to choose from.
            const int layer = counts[0] != 0 ? domLayer : 0;
            if (decoder.GetDOMBuffer(data, length, layer, m_scratch->dom.pixels,
                                     CQuintor::kOutputRGBA))
                m_scratch->hasDOM = 1;
        }
    }
    if (wantDEM) {
        // A buffer shorter than one grid would leave heights of an earlier
        // tile in the scratch block: it counts as no elevation.
        const size_t size = decoder.GetDEMBufferSize(data, length);
        if (size >= kDEMBufferBytes &&
            decoder.GetDEMBuffer(data, length, m_demBuffer.get(), kDEMBufferBytes)) {
            std::memcpy(m_scratch->dem.heights, m_demBuffer.get() + 1, kGridBytes);
            m_scratch->hasDEM = 1;
        }
    }
}

// On success the block comes back with both locks entered, as from FindBlock.
bool TerrainTileCache::LoadTerrainTile(const int64_t &tileId, const uint8_t &domLayer,
                                       SCachedTerrainTile *&block) {
    block = nullptr;
    if (!m_enabled)
        return false;
    const auto region = Region();
    const bool connected = IsConnected();
    const bool wantDOM = connected && region->InDOM(tileId);
    const bool wantDEM = connected && region->InDEM(tileId);
    const TerrainTileKey key{tileId, domLayer};

    ScopedLock source(&m_sourceLock);
    // The scratch block still holds the previous tile; the cleared flags keep its data from being
    // taken for this one.
    m_scratch->hasDOM = 0;
    m_scratch->hasDEM = 0;
    if (wantDOM || wantDEM) {
        // Without an engine nothing is decoded and the tile is recorded as missing.
        Kelvoran *engine = TerrainDataEngine::For(m_window);
        try {
            FILEHANDLE handle;
            if (engine &&
                engine->getTerrain(handle, m_layerId, tile_pyramid::TileIdRoot(tileId),
                                   tile_pyramid::TileIdX(tileId), tile_pyramid::TileIdY(tileId),
                                   tile_pyramid::TileIdLevel(tileId)))
                DecodePackage(handle.data(), handle.length(), wantDOM, wantDEM, domLayer);
        } catch (const std::exception &e) {
            // A failed fetch: the tile counts as missing.
            g_reportLog.ErrorA("TerrainTileCache: fetching a tile failed: %s", e.what());
            // The imagery may already have been decoded when the exception came, so both halves
            // are dropped.
            m_scratch->hasDOM = m_scratch->hasDEM = 0;
        }
    }
    // Also reached without a fetch, when disconnected or when the region has neither half. While
    // the key stays listed, FindConnected turns the tile away early.
    if (!m_scratch->hasDOM && !m_scratch->hasDEM) {
        ScopedLock lock(&m_missingLock);
        m_missing.Insert(key);
        return false;
    }
    ScopedLock lock(&m_blockLock);
    const auto inserted = m_blocks.Insert(key);
    // No slot is not the same as no data: the key is not listed as missing, so a later call tries
    // again.
    if (!inserted.slot)
        return false;
    SCachedTerrainTile *target = inserted.slot;
    // The slot may be a reused one that a reader still holds. The wait happens with the block lock
    // held, so other lookups wait too.
    target->dom.lock.Enter();
    target->dem.lock.Enter();
    // Another thread may have loaded the key meanwhile: its copy stays.
    if (inserted.isNew) {
        if (m_scratch->hasDOM)
            std::memcpy(target->dom.pixels, m_scratch->dom.pixels, SCachedDOM::kBytes);
        if (m_scratch->hasDEM)
            std::memcpy(target->dem.heights, m_scratch->dem.heights, kGridBytes);
        // Both flags are copied, zeros included, so a half left over from the slot's earlier tile
        // is not served under this key.
        target->hasDOM = m_scratch->hasDOM;
        target->hasDEM = m_scratch->hasDEM;
    }
    block = target;
    return true;
}

void TerrainTileCache::SetBaseGlobeImage(const uint8_t *rgba, int32_t width, int32_t height) {
    if (!rgba || width <= 0 || height <= 0 || !m_worldTiles)
        return;
    // Cutting an image of another size straight into the tiles would write
    // past the 32 tiles (wider) or leave them part empty (smaller).
    std::vector<uint8_t> resampled;
    // After this step the source has exactly the world size, which the copy below relies on for
    // its offsets.
    if (width != kWorldWidth || height != kWorldHeight) {
        resampled.resize(size_t(kWorldWidth) * kWorldHeight * 4);
        ResampleImage(resampled.data(), kWorldWidth, kWorldHeight, rgba, width, height, 4);
        rgba = resampled.data();
    }
    constexpr int side = SCachedDOM::kSide;
    for (int i = 0; i < kWorldHeight; ++i) {
        for (int tileColumn = 0; tileColumn < kWorldColumns; ++tileColumn) {
            SCachedDOM &tile = m_worldTiles[(i / side) * kWorldColumns + tileColumn];
            std::memcpy(tile.pixels + size_t(i % side) * side * 4,
                        rgba + (size_t(i) * kWorldWidth + size_t(tileColumn) * side) * 4,
                        size_t(side) * 4);
        }
    }
    // Set after the last row, so FindWorldTile does not hand out a first image that is only partly
    // cut.
    m_hasWorldImage = true;
}
