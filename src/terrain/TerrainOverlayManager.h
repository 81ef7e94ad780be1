#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/sync/CriticalSection.h"
#include "terrain/LruPoolMap.h"
#include "terrain/TerrainOverlayTile.h"

class IOverlayDrawable;

// Which ground-clamped drawables touch which tile: a quadtree of tile
// records mirroring the pyramid, 32 pinned roots and below them the records
// of the tiles the terrain loader asked for, taken from a pool of 6000 and
// reused least recently used first. A drawable added sinks into every
// existing record it touches; a record created later inherits from its
// parent. Every record that gains or loses a drawable asks the terrain to
// reload its tile, through the reload request of its own scene.
//
// Lock order: the manager lock, then record locks from the roots downward.
class TerrainOverlayManager {
public:
    static constexpr uint32_t kRecordCount = 6000;
    // (tile id, 1 imagery or 2 heights).
    using ReloadRequest = std::function<void(int64_t tileId, int32_t what)>;

    TerrainOverlayManager() = default;
    ~TerrainOverlayManager();
    TerrainOverlayManager(const TerrainOverlayManager &) = delete;
    TerrainOverlayManager &operator=(const TerrainOverlayManager &) = delete;

    // Where records send their reload requests; none without one. Set before
    // SetUp and cleared after Release.
    void SetReloadRequest(ReloadRequest request);

    // Allocates the pool (false when it cannot be had: the tree then holds
    // nothing) and creates the 32 roots.
    bool SetUp();
    // Forgets every drawable and every record but the roots (scene reset).
    void Reset();
    // Frees the pool and its records.
    void Release();

    void AddDrawable(IOverlayDrawable *drawable);
    void RemoveDrawable(IOverlayDrawable *drawable);
    // The tile's record, created with its missing ancestors (which inherit
    // their parent's drawables without reloads), returned with its lock held:
    // the caller leaves it. Null when the pool is not set up.
    TerrainOverlayTile *FindTile(int64_t tileId);

    TerrainOverlayTile *Root(int root) const { return m_roots[root]; }
    // Records in use, roots included (for tests and diagnostics).
    size_t RecordsInUse() const;
    // Called by the records, under their lock.
    void RequestReload(int64_t tileId, int32_t what) const;
    // Records neither draw nor pick while the tree is stopped (from Release
    // until the next SetUp), so a loader finishing a tile returns at once.
    bool IsRunning() const { return m_running.load(); }

private:
    struct TileIdBytes {
        int operator()(int64_t a, int64_t b) const { return std::memcmp(&a, &b, sizeof a); }
    };
    using RecordCache = LruPoolMap<int64_t, TerrainOverlayTile, TileIdBytes>;

    // The id's record, taken from the pool when absent (isNew).
    TerrainOverlayTile *Lookup(int64_t tileId, bool &isNew, bool pin = false);
    void CreateRoots();
    void ResetAllRecords();

    mutable platform::CriticalSection m_lock;
    RecordCache m_cache;
    TerrainOverlayTile *m_roots[tile_pyramid::kRootCount] = {};
    ReloadRequest m_reload;
    std::atomic<bool> m_running{false};
};
