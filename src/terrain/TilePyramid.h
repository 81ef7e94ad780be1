#pragma once

#include <cstdint>

#include "core/Export.h"

// A geographic rectangle in radians: west, east, south, north. The default is
// the whole world in degree values, as callers that never fill it expect.
struct GeoRect {
    double west = -180.0;
    double east = 180.0;
    double south = -90.0;
    double north = 90.0;
};

// The global tile pyramid: 32 root tiles of 45 by 45 degrees (8 columns from
// 180 W eastwards, 4 rows from the north pole southwards), each splitting into
// four at the next level, down to level 22.
namespace tile_pyramid {

inline constexpr int kRootCount = 32;
inline constexpr int kLevelCount = 23;

// Side of a tile of the level in radians; 0 for a level outside 0 to 22.
double LevelSize(int level);

// Tile id: root in bits 56-63, level in 48-55, x in 24-47, y in 0-23.
inline int64_t MakeTileId(int root, int level, int64_t x, int64_t y) {
    return ((static_cast<int64_t>(root) * 256 + level) * (int64_t{1} << 24) + x) *
               (int64_t{1} << 24) +
           y;
}
inline int TileIdRoot(int64_t id) {
    return static_cast<int>(static_cast<uint64_t>(id) >> 56);
}
inline int TileIdLevel(int64_t id) {
    return static_cast<int>((id >> 48) & 0xFF);
}
inline int TileIdX(int64_t id) {
    return static_cast<int>((id >> 24) & 0xFFFFFF);
}
inline int TileIdY(int64_t id) {
    return static_cast<int>(id & 0xFFFFFF);
}

} // namespace tile_pyramid

// Rectangle of root tile `root`, by formula for any index (one outside 0 to
// 31 lies partly or wholly off the globe).
ORBELUNE_API GeoRect GetRootRect(int root);
// Rectangle of tile (root, level, x, y); x and y outside the level's range
// give the rectangles of the neighbouring positions. A root outside 0 to 31
// or a level outside 0 to 22 answers an empty rectangle (all fields 0).
ORBELUNE_API GeoRect GetRect(int root, int level, int x, int y);
// Id of the tile of `level` holding the point (a point on an edge belongs to
// the tile east and south of it); -1 for a level outside 0 to 22.
ORBELUNE_API int64_t PyrIDFromCoord(double lon, double lat, int level);
