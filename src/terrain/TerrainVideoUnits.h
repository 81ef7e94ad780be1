#pragma once

#include "core/BoundingSphere.h"
#include "core/Vector3D.h"

// Texture units of the terrain videos that reach a tile, bound around the
// tile's draw call for projective texturing: the projectors the cull pass of
// the view being drawn collected, on units 1, 2, ... while the GL has units.
void BindTerrainVideoUnits(const kmt::Vector3D &tileOrigin, const BoundingSphere &tileBounds);
// Resets the units the last bind set.
void UnbindTerrainVideoUnits();
