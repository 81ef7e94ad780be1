/*
 * Counts how many records on the path from a root tile down to a given tile hold a drawable,
 * skipping levels without a record.
 */
#pragma once

#include <cstdint>

#include "terrain/TerrainOverlayManager.h"
#include "terrain/TerrainOverlayTile.h"
#include "terrain/TilePyramid.h"

namespace test {

// How many tile records, from the root down to `tileId`, hold the drawable.
inline int RecordsHolding(TerrainOverlayManager &tree, const IOverlayDrawable *drawable, int64_t tileId) {
    int holding = 0;
    const int level = tile_pyramid::TileIdLevel(tileId);
    for (int l = 0; l <= level; ++l) {
        // Each level up halves x and y: x 7 at level 5 is 3 at level 4 and 0 at level 0.
        const int up = level - l;
        TerrainOverlayTile *record = tree.FindTile(
            tile_pyramid::MakeTileId(tile_pyramid::TileIdRoot(tileId), l, tile_pyramid::TileIdX(tileId) >> up,
                                     tile_pyramid::TileIdY(tileId) >> up));
        if (!record)
            continue;
        holding += int(record->drawables.count(const_cast<IOverlayDrawable *>(drawable)));
        record->lock.Leave();
    }
    return holding;
}

} // namespace test
