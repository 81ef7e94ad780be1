#pragma once

#include <cstdint>

// How a picture larger than the window is cut into tiles: the grid, the
// frustum (or orthographic box) of the whole picture and the share of it
// that the current tile covers. The scene's sky and horizon drawing read the
// record too, so that their own projections match tile by tile; the loader
// threads read the panorama and profile flags.
class CaptureTiling {
public:
    // Tile grid of a W x H picture drawn in tiles no larger than the client
    // area (sides are multiples of 4; without non-power-of-two textures a
    // side falls to a power of two).
    struct Grid {
        int32_t tileWidth = 0, tileHeight = 0;
        int32_t columns = 0, rows = 0;               // whole tiles
        int32_t partialWidth = 0, partialHeight = 0; // extra column / row, 0 when none
        double fullWidthFraction = 1.0, fullHeightFraction = 1.0;
    };
    static Grid PlanGrid(int32_t width, int32_t height, int32_t clientWidth, int32_t clientHeight,
                         bool npotTextures);

    // Stores the field of view (degrees), near and far; the picture's aspect
    // set by the tiled render stays.
    void SetPerspective(float fovY, float aspect, float zNear, float zFar);
    // Current tile's share of the perspective frustum of the whole picture.
    void ComputeTileFrustum();
    // glFrustum with the tile's bounds for kind 1, glOrtho otherwise.
    void ApplyTileProjection() const;
    // Current tile's share of the given orthographic box.
    void SetTileOrtho(double left, double right, double bottom, double top, double zNear,
                      double zFar);
    void ApplyTileOrtho() const;

    // Current tile's share of the full frustum or box (fullLeft ... fullTop).
    void ComputeTileBounds();

    // Selects tile (column, row) of the grid; the partial column and row are
    // the last ones.
    void SelectTile(const Grid &grid, int32_t column, int32_t row);

    int32_t kind = 1; // 1 perspective frustum, 0 orthographic
    bool tiling = false;
    bool panorama = false;
    bool profile = false;
    int32_t columns = 1, rows = 1;
    int32_t column = 0, row = 0;
    float fovY = 45.0f, aspect = 1.0f, zNear = 0.1f, zFar = 10000.0f;
    double fullTop = 0.0, fullBottom = 0.0, fullRight = 0.0, fullLeft = 0.0;
    double fullHeightFraction = 1.0, fullWidthFraction = 1.0;
    bool partialColumn = false, partialRow = false;
    double tileWidth = 0.0, tileHeight = 0.0;
    float tileLeft = 0.0f, tileRight = 0.0f, tileTop = 0.0f, tileBottom = 0.0f;

private:
    void ShareOfBox(double left, double right, double bottom, double top);
};
