/*
 * Passes each call on to m_target with its arguments unchanged and returns the target's answer.
 * The calls come in two shapes. Those that answer true or false test the pointer first, so a null
 * target gives false; the register calls choose between the target and Missing, which sets
 * `result` and gives a null record. No lock is taken and PassFaultHook is not called here, and the
 * pointer is const, so this layer adds no state of its own to a call.
 */
#include "platform/dataengine/ForwardingKelvoran.h"

bool ForwardingKelvoran::getFile(FILEHANDLE &handle, const char *name) {
    // The && stops at a null target, so the handle keeps whatever it held before the call.
    return m_target && m_target->getFile(handle, name);
}

bool ForwardingKelvoran::getTexture(FILEHANDLE &handle, uint64_t id) {
    return m_target && m_target->getTexture(handle, id);
}

bool ForwardingKelvoran::getModel(FILEHANDLE &handle, uint64_t id) {
    return m_target && m_target->getModel(handle, id);
}

bool ForwardingKelvoran::getAnimation(FILEHANDLE &handle, uint64_t id) {
    return m_target && m_target->getAnimation(handle, id);
}

bool ForwardingKelvoran::getSpatialIndex(FILEHANDLE &handle, uint64_t id) {
    return m_target && m_target->getSpatialIndex(handle, id);
}

bool ForwardingKelvoran::getFeatureData(FILEHANDLE &handle, uint64_t blockId, int layerId) {
    return m_target && m_target->getFeatureData(handle, blockId, layerId);
}

// Terrain takes x, y, level, while the imagery calls take level, x, y. All are plain ints, so a
// swap here would compile and ask for another tile.
bool ForwardingKelvoran::getTerrain(FILEHANDLE &handle, int layerId, int root, int x, int y,
                                    int level) {
    return m_target && m_target->getTerrain(handle, layerId, root, x, y, level);
}

// With a target, `result` is left for it to write. Without one, Missing has to write it, because a
// caller reads the code when the record is null.
TERRAININFO *ForwardingKelvoran::registerTerrainLayer(const std::wstring &path,
                                                      const std::wstring &password, long &result) {
    return m_target ? m_target->registerTerrainLayer(path, password, result)
                    : Missing<TERRAININFO>(result);
}

IMAGERYINFO *ForwardingKelvoran::registerImageryLayer(const std::wstring &key, long &result) {
    return m_target ? m_target->registerImageryLayer(key, result) : Missing<IMAGERYINFO>(result);
}

bool ForwardingKelvoran::getImageryData(FILEHANDLE &handle, int layerId, int root, int level, int x,
                                        int y) {
    return m_target && m_target->getImageryData(handle, layerId, root, level, x, y);
}

// The handle is input here: it carries the bytes to store. Without a target, false means the tile
// was not kept.
bool ForwardingKelvoran::updateImageryData(FILEHANDLE &handle, int layerId, int root, int level,
                                           int x, int y) {
    return m_target && m_target->updateImageryData(handle, layerId, root, level, x, y);
}

SCENEINFO *ForwardingKelvoran::registerSceneLayer(const std::wstring &layerInfo,
                                                  const std::wstring &password, long &result) {
    return m_target ? m_target->registerSceneLayer(layerInfo, password, result)
                    : Missing<SCENEINFO>(result);
}

// Ids pass through untranslated: a scene id means here what it means to the target.
bool ForwardingKelvoran::unregisterSceneLayer(uint32_t sceneId) {
    return m_target && m_target->unregisterSceneLayer(sceneId);
}

FEATUREINFO *ForwardingKelvoran::registerFeatureLayer(const std::wstring &layerInfo,
                                                      const std::wstring &password, long &result) {
    return m_target ? m_target->registerFeatureLayer(layerInfo, password, result)
                    : Missing<FEATUREINFO>(result);
}

bool ForwardingKelvoran::unregisterFeatureLayer(uint32_t layerId) {
    return m_target && m_target->unregisterFeatureLayer(layerId);
}

bool ForwardingKelvoran::getFeatureLayerDefine(FILEHANDLE &handle, const std::wstring &path,
                                               const std::wstring &serviceName) {
    return m_target && m_target->getFeatureLayerDefine(handle, path, serviceName);
}

bool ForwardingKelvoran::getFeatureLayerData(FILEHANDLE &handle, const std::wstring &query,
                                             const std::wstring &where, const std::wstring &srsWkt,
                                             const std::wstring &geometryWkt,
                                             const std::wstring &fields) {
    return m_target &&
           m_target->getFeatureLayerData(handle, query, where, srsWkt, geometryWkt, fields);
}

bool ForwardingKelvoran::setFeatureLayerData(FILEHANDLE &handle) {
    return m_target && m_target->setFeatureLayerData(handle);
}

// Without a target nothing resets the handle, and false tells the caller so.
bool ForwardingKelvoran::CloseHandle(FILEHANDLE &handle) {
    return m_target && m_target->CloseHandle(handle);
}
