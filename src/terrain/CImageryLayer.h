#pragma once

#include "core/Export.h"
#include <cstdint>

#include "core/Vector3D.h"
#include "scene/CInfoTreeItem.h"
#include "terrain/CImageryLayerDataCache.h"

class CImgRaster;
class CMemoryStream;
class CTerrainManager;
namespace Raster {
class LRaster;
}

// One raster draped over the terrain: three of its bands, taken as red,
// green and blue, cut into 256 x 256 tiles of the pyramid and composed over
// the terrain's own imagery in ascending order. Shown while its visible mask
// is not 0 and it is connected.
//
// A layer talks to the terrain manager of the scene it was created for (not
// to whichever scene started last); the manager forgets its layers when it is
// reset or destroyed, and a layer forgets its manager when it is released.
class ORBELUNE_API CImageryLayer : public CInfoTreeItem {
public:
    static constexpr uint8_t kType = 37;
    // Distance given to a layer whose raster covers (next to) no area.
    static constexpr double kMinimumViewingDistance = 500.0;

    // Connects unless told otherwise. Null when connecting fails (the
    // failure is recorded in the packer's load errors); the raster stays the
    // caller's then. On success the layer owns the raster.
    static CImageryLayer *Create(Raster::LRaster *raster, int red, int green, int blue);
    static CImageryLayer *Create(Raster::LRaster *raster, int red, int green, int blue,
                                 const bool &connect);
    // Reads a saved record; null (nothing kept) when no layer results.
    static CImageryLayer *Load(CMemoryStream &stream, int &bytesRead);
    // Bytes written, the raster's record included.
    int Save(CMemoryStream &stream);
    // 0 on success or when already connected, 1 on failure.
    long Connect();
    bool IsConnected() const;

    // A layer without a raster: never connected, order 0.
    CImageryLayer() = default;
    ~CImageryLayer() override;
    CImageryLayer(const CImageryLayer &) = delete;
    CImageryLayer &operator=(const CImageryLayer &) = delete;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Leaves the manager's list and frees both rasters.
    void Release() override;
    bool HasVisibleMask() const override { return true; }
    // Joins the manager's list when the mask turns non-zero, leaves it when
    // it turns 0 (connected layers only).
    void SetVisibleMask(uint8_t mask) override;
    uint8_t GetVisibleMask() const override;
    void SetOrder(const double &order);
    double GetOrder() const;
    const kmt::Vector3D &GetCenterEP() const { return m_center; }
    int GetRedBand() const { return m_red; }
    int GetGreenBand() const { return m_green; }
    int GetBlueBand() const { return m_blue; }

    // The scene whose terrain shows the layer; null for none.
    CTerrainManager *GetTerrainManager() const;
    // Ties the layer to a scene's terrain (leaving the list of the one it was
    // tied to). Null unties it. Called by the manager and the tree.
    void SetTerrainManager(CTerrainManager *manager);

    // True when the raster delivers imagery for the tile.
    bool IsInValidRegion(const int64_t &tileId) const;
    // The layer's tile from the scene's cache (or read from the raster into
    // it), with the slot's lock entered; the caller leaves it. False for a
    // tile outside the layer's region, one the raster could not deliver, or
    // a cache that is not set up.
    static bool GetDOM(const int64_t &tileId, CImageryLayer *const &layer,
                       CImageryLayerDataCache &cache,
                       CImageryLayerDataCache::SImageryLayerData *&out);

    // The environment of one scene's layers: its tile cache and working
    // buffer live with its terrain manager.
    static void InitImageryLayerEnvironment(CTerrainManager *const &manager);
    // Scene reset: forgets the cached and missing tiles; new layers are
    // numbered from 1 again.
    static void ResetImageryLayerEnvironment(CTerrainManager *const &manager);
    static void DestroyImageryLayerEnvironment(CTerrainManager *const &manager);
    // The order the next layer created gets.
    static double GetDefaultOrder();

protected:
    CImageryLayer(Raster::LRaster *raster, CImgRaster *imagery, const int &red, const int &green,
                  const int &blue);

private:
    friend class CTerrainManager;
    friend class CInformationTree;

    // Hands the raster back to its caller (a creation refused after the
    // layer was made); the layer then frees no raster.
    Raster::LRaster *GiveBackRaster();

    // Guards every layer's tie to its manager, the managers' sets of tied
    // layers, and the settings that decide a layer's place in a list (mask,
    // order, connected). Comes before the managers' imagery locks.
    static platform::CriticalSection &LinkLock();

    // Makes the tile source and reads the region and extent; throws the
    // raster access's result codes.
    void ConnectSource();
    void SetViewingDistanceFromExtent();
    bool GetImageryLayerData(const int64_t &tileId, CImageryLayerDataCache &cache,
                             CImageryLayerDataCache::SImageryLayerData *&out);
    // Records a connection failure in the packer's load errors and the log,
    // credentials masked.
    static void RecordFailure(const Raster::LRaster *raster, long code);
    // Leaves the manager's list and unties the layer.
    void LeaveTerrain();
    bool ShownOnTerrain() const { return m_connected && m_visibleMask != 0; }

    bool m_connected = false;
    double m_order = 0.0;
    int32_t m_red = 0;
    int32_t m_green = 1;
    int32_t m_blue = 2;
    Raster::LRaster *m_raster = nullptr;
    CImgRaster *m_imagery = nullptr;
    uint8_t m_visibleMask = 255;
    kmt::Vector3D m_center;
    // Guarded by the process-wide link lock (see CImageryLayer.cpp).
    CTerrainManager *m_manager = nullptr;
};
