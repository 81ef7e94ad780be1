#pragma once

#include "platform/dataengine/Kelvoran.h"

// The data engine the host gives its window: a store of start-up packages
// and layers, with the terrains of a separate terrain store (what
// orbelune-terrain writes). Either may be absent; calls the absent store
// would answer fail as an empty store's do. Both stores stay the caller's.
class HostDataEngine final : public Kelvoran {
public:
    HostDataEngine(Kelvoran *store, Kelvoran *terrainStore)
        : m_store(store), m_terrainStore(terrainStore ? terrainStore : store) {}

    bool getFile(FILEHANDLE &handle, const char *name) override;
    bool getTexture(FILEHANDLE &handle, uint64_t id) override;
    bool getModel(FILEHANDLE &handle, uint64_t id) override;
    bool getAnimation(FILEHANDLE &handle, uint64_t id) override;
    bool getSpatialIndex(FILEHANDLE &handle, uint64_t id) override;
    bool getFeatureData(FILEHANDLE &handle, uint64_t blockId, int layerId) override;
    bool getTerrain(FILEHANDLE &handle, int layerId, int root, int x, int y, int level) override;
    TERRAININFO *registerTerrainLayer(const std::wstring &path, const std::wstring &password,
                                      long &result) override;
    IMAGERYINFO *registerImageryLayer(const std::wstring &key, long &result) override;
    bool getImageryData(FILEHANDLE &handle, int layerId, int root, int level, int x,
                        int y) override;
    bool updateImageryData(FILEHANDLE &handle, int layerId, int root, int level, int x,
                           int y) override;
    SCENEINFO *registerSceneLayer(const std::wstring &layerInfo, const std::wstring &password,
                                  long &result) override;
    bool unregisterSceneLayer(uint32_t sceneId) override;
    FEATUREINFO *registerFeatureLayer(const std::wstring &layerInfo, const std::wstring &password,
                                      long &result) override;
    bool unregisterFeatureLayer(uint32_t layerId) override;
    bool getFeatureLayerDefine(FILEHANDLE &handle, const std::wstring &path,
                               const std::wstring &serviceName) override;
    bool getFeatureLayerData(FILEHANDLE &handle, const std::wstring &query,
                             const std::wstring &where, const std::wstring &srsWkt,
                             const std::wstring &geometryWkt, const std::wstring &fields) override;
    bool setFeatureLayerData(FILEHANDLE &handle) override;
    bool CloseHandle(FILEHANDLE &handle) override;

private:
    Kelvoran *const m_store;
    Kelvoran *const m_terrainStore;
};
