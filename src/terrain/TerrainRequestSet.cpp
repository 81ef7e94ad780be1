#include "terrain/TerrainRequestSet.h"

void TerrainRequestSet::Init() {}

void TerrainRequestSet::Add(CTerrainDiamond *, int32_t) {}

void TerrainRequestSet::Remove(CTerrainDiamond *) {}

void TerrainRequestSet::SetCategory(CTerrainDiamond *, uint8_t) {}

void TerrainRequestSet::Clear() {}
