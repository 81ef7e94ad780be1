#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/sync/CriticalSection.h"
#include "platform/sync/Event.h"
#include "platform/window/WindowTypes.h"
#include "terrain/CImageryLayerDataCache.h"
#include "terrain/COverlayRender.h"
#include "terrain/CTerrainLodEngine.h"
#include "terrain/TerrainOverlayManager.h"
#include "terrain/TerrainTileCache.h"

class CImageryLayer;
struct TERRAININFO;
namespace kmt {
class Vector3D;
}

// The terrain of one scene: the connected terrain source and its tile cache,
// the world image on the root tiles, the draped imagery layers in composing
// order with their tile cache, and the LOD engine whose request event its
// loader thread sleeps on. The scene creates it at start-up, empties it on a
// reset and destroys it with the render context current.
//
// Lock order: the imagery layers' link lock (CImageryLayer), the imagery
// lock, then a layer's own lock.
class CTerrainManager {
public:
    // The world image is cut into 8 x 4 root tiles of this size.
    static constexpr int32_t kRootTileSize = 256;
    static constexpr int32_t kRootColumns = 8;
    static constexpr int32_t kRootRows = 4;

    CTerrainManager() = default;
    // Unties the layers still tied to this scene.
    ~CTerrainManager();
    CTerrainManager(const CTerrainManager &) = delete;
    CTerrainManager &operator=(const CTerrainManager &) = delete;

    // Render thread with the context current: starts the LOD engine (its
    // base mesh with the 32 roots) and takes the tile cache's memory (a
    // failed allocation leaves the terrain source disabled).
    void Init();
    // Forgets the connection and the shown imagery layer, empties the tile
    // cache's lists, unties and unlists the imagery layers (the scene empties
    // the tree at the same time), forgets every draped object and returns the
    // LOD engine to its base mesh. The loader is parked first.
    void Reset();
    // Render thread with the context current; frees the LOD engine's nodes
    // and GL objects and the tile cache, unties and unlists the imagery
    // layers and forgets the world image texture (the scene owns and deletes
    // it).
    void Destroy();

    // Builds the availability region from the record's blob, empties the
    // tile cache's lists, connects the source and asks the LOD engine for
    // every tile in use again (imagery and heights).
    void ConnectTerrain(HWND window, const TERRAININFO &info);
    bool IsConnected() const { return m_tiles.IsConnected(); }

    // Tile lookups of the connected source (see TerrainTileCache): true with
    // the half's lock entered; the caller leaves it.
    bool FindDOM(const int64_t &tileId, SCachedDOM *&result) {
        return m_tiles.FindDOM(tileId, result);
    }
    bool FindDEM(const int64_t &tileId, SCachedDEM *&result) {
        return m_tiles.FindDEM(tileId, result);
    }
    bool LoadTerrainTile(const int64_t &tileId, const uint8_t &domLayer,
                         SCachedTerrainTile *&block) {
        return m_tiles.LoadTerrainTile(tileId, domLayer, block);
    }
    TerrainTileCache &GetTileCache() { return m_tiles; }

