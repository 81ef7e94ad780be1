/*
 * Builds the index lists and texture coordinates once, on first use, and hands out references to
 * them. The 8 x 8 cells are triangulated twice: as fans of four around each cell's middle vertex,
 * sorted into quarters by the tile's two diagonals, and as plain pairs, sorted into halves by the
 * main diagonal. Both use the same winding.
 */
#include "terrain/TileMeshLayout.h"

namespace tile_mesh {
namespace {

struct Cell {
    int row, col;
    uint16_t Index() const { return static_cast<uint16_t>(row * kGridSize + col); }
};

// Quarter 0 borders row 0, 1 column 16, 2 row 16 and 3 column 0. In cell r = 0, c = 7, triangle m,
// w, x has sums 1 and 45, and 46 <= 48 gives 0; m, x, z has 3 and 47 and gives 1.
int QuarterOf(const Cell &a, const Cell &b, const Cell &c) {
    // Three times the centroid, so that the comparisons stay in integers.
    const int rr3 = a.row + b.row + c.row;
    const int cc3 = a.col + b.col + c.col;
    const bool belowDiagonal = rr3 < cc3;
    const bool pastAnti = cc3 + rr3 > 3 * 16;
    if (belowDiagonal)
        return pastAnti ? 1 : 0;
    return pastAnti ? 2 : 3;
}

IndexLists BuildLists() {
    IndexLists lists{};
    std::array<int, kListCount> filled{};
    auto add = [&](int list, const Cell &a, const Cell &b, const Cell &c) {
        for (const Cell *cell : {&a, &b, &c})
            lists[list][filled[list]++] = cell->Index();
    };
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const Cell w{2 * r, 2 * c}, x{2 * r, 2 * c + 2}, y{2 * r + 2, 2 * c},
                z{2 * r + 2, 2 * c + 2}, m{2 * r + 1, 2 * c + 1};
            for (const auto &t : {std::array<Cell, 3>{m, w, x}, std::array<Cell, 3>{m, x, z},
                                  std::array<Cell, 3>{m, z, y}, std::array<Cell, 3>{m, y, w}})
                add(kQuarter0 + QuarterOf(t[0], t[1], t[2]), t[0], t[1], t[2]);

            std::array<Cell, 3> first{w, x, z}, second{w, z, y};
            // Alternate cells flip their cut. Where r = c the sum is even, so the w-z cut follows
            // the main diagonal and each triangle falls in its own half.
            if ((r + c) % 2 == 1) {
                first = {y, w, x};
                second = {y, x, z};
            }
            const int firstList = r > c ? kHalf1 : kHalf0;
            const int secondList = r < c ? kHalf0 : kHalf1;
            add(firstList, first[0], first[1], first[2]);
            add(secondList, second[0], second[1], second[2]);
        }
    }
    return lists;
}

std::array<float, 2 * kVertexCount> BuildTexCoords() {
    std::array<float, 2 * kVertexCount> coords{};
    for (int i = 0; i < kGridSize; ++i) {
        for (int j = 0; j < kGridSize; ++j) {
            // Vertices run in the order of Cell::Index: row 2, column 8 gets (0.5, 0.125).
            coords[2 * (i * kGridSize + j)] = static_cast<float>(j) / 16.0f;
            coords[2 * (i * kGridSize + j) + 1] = static_cast<float>(i) / 16.0f;
        }
    }
    return coords;
}

} // namespace

const IndexLists &TileIndexLists() {
    static const IndexLists lists = BuildLists();
    return lists;
}

const std::array<float, 2 * kVertexCount> &TileTexCoords() {
    static const auto coords = BuildTexCoords();
    return coords;
}

} // namespace tile_mesh
