#pragma once

#include "core/BoundingSphere.h"
#include "core/Vector3D.h"

// Texture units of the terrain videos that reach a tile, bound around the
// tile's draw call for projective texturing.
// Declared: no terrain video exists yet, so nothing is bound.
void BindTerrainVideoUnits(const kmt::Vector3D &tileOrigin, const BoundingSphere &tileBounds);
// Declared: resets what the previous bind set; nothing yet.
void UnbindTerrainVideoUnits();
