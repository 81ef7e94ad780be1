#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/CLockable.h"
#include "core/Vector3D.h"
#include "platform/sync/Event.h"
#include "terrain/CTerrainDiamond.h"
#include "terrain/TerrainGraphics.h"
#include "terrain/TerrainRequestSet.h"
#include "terrain/TerrainTileResultQueue.h"

// The level-of-detail globe surface of one window: a mesh of diamonds over
// the tile pyramid, refined and coarsened every frame as the camera moves
// (split and merge queues, forced splits of parents, a fixed pool of nodes
// reused in least-recently-released order), drawn tile by tile and queried
// for ground heights and ray hits.
//
// Everything an engine refers to is its own: diamonds find it through their
// back pointer, and its GL objects belong to its window's context, so several
// windows refine and draw at once.
//
// Threads: the render thread calls Init, Reset, FreeNodes and UpdateAndDraw
// (with the window's context current); any thread may call the queries and
// SetShowDEM. Lock order: engine lock, then node lock.
class CTerrainLodEngine {
public:
    static constexpr int kPoolSize = 8192;
    static constexpr int kRootCount = 32;
    static constexpr int kMaxDiamondLevel = 38;
    // The split loop leaves at least this many diamonds and draw slots free.
    static constexpr uint32_t kSplitMargin = 32;
    static constexpr int kReRankSlots = 1640;

    // Per-frame figures, for the host's displays and benchmarks.
    struct FrameStats {
        int splits = 0;
        int merges = 0;
        int appliedResults = 0;
        // Queued diamonds whose priorities were computed again.
        int reRanked = 0;
    };

    // Null graphics: the window's OpenGL context draws.
    explicit CTerrainLodEngine(std::unique_ptr<ITerrainGraphics> graphics = nullptr);
    ~CTerrainLodEngine();
    CTerrainLodEngine(const CTerrainLodEngine &) = delete;
    CTerrainLodEngine &operator=(const CTerrainLodEngine &) = delete;

    // Render thread. False (one ERROR record) when the pool cannot be had:
    // the terrain then stays off while frames go on.
    bool Init();
    void Reset();
    void FreeNodes();
    bool IsEnabled() const { return m_pool != nullptr; }

    // Camera of the frame. With freeze set the eye only moves the drawing;
    // culling and priorities keep the last eye.
    void SetViewpoint(const kmt::Vector3D &eye, uint8_t freeze);
    // a, b, c, d of six planes relative to the eye; inside is d > 0.
    void SetFrustumPlanes(const double planes[6][4]);
    void SetBaseGlobeTexture(uint32_t textureName) { m_worldTexture = textureName; }
    uint32_t GetBaseGlobeTexture() const { return m_worldTexture; }
    // The window's atmosphere (its ground program tints the tiles); null for none.
    void SetAtmosphere(Atmosphere *atmosphere) { m_graphics->SetAtmosphere(atmosphere); }
    void SetWireframe(bool on) { m_wireframe = on ? 1 : 0; }
    void SetShowDEM(uint8_t show);
    uint8_t GetShowDEM() const { return m_showElevation; }
    // Any host thread: the draw pass publishes it once per frame.
    bool GetOverlayTileDrawn() const { return m_overlayTileDrawn.load(); }

    // One frame: invalidations, results, culling, re-ranking, split and
    // merge, stitching, drawing, and every fifth frame the visibility
    // ranking of pending requests.
    void UpdateAndDraw();

