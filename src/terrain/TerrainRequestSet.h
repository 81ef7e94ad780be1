#pragma once

#include <cstdint>

class CTerrainDiamond;

// The tile requests the terrain loader thread serves, by category and tile
// level. The mesh calls these members as tiles enter, leave and change
// category; the request data path is still to come.
class TerrainRequestSet {
public:
    // Declared: called when the engine starts; does nothing yet.
    void Init();
    // Declared: called when a tile enters the mesh (mode 1 imagery, 2
    // heights, 3 both); queues nothing yet.
    void Add(CTerrainDiamond *diamond, int32_t mode);
    // Declared: called when a tile leaves the mesh; does nothing yet.
    void Remove(CTerrainDiamond *diamond);
    // Declared: called when a queued tile's culling or split state changes
    // (1, 2 or 4); does nothing yet.
    void SetCategory(CTerrainDiamond *diamond, uint8_t category);
    // Declared: called on every reset; does nothing yet.
    void Clear();
};
