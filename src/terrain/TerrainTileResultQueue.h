#pragma once

class CTerrainLodEngine;

// Hand-over of the tiles the terrain loader thread has composed to the render
// thread; the tile data path is still to come.
class TerrainTileResultQueue {
public:
    // Declared: called at the start of every frame under the engine lock;
    // applies nothing yet.
    void ApplyAll(CTerrainLodEngine &engine);
    // Declared: called by the engine's reset; drops nothing yet.
    void DropPending();
};