    // -- Tile requests (the terrain loader thread and data sources) --
    // The next request: (1, 1) for imagery and heights, (1, 0) imagery
    // only, (0, 1) heights only. False, outputs untouched, when nothing is
    // pending. Terrain loader thread. A popped request counts as in flight
    // until the loader calls EndTileRequest, once its result is in the
    // result queue (or dropped).
    bool PopTileRequest(int64_t &tileId, uint8_t &wantsImage, uint8_t &wantsHeights);
    void EndTileRequest();
    int32_t TilesInFlight() const { return m_tilesInFlight.load(); }
    // True when the last frame drew the terrain as it stays while the camera
    // holds still: the frame applied no result and split or merged nothing,
    // and afterwards no request was pending or in flight, no result waited
    // in the queue and no tile invalidation was recorded; and so did every
    // frame since the whole pool was last ranked again (heights that arrive
    // and a move of the eye change priorities that only the re-ranking
    // reads). Any thread; a host waits on it before it captures a view that
    // must not depend on timing.
    bool IsSettled() const { return m_settled.load(); }
    // The window's camera moved since its last frame: the next frame counts
    // as a change (see IsSettled). Render thread, before UpdateAndDraw.
    void NoteViewMoved() { m_viewMoved = true; }
    // Asks again for the imagery (1), the heights (2) or both (3) of every
    // tile in use when a data source changed (3 when requests are pending).
    void InvalidateTiles(int32_t mode);
    // Asks again for one tile's imagery (1) or heights (2) at the start of
    // the next frame, when the objects draped on it changed; any thread.
    void InvalidateTile(int64_t tileId, int32_t mode);
    // Set while requests are pending; the terrain loader waits on it.
    platform::Event &RequestEvent() { return m_requests.RequestEvent(); }
    TerrainTileResultQueue &ResultQueue() { return m_results; }
    // Render thread, from ApplyAll: one result to its tile, when the tile is
    // still in the mesh.
    void ApplyTileResult(const TerrainTileResult &result);
    // Requests pending in categories 1 to 3 and invalidation records (tests).
    int32_t PendingRequests() const;
    size_t PendingInvalidations() const;
    // How many times InvalidateTiles asked for the tiles in use again (tests).
    uint32_t TileInvalidationCount() const { return m_tileInvalidationCount.load(); }
    const TerrainRequestSet &Requests() const { return m_requests; }

    // Queries on the mesh of the last frame (radians, metres, world points).
    double GetHeight(double lon, double lat) const;
    bool IntersectRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                      kmt::Vector3D &hit) const;
    bool IntersectRayTile(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                          kmt::Vector3D &hit, int64_t &tileId) const;

    // -- Inspection (render thread or engine lock held) --
    CTerrainDiamond *Root(int root) const;
    CTerrainDiamond *BaseTile(int row, int col) const { return m_baseTiles[row][col]; }
    CTerrainDiamond *CornerDiamond(int row, int col) const { return m_corners[row][col]; }
    CTerrainDiamond *PoolSlot(int index) const { return m_pool ? &m_pool[index] : nullptr; }
    uint32_t FreeCount() const { return m_freeCount; }
    CTerrainDiamond *FreeHead() const { return m_freeHead; }
    CTerrainDiamond *FreeTail() const { return m_freeTail; }
    CTerrainDiamond *SplitQueueHead() const { return m_splitHead; }
    CTerrainDiamond *MergeQueueHead() const { return m_mergeHead; }
    // Entries 1 to DrawListNext() - 1 are in use.
    uint32_t DrawListNext() const { return m_drawNext; }
    uint32_t DrawListFreeSlots() const { return m_drawFreeSlots; }
    const TerrainDrawItem *DrawEntry(uint32_t index) const { return m_drawList[index]; }
    const std::map<int64_t, CTerrainDiamond *> &TileMap() const { return m_tileMap; }
    CTerrainDiamond *FindTile(int64_t id) const;
    uint32_t StitchCount() const { return m_stitchCount; }
    const FrameStats &LastFrameStats() const { return m_stats; }
    const kmt::Vector3D &LodEye() const { return m_lodEye; }
    // The head of the free list, prepared and locked once for the caller;
    // null when the list is empty.
    CTerrainDiamond *AllocDiamond();

    // The per-frame steps, in the order UpdateAndDraw runs them.
    void UpdateRoots();
    void ReRankQueued();
    void SplitMerge();
    void StitchEdges();
    void DrawTiles();

