#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/DefaultInitAllocator.h"
#include "platform/sync/CriticalSection.h"
#include "scene/MyGUID.h"
#include "terrain/LruPoolMap.h"

// The imagery tiles one scene's layers delivered lately, and the tiles their
// rasters could not deliver. Keys are (tile id, the layer's GUID), so the
// layers of one scene share the slots. Both halves sit on fixed pools taken at
// SetUp with a fixed-size key: a lookup, a hit or a miss allocates nothing.
// Each scene has its own cache and working buffer: a reset or the end of one
// window never frees what another window's terrain loader is reading.
//
// Lock order: the cache lock, then a slot's lock; the missing list's lock is
// taken alone.
class CImageryLayerDataCache {
public:
    static constexpr int32_t kMissingCapacity = 1000;
    static constexpr int32_t kTileSlots = 200;
    static constexpr int32_t kTileSide = 256;
    static constexpr int32_t kTileBytes = kTileSide * kTileSide * 4;

    // One RGBA tile (row 0 north) with the lock its reader holds. A slot's
    // pixels are always written whole before they are read, so taking the
    // pool leaves its pages untouched until tiles arrive.
    struct SImageryLayerData {
        platform::CriticalSection lock;
        std::vector<uint8_t, DefaultInitAllocator<uint8_t>> pixels;
    };

    // A tile of one layer. The layer is named by its GUID, the identity its
    // text id is made from, so two layers never share a key.
    struct Key {
        int64_t tileId = 0;
        MyGUID layer;

        Key() = default;
        Key(int64_t tile, const MyGUID &layerGuid) : tileId(tile), layer(layerGuid) {}
        // From the layer's text id; text that is no GUID names the zero GUID.
        Key(int64_t tile, const std::string &layerId) : tileId(tile) {
            MyGUID::Parse(layerId, layer);
        }
    };
    struct KeyCompare {
        int operator()(const Key &a, const Key &b) const {
            if (a.tileId != b.tileId)
                return a.tileId < b.tileId ? -1 : 1;
            return std::memcmp(&a.layer, &b.layer, sizeof(MyGUID));
        }
    };

    CImageryLayerDataCache() = default;
    CImageryLayerDataCache(const CImageryLayerDataCache &) = delete;
    CImageryLayerDataCache &operator=(const CImageryLayerDataCache &) = delete;

    // Allocates the slots, both pools and the working buffer.
    void SetUp();
    // Forgets every cached and every missing tile (scene reset).
    void Empty();
    // Frees the slots, both pools and the working buffer.
    void Free();
    bool IsSetUp() const;

    // True when the key is listed as missing; a hit makes it the most recent.
    bool IsMissing(const Key &key);
    // Lists the key as missing, pushing out the least recent beyond capacity.
    void AddMissing(const Key &key);

    // The cached tile, its lock entered before the cache lock is left; null
    // on a miss. The caller leaves the slot's lock.
    SImageryLayerData *FindLocked(const Key &key);
    // Caches a copy of `pixels` (kTileBytes) under the key, reusing the least
    // recent slot; a key already cached keeps its pixels. Returned locked as
    // by FindLocked; null when the cache is not set up.
    SImageryLayerData *StoreLocked(const Key &key, const uint8_t *pixels);

    // The buffer a layer reads a tile into before it is cached; whoever
    // fills it holds its lock until the copy is made.
    SImageryLayerData *WorkingBuffer() { return m_working.get(); }

    // For tests: number of cached and of missing keys.
    size_t CachedCount() const;
    size_t MissingCount() const;

private:
    mutable platform::CriticalSection m_cacheLock;
    LruPoolMap<Key, SImageryLayerData, KeyCompare> m_tiles;

    mutable platform::CriticalSection m_missingLock;
    LruPoolMap<Key, LruNoSlot, KeyCompare> m_missing;

    std::unique_ptr<SImageryLayerData> m_working;
};
