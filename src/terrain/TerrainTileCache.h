#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync/CriticalSection.h"
#include "platform/window/WindowTypes.h"
#include "terrain/CTerrainRegion.h"
#include "terrain/LruPoolMap.h"

struct TERRAININFO;

// The image half of a cached tile: 256 x 256 RGBA, row 0 at the north edge.
// Lookups hand it out with its lock entered; the receiver leaves it.
struct SCachedDOM {
    static constexpr int kSide = 256;
    static constexpr size_t kBytes = size_t(kSide) * kSide * 4;
    platform::CriticalSection lock;
    uint8_t pixels[kBytes];
};

// The elevation half: 17 x 17 heights in metres, row 0 north, column 0 west,
// edges included (neighbouring tiles share their edge samples).
struct SCachedDEM {
    static constexpr int kSide = 17;
    static constexpr int kSamples = kSide * kSide;
    platform::CriticalSection lock;
    float heights[kSamples];
};

// One cache block: both halves and whether each holds decoded data.
struct SCachedTerrainTile {
    SCachedDOM dom;
    SCachedDEM dem;
    uint8_t hasDOM = 0;
    uint8_t hasDEM = 0;
};

// Key of the tile cache and its missing list.
struct TerrainTileKey {
    int64_t tileId = 0;
    uint8_t domLayer = 0;
};
struct TerrainTileKeyCompare {
    int operator()(const TerrainTileKey &a, const TerrainTileKey &b) const {
        if (a.tileId != b.tileId)
            return a.tileId < b.tileId ? -1 : 1;
        return int(a.domLayer) - int(b.domLayer);
    }
};

// The tiles of the connected terrain source in memory: a fixed cache of
// blocks filled from the data engine's tile packages, a bounded list of
// tiles known to be missing, and the 32 world tiles cut from the world image
// that stand in for level 0 while no terrain is connected.
//
// All memory is taken by SetUp. Any thread may look up; fetching and
// decoding are serialised by the source lock. Lock order: source lock, the
// block cache's lock, a block's image lock, then its height lock; the
// missing list's lock is taken alone.
class TerrainTileCache {
public:
    static constexpr uint32_t kBlockCount = 450;
    static constexpr uint32_t kMissingCount = 1000;
    static constexpr int kWorldTileCount = 32;
    static constexpr int kWorldColumns = 8;
    // The world image is resampled to this size when it has another.
    static constexpr int kWorldWidth = kWorldColumns * SCachedDOM::kSide;
    static constexpr int kWorldHeight = 4 * SCachedDOM::kSide;
    // The DEM decode buffer: a format byte and 289 floats.
    static constexpr size_t kDEMBufferBytes = 1 + SCachedDEM::kSamples * 4;
    static constexpr uint8_t kDefaultDOMLayer = 1;

    TerrainTileCache();
    ~TerrainTileCache();
    TerrainTileCache(const TerrainTileCache &) = delete;
    TerrainTileCache &operator=(const TerrainTileCache &) = delete;

    // Takes all memory. False (one ERROR record) when an allocation fails:
    // the source then stays disabled and every lookup answers false.
    bool SetUp();
    bool IsEnabled() const { return m_enabled; }
    // Frees everything SetUp took.
    void FreeAll();
    // Scene reset: empties both lists; not connected, no window, layer -1,
    // DOM layer 1.
    void Clear();
    // Builds the region from the record's availability blob, empties both
    // lists and connects (window, layer id).
    void Connect(HWND window, const TERRAININFO &info);
    bool IsConnected() const { return m_connected.load(std::memory_order_acquire); }
    int32_t LayerId() const { return m_layerId; }

    // True with the tile's image, its lock entered, or false with null.
    bool FindDOM(const int64_t &tileId, SCachedDOM *&result);
    // True with the tile's heights, their lock entered, or false with null.
    bool FindDEM(const int64_t &tileId, SCachedDEM *&result);
    // Fetches, decodes and caches one tile; true with the block and both its
    // locks entered (image, then heights).
    bool LoadTerrainTile(const int64_t &tileId, const uint8_t &domLayer,
                         SCachedTerrainTile *&block);

    // Cuts RGBA pixels into the 32 world tiles (row 0 north); an image of
    // another size than 2048 x 1024 is resampled to it first.
    void SetBaseGlobeImage(const uint8_t *rgba, int32_t width, int32_t height);
    SCachedDOM *WorldTile(int root) const;
    // The world tile of the tile's root, its lock entered, connected or not;
    // false (null) until a world image has been cut into the world tiles.
    bool FindWorldTile(const int64_t &tileId, SCachedDOM *&result);

    void SetDOMLayer(uint8_t layer) { m_domLayer.store(layer); }
    uint8_t GetDOMLayer() const { return m_domLayer.load(); }

    // The region of the connection (empty while not connected).
    std::shared_ptr<const CTerrainRegion> Region() const { return m_region.load(); }

private:
    using BlockCache = LruPoolMap<TerrainTileKey, SCachedTerrainTile, TerrainTileKeyCompare>;
    using MissingList = LruPoolMap<TerrainTileKey, LruNoSlot, TerrainTileKeyCompare>;

    // Looks the key up in the block cache or loads it; true with both block
    // locks entered.
    bool FindBlock(const TerrainTileKey &key, SCachedTerrainTile *&block);
    // The region gate, the missing list and the block of a connected
    // source's tile under the current DOM layer.
    bool FindConnected(const int64_t &tileId, bool dem, SCachedTerrainTile *&block);
    bool IsMissing(const TerrainTileKey &key);
    void DecodePackage(const uint8_t *data, size_t length, bool wantDOM, bool wantDEM,
                       uint8_t domLayer);

    std::atomic<std::shared_ptr<const CTerrainRegion>> m_region;
    platform::CriticalSection m_missingLock;
    MissingList m_missing;
    platform::CriticalSection m_blockLock;
    BlockCache m_blocks;
    platform::CriticalSection m_sourceLock;
    std::unique_ptr<SCachedTerrainTile> m_scratch;
    std::unique_ptr<uint8_t[]> m_demBuffer;
    std::unique_ptr<SCachedDOM[]> m_worldTiles;
    std::atomic<HWND> m_window{nullptr};
    std::atomic<int32_t> m_layerId{-1};
    std::atomic<uint8_t> m_domLayer{kDefaultDOMLayer};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_hasWorldImage{false};
    bool m_enabled = false;
};