private:
    friend class CTerrainDiamond;

    // Raises again the tiles named by InvalidateTile since the last frame.
    void ApplyTileInvalidations();
    // Render thread, engine lock held: a drawn tile whose served image is
    // gone from its texture is asked for its image again.
    void AskAgainForLostImage(CTerrainDiamond &tile);
    // End of a frame: whether it drew the settled terrain (see IsSettled).
    void NoteSettled();
    // Every fifth frame: counts the visible samples of each pending tile
    // with occlusion queries, for the ordering of ordinary requests.
    void MeasureRequestVisibility();

    void ResetLists();
    void RebuildBaseMesh();
    void BuildBaseMesh();
    void RequestRoots();
    void ReAddRefusedDrawItems();
    void StitchKidEdge(CTerrainDiamond &a, int ea, CTerrainDiamond &b, int eb);
    void StitchHalfDiagonal(CTerrainDiamond &tile, int corner);
    bool IntersectNearest(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                          kmt::Vector3D &hit, CTerrainDiamond *&diamond, int &side) const;
    const kmt::Vector3D &DrawingEye() const { return m_freeze ? m_drawEye : m_lodEye; }

    // Free list (oldest released first).
    void FreeListAppend(CTerrainDiamond *d);
    void FreeListRemove(CTerrainDiamond *d);
    // Queues: membership holds one lock; negative levels never enter.
    void PushSplitQueue(CTerrainDiamond *d);
    void RemoveSplitQueue(CTerrainDiamond *d);
    void PushMergeQueue(CTerrainDiamond *d);
    void RemoveMergeQueue(CTerrainDiamond *d);
    void InsertTile(CTerrainDiamond *d);
    void EraseTile(CTerrainDiamond *d);
    // Stitch list entries 1 to count - 1.
    void StitchListAdd(CTerrainDiamond *d);
    void StitchListRemove(CTerrainDiamond *d);

    CLockable m_engineLock;
    kmt::Vector3D m_lodEye;
    kmt::Vector3D m_drawEye;
    double m_frustum[6][4] = {};
    uint8_t m_wireframe = 0;
    // Written under the engine lock; the scene's frame reads it without
    // the lock to see whether a reset flattened the terrain.
    std::atomic<uint8_t> m_showElevation{0};
    uint8_t m_freeze = 0;
    uint32_t m_worldTexture = 0;

    CTerrainDiamond *m_pool = nullptr;
    CTerrainDiamond *m_freeHead = nullptr;
    CTerrainDiamond *m_freeTail = nullptr;
    uint32_t m_freeCount = 0;
    // [row][col]: base tiles rows 2 to 5 are the 32 roots.
    CTerrainDiamond *m_baseTiles[8][8] = {};
    CTerrainDiamond *m_corners[8][8] = {};
    CTerrainDiamond *m_splitHead = nullptr, *m_splitTail = nullptr;
    CTerrainDiamond *m_mergeHead = nullptr, *m_mergeTail = nullptr;

    std::vector<TerrainDrawItem *> m_drawList;
    uint32_t m_drawFreeSlots = kPoolSize - 1;
    uint32_t m_drawUsed = 0;
    uint32_t m_drawNext = 1;
    // Sides refused by a full draw list; they enter on a later frame.
    uint32_t m_refusedDrawItems = 0;

    std::vector<CTerrainDiamond *> m_stitchList;
    uint32_t m_stitchCount = 1;

    TerrainRequestSet m_requests;
    TerrainTileResultQueue m_results;
    struct TileInvalidation {
        int64_t tileId;
        int mode;
    };
    CLockable m_invalidationLock;
    std::vector<TileInvalidation> m_invalidations;
    // Frames since the last visibility measurement, modulo 5.
    uint32_t m_visibilityCounter = 0;
    CLockable m_nodeLock;
    std::map<int64_t, CTerrainDiamond *> m_tileMap;
    // A tile of the last drawn frame carried overlay drawings; the host's
    // picks read it while the render thread draws.
    std::atomic<bool> m_overlayTileDrawn{false};
    // Popped under the node lock, so a request is always either pending or
    // counted here until its result is queued.
    std::atomic<int32_t> m_tilesInFlight{0};
    std::atomic<bool> m_settled{false};
    std::atomic<uint32_t> m_tileInvalidationCount{0};
    uint32_t m_reRankCursor = 0;
    // Slots ranked again since the last frame that changed anything; the
    // terrain settles once it covers the pool.
    uint32_t m_quietReRanks = 0;
    bool m_viewMoved = false;
    FrameStats m_stats;
    std::unique_ptr<ITerrainGraphics> m_graphics;
};
