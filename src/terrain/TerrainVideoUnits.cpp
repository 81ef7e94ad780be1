#include "terrain/TerrainVideoUnits.h"

void BindTerrainVideoUnits(const kmt::Vector3D &, const BoundingSphere &) {}

void UnbindTerrainVideoUnits() {}
