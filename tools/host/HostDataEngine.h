#pragma once

#include "platform/dataengine/ForwardingKelvoran.h"

// The data engine the host gives its window: a store of start-up packages
// and layers, with the terrains of a separate terrain store (what
// orbelune-terrain writes). Either may be absent; calls the absent store
// would answer fail as an empty store's do. Both stores stay the caller's.
class HostDataEngine final : public ForwardingKelvoran {
public:
    HostDataEngine(Kelvoran *store, Kelvoran *terrainStore)
        : ForwardingKelvoran(store), m_terrainStore(terrainStore ? terrainStore : store) {}

    // Terrain layer ids are the terrain store's own: both terrain calls go
    // there, every other call to the main store.
    bool getTerrain(FILEHANDLE &handle, int layerId, int root, int x, int y, int level) override;
    TERRAININFO *registerTerrainLayer(const std::wstring &path, const std::wstring &password,
                                      long &result) override;

private:
    Kelvoran *const m_terrainStore;
};
