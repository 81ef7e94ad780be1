#pragma once

#include <cstdint>

#include "platform/sync/Event.h"
#include "platform/window/WindowTypes.h"
#include "terrain/CTerrainLodEngine.h"

struct TERRAININFO;
namespace kmt {
class Vector3D;
}

// The terrain of one scene: the connected terrain source, the world image on
// the root tiles, and the request event its loader thread sleeps on. The
// scene creates it at start-up, empties it on a reset and destroys it with
// the render context current.
class CTerrainManager {
public:
    // The world image is cut into 8 x 4 root tiles of this size.
    static constexpr int32_t kRootTileSize = 256;
    static constexpr int32_t kRootColumns = 8;
    static constexpr int32_t kRootRows = 4;

    CTerrainManager() = default;
    ~CTerrainManager() = default;
    CTerrainManager(const CTerrainManager &) = delete;
    CTerrainManager &operator=(const CTerrainManager &) = delete;

    // Render thread with the context current: starts the LOD engine (its
    // base mesh with the 32 roots). Declared for the tile caches, which do
    // not exist yet.
    void Init();
    // Forgets the connection and the shown imagery layer and returns the LOD
    // engine to its base mesh. Declared for the tile caches, overlay tiles
    // and imagery layer list, which it will empty once they exist.
    void Reset();
    // Render thread with the context current; frees the LOD engine's nodes
    // and GL objects and forgets the world image texture (the scene owns and
    // deletes it). Declared for the tile caches.
    void Destroy();

    // Declared: builds the availability region from the record and
    // invalidates the tiles; for now it only marks the source connected.
    void ConnectTerrain(HWND window, const TERRAININFO &info);
    bool IsConnected() const { return m_connected; }

    // Ground height in metres at a geographic position (degrees): levels 0
    // and 1 come from the LOD mesh. Declared for level 2, the finest cached
    // elevation tile: with no tile cache yet it answers 0.
    double GetGroundHeight(double longitude, double latitude, int32_t level) const;
    // The nearest hit of the ray (unit direction) with the terrain drawn in
    // the last frame; false when it meets none.
    bool IntersectRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                      kmt::Vector3D &hit) const;
    // Declared: hits the terrain and the objects draped on the hit tile;
    // there is no terrain mesh yet, so it finds nothing.
    bool PickOverlayDrawables(const kmt::Vector3D &eye, const kmt::Vector3D &direction,
                              kmt::Vector3D &hit) const;

    // Terrain loader thread: waits for the request event and serves the
    // pending tile requests while the loaders run. Declared: the LOD engine
    // queues no tile requests yet, so it returns after the wait.
    void ProcessTileRequests();
    // Wakes the terrain loader (reset, destroy, new requests).
    void SetRequestEvent() { m_requestEvent.Set(); }

    // Declared: cuts RGBA pixels into the 32 root tiles; returns at once for
    // a height of 0. No root tiles exist yet, so nothing is kept.
    void SetBaseGlobeImage(const uint8_t *rgba, int32_t width, int32_t height);
    // The GL name of the world image drawn where no tile texture is loaded
    // (0 for none). The scene owns the texture.
    void SetBaseGlobeTexture(uint32_t texture) {
        m_baseGlobeTexture = texture;
        m_lodEngine.SetBaseGlobeTexture(texture);
    }
    uint32_t GetBaseGlobeTexture() const { return m_baseGlobeTexture; }

    // Elevation shown (true) or a flat globe; the imagery layer on top.
    void SetShowDEM(const bool &show) {
        m_showDEM = show;
        m_lodEngine.SetShowDEM(show ? 1 : 0);
    }
    bool GetShowDEM() const { return m_showDEM; }
    void SetDOMLayer(uint8_t layer) { m_domLayer = layer; }
    uint8_t GetDOMLayer() const { return m_domLayer; }

    // The level-of-detail globe surface the scene's terrain pass drives.
    CTerrainLodEngine &GetLodEngine() { return m_lodEngine; }
    const CTerrainLodEngine &GetLodEngine() const { return m_lodEngine; }

private:
    platform::Event m_requestEvent; // auto-reset
    CTerrainLodEngine m_lodEngine;
    uint32_t m_baseGlobeTexture = 0;
    bool m_connected = false;
    bool m_showDEM = true;
    uint8_t m_domLayer = 1;
};