    // Ground height in metres at a geographic position (radians; the scene
    // filters the values first): levels 0 and 1 come from the LOD mesh,
    // level 2 from the finest cached elevation tile; other levels answer 0.
    double GetGroundHeight(double longitude, double latitude, int32_t level);
    // Bilinear height (metres) in the finest elevation tile of the
    // connected terrain that holds the point (radians); 0 where none does.
    // May fetch tiles.
    double GetCachedHeight(const double &longitude, const double &latitude);
    // The nearest hit of the ray (unit direction) with the terrain drawn in
    // the last frame; false when it meets none.
    bool IntersectRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                      kmt::Vector3D &hit) const;
    // The ids of the objects draped where the ray (unit direction) meets
    // the terrain drawn in the last frame, appended to `ids`; false when the
    // last frame drew no draped object or nothing is under the hit.
    bool PickOverlayDrawables(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                              std::vector<std::string> &ids);
    // An image of the terrain's imagery over a geographic window is not
    // offered: always false, and nothing is written.
    bool GetDOMImage(uint8_t *pixels, int32_t &width, int32_t &height, double west, double east,
                     double south, double north, int32_t maximumSide = 1024) const;

    // Terrain loader thread: waits for the request event, then composes the
    // pending tile requests one at a time and hands each result to the
    // result queue, while the running flag stays set; returns when no
    // request is left or the flag drops.
    void ProcessTileRequests();
    // Terrain loader thread: composes one tile in the compose canvas. The
    // image and heights point into the canvas (valid until the next tile),
    // null for a half that is not wanted or that the tile has nothing of;
    // `hasOverlay` tells whether draped objects touch the tile.
    void BuildTileData(const int64_t &tileId, const uint8_t &wantsImage, uint8_t wantsHeights,
                       const uint8_t *&image, const float *&heights, uint8_t &hasOverlay);
    // True when the last frame drew the settled terrain (no request
    // pending or in flight, no result waiting; see CTerrainLodEngine).
    bool IsSettled() const { return m_lodEngine.IsSettled(); }
    // Wakes the terrain loader (reset, destroy, new requests).
    void SetRequestEvent() { m_lodEngine.RequestEvent().Set(); }
    // The scene's flag for its terrain loader: while it is clear the loader
    // composes nothing more and a result waiting for room is dropped. Null
    // (the default): always running.
    void SetRunningFlag(const std::atomic<bool> *running);
    // Parks the loader: wakes it from the request wait and from a full
    // result queue (the scene clears its running flag first).
    void WakeLoader();

    // Cuts RGBA pixels into the 32 world tiles that stand in for level 0
    // while no terrain is connected; returns at once for a height of 0.
    void SetBaseGlobeImage(const uint8_t *rgba, int32_t width, int32_t height) {
        m_tiles.SetBaseGlobeImage(rgba, width, height);
    }
    // The GL name of the world image drawn where no tile texture is loaded
    // (0 for none). The scene owns the texture.
    void SetBaseGlobeTexture(uint32_t texture) {
        m_baseGlobeTexture = texture;
        m_lodEngine.SetBaseGlobeTexture(texture);
    }
    uint32_t GetBaseGlobeTexture() const { return m_baseGlobeTexture; }

    // Elevation shown (true) or a flat globe; the imagery layer on top. The
    // host's thread and the render thread both set it: the engine keeps the
    // one copy, under its lock.
    void SetShowDEM(const bool &show) { m_lodEngine.SetShowDEM(show ? 1 : 0); }
    bool GetShowDEM() const { return m_lodEngine.GetShowDEM() != 0; }
    // The terrain's image layer for the next lookups. The caller asks for
    // the tiles' imagery again (the terrain facade does, once): a second
    // request while the first is pending would fetch the heights as well.
    void SetDOMLayer(uint8_t layer);
    uint8_t GetDOMLayer() const { return m_tiles.GetDOMLayer(); }

    // Lists a layer in ascending order (equal orders keep the order they
    // came in) and ties it to this scene; a layer listed already is left
    // where it is. The tiles' imagery is fetched again.
    void AddImageryLayer(CImageryLayer *const &layer);
    // False when the layer is not listed; otherwise the tiles' imagery is
    // fetched again. The layer stays tied to this scene.
    bool RemoveImageryLayer(CImageryLayer *const &layer);
    // Re-sorts the list after an order changed; refetches only when the
    // order of the list changed.
    void SortImageryLayers();
    // The listed layers, bottom first (a copy).
    std::vector<CImageryLayer *> GetImageryLayers() const;
    // Held while a tile's imagery is composed, so no listed layer leaves.
    platform::CriticalSection &GetImageryLock() const { return m_imageryLock; }
    // The tiles this scene's imagery layers delivered lately.
    CImageryLayerDataCache &GetImageryCache() { return m_imageryCache; }

    // Which ground-clamped objects touch which tile (the scene adds and
    // removes them); its records ask this scene's engine to reload tiles.
    TerrainOverlayManager &GetOverlayManager() { return m_overlay; }

    // The level-of-detail globe surface the scene's terrain pass drives.
    CTerrainLodEngine &GetLodEngine() { return m_lodEngine; }
    const CTerrainLodEngine &GetLodEngine() const { return m_lodEngine; }

private:
    friend class CImageryLayer;

    // Unties every layer tied to this scene and empties the list.
    void ForgetImageryLayers();
    bool IsLoaderRunning() const;
    // The steps of BuildTileData (the imagery lock is held for the image).
    bool ComposeImage(int64_t tileId, bool tilePaints, bool parentPaints);
    bool ComposeLayers(int64_t tileId, bool tilePaints, bool parentPaints);
    bool CopyTerrainImage(int64_t tileId);
    // The nearest ancestor's terrain image composed over the canvas; false
    // when no ancestor has one.
    bool DeriveImage(int64_t tileId);
    bool ComposeHeights(int64_t tileId, bool tileLifts, bool parentLifts);
    bool IsImageryListSorted() const;

    CTerrainLodEngine m_lodEngine;
    uint32_t m_baseGlobeTexture = 0;
    TerrainTileCache m_tiles;

    // Guarded by the imagery lock; the layers are not owned.
    std::vector<CImageryLayer *> m_imageryLayers;
    mutable platform::CriticalSection m_imageryLock;
    // Layers whose manager is this one, listed or not; guarded by the link
    // lock of CImageryLayer.
    std::set<CImageryLayer *> m_tiedLayers;
    CImageryLayerDataCache m_imageryCache;

    TerrainOverlayManager m_overlay;
    // The terrain loader's canvas: every tile's image and heights are built
    // in it and copied into the result queue before the next tile starts.
    COverlayRender m_composeCanvas{256};
    std::atomic<const std::atomic<bool> *> m_running{nullptr};
    // The host thread's canvas for picks of draped objects.
    platform::CriticalSection m_pickLock;
    COverlayRender m_pickCanvas{256};
};
