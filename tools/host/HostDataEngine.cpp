#include "HostDataEngine.h"

namespace {

// A record-returning call on a store that is not there.
template <class Record> Record *Missing(long &result) {
    result = kelvoran::kNothingToRead;
    return nullptr;
}

} // namespace

bool HostDataEngine::getFile(FILEHANDLE &handle, const char *name) {
    return m_store && m_store->getFile(handle, name);
}

bool HostDataEngine::getTexture(FILEHANDLE &handle, uint64_t id) {
    return m_store && m_store->getTexture(handle, id);
}

bool HostDataEngine::getModel(FILEHANDLE &handle, uint64_t id) {
    return m_store && m_store->getModel(handle, id);
}

bool HostDataEngine::getAnimation(FILEHANDLE &handle, uint64_t id) {
    return m_store && m_store->getAnimation(handle, id);
}

bool HostDataEngine::getSpatialIndex(FILEHANDLE &handle, uint64_t id) {
    return m_store && m_store->getSpatialIndex(handle, id);
}

bool HostDataEngine::getFeatureData(FILEHANDLE &handle, uint64_t blockId, int layerId) {
    return m_store && m_store->getFeatureData(handle, blockId, layerId);
}

// Terrain layer ids are the terrain store's own: both terrain calls go there.
bool HostDataEngine::getTerrain(FILEHANDLE &handle, int layerId, int root, int x, int y,
                                int level) {
    return m_terrainStore && m_terrainStore->getTerrain(handle, layerId, root, x, y, level);
}

TERRAININFO *HostDataEngine::registerTerrainLayer(const std::wstring &path,
                                                  const std::wstring &password, long &result) {
    return m_terrainStore ? m_terrainStore->registerTerrainLayer(path, password, result)
                          : Missing<TERRAININFO>(result);
}

IMAGERYINFO *HostDataEngine::registerImageryLayer(const std::wstring &key, long &result) {
    return m_store ? m_store->registerImageryLayer(key, result) : Missing<IMAGERYINFO>(result);
}

bool HostDataEngine::getImageryData(FILEHANDLE &handle, int layerId, int root, int level, int x,
                                    int y) {
    return m_store && m_store->getImageryData(handle, layerId, root, level, x, y);
}

bool HostDataEngine::updateImageryData(FILEHANDLE &handle, int layerId, int root, int level,
                                       int x, int y) {
    return m_store && m_store->updateImageryData(handle, layerId, root, level, x, y);
}

SCENEINFO *HostDataEngine::registerSceneLayer(const std::wstring &layerInfo,
                                              const std::wstring &password, long &result) {
    return m_store ? m_store->registerSceneLayer(layerInfo, password, result)
                   : Missing<SCENEINFO>(result);
}

bool HostDataEngine::unregisterSceneLayer(uint32_t sceneId) {
    return m_store && m_store->unregisterSceneLayer(sceneId);
}

FEATUREINFO *HostDataEngine::registerFeatureLayer(const std::wstring &layerInfo,
                                                  const std::wstring &password, long &result) {
    return m_store ? m_store->registerFeatureLayer(layerInfo, password, result)
                   : Missing<FEATUREINFO>(result);
}

bool HostDataEngine::unregisterFeatureLayer(uint32_t layerId) {
    return m_store && m_store->unregisterFeatureLayer(layerId);
}

bool HostDataEngine::getFeatureLayerDefine(FILEHANDLE &handle, const std::wstring &path,
                                           const std::wstring &serviceName) {
    return m_store && m_store->getFeatureLayerDefine(handle, path, serviceName);
}

bool HostDataEngine::getFeatureLayerData(FILEHANDLE &handle, const std::wstring &query,
                                         const std::wstring &where, const std::wstring &srsWkt,
                                         const std::wstring &geometryWkt,
                                         const std::wstring &fields) {
    return m_store &&
           m_store->getFeatureLayerData(handle, query, where, srsWkt, geometryWkt, fields);
}

bool HostDataEngine::setFeatureLayerData(FILEHANDLE &handle) {
    return m_store && m_store->setFeatureLayerData(handle);
}

bool HostDataEngine::CloseHandle(FILEHANDLE &handle) {
    return m_store && m_store->CloseHandle(handle);
}
