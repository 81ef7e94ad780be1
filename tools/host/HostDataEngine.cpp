/*
 * Both terrain calls go to one store, which is the main store when no separate one was given, so
 * the pointer is null only when both are absent.
 */
#include "HostDataEngine.h"

bool HostDataEngine::getTerrain(FILEHANDLE &handle, int layerId, int root, int x, int y,
                                int level) {
    return m_terrainStore && m_terrainStore->getTerrain(handle, layerId, root, x, y, level);
}

TERRAININFO *HostDataEngine::registerTerrainLayer(const std::wstring &path,
                                                  const std::wstring &password, long &result) {
    return m_terrainStore ? m_terrainStore->registerTerrainLayer(path, password, result)
                          : Missing<TERRAININFO>(result);
}
