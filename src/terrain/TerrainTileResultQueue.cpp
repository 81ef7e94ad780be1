#include "terrain/TerrainTileResultQueue.h"

void TerrainTileResultQueue::ApplyAll(CTerrainLodEngine &) {}

void TerrainTileResultQueue::DropPending() {}
