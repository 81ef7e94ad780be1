#pragma once

#include <array>
#include <cstdint>

// The layout every tile's 17 by 17 vertex grid shares: texture coordinates
// and the six triangle lists a draw-list entry draws (two halves split along
// the a0-a1 diagonal, four quarters between the centre and each border).
namespace tile_mesh {

inline constexpr int kGridSize = 17;
inline constexpr int kVertexCount = kGridSize * kGridSize;
inline constexpr int kIndexCount = 192; // 64 triangles
inline constexpr int kListCount = 6;

enum IndexList : int {
    kHalf0 = 0,    // towards p0: columns greater than rows
    kHalf1 = 1,    // towards p1
    kQuarter0 = 2, // quarter q (0 to 3) is kQuarter0 + q: border 0 row 0,
                   // 1 column 16, 2 row 16, 3 column 0
};

using IndexLists = std::array<std::array<uint16_t, kIndexCount>, kListCount>;

// Built once; the same for every engine.
const IndexLists &TileIndexLists();
// (j/16, i/16) for each sample (i, j), row-major.
const std::array<float, 2 * kVertexCount> &TileTexCoords();

} // namespace tile_mesh
