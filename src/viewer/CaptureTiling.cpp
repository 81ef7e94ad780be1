/*
 * Splits a large picture into tiles and gives each tile its slice of the full projection, so that
 * the tiles join without gaps. PlanGrid comes first, then SelectTile for each tile, then one of
 * the methods that compute bounds, and last the matching Apply method. They communicate through
 * the record's fields: ShareOfBox reads the selected tile and writes the four tile bounds that the
 * Apply methods pass to OpenGL.
 */
#include "viewer/CaptureTiling.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "viewer/CapturePixels.h"

CaptureTiling::Grid CaptureTiling::PlanGrid(int32_t width, int32_t height, int32_t clientWidth,
                                            int32_t clientHeight, bool npotTextures) {
    Grid grid;
    grid.tileWidth = RoundDownTo4(std::min(clientWidth, width));
    grid.tileHeight = RoundDownTo4(std::min(clientHeight, height));
    if (!npotTextures) {
        // Half the next power of two: the largest power of two not above the side.
        if (!IsPowerOfTwo(grid.tileWidth))
            grid.tileWidth = NextPowerOfTwo(grid.tileWidth) / 2;
        if (!IsPowerOfTwo(grid.tileHeight))
            grid.tileHeight = NextPowerOfTwo(grid.tileHeight) / 2;
    }
    // A side below 4 pixels rounds down to 0. The empty grid, with no columns or rows, is returned
    // before the divisions below.
    if (grid.tileWidth <= 0 || grid.tileHeight <= 0 || width <= 0 || height <= 0)
        return Grid{};
    // A 1600 pixel width in 640 pixel tiles gives 2 whole columns, a partial one of 320 and a
    // full-width fraction of 0.8.
    grid.columns = width / grid.tileWidth;
    grid.rows = height / grid.tileHeight;
    grid.partialWidth = RoundDownTo4(width % grid.tileWidth);
    grid.partialHeight = RoundDownTo4(height % grid.tileHeight);
    if (grid.partialWidth > 0)
        grid.fullWidthFraction = double(width - grid.partialWidth) / width;
    if (grid.partialHeight > 0)
        grid.fullHeightFraction = double(height - grid.partialHeight) / height;
    return grid;
}

void CaptureTiling::SetPerspective(float fov, float /*pictureAspect*/, float n, float f) {
    fovY = fov;
    zNear = n;
    zFar = f;
}

void CaptureTiling::SelectTile(const Grid &grid, int32_t col, int32_t rw) {
    columns = grid.columns;
    rows = grid.rows;
    column = col;
    row = rw;
    fullWidthFraction = grid.fullWidthFraction;
    fullHeightFraction = grid.fullHeightFraction;
    // Whole tiles count from 0, so an index equal to the number of columns means the partial one.
    partialColumn = col >= grid.columns;
    partialRow = rw >= grid.rows;
    tileWidth = partialColumn ? grid.partialWidth : grid.tileWidth;
    tileHeight = partialRow ? grid.partialHeight : grid.tileHeight;
}

void CaptureTiling::ShareOfBox(double left, double right, double bottom, double top) {
    const double w = right - left;
    const double h = top - bottom;
    double l, r, b, t;
    // Whole columns share the full fraction evenly and the partial one takes the rest. For a box
    // from -1 to 1, fraction 0.8 and 2 columns, column 1 spans -0.2 to 0.6 and the partial column
    // 0.6 to 1.
    if (partialColumn) {
        l = left + w * fullWidthFraction;
        r = l + w * (1.0 - fullWidthFraction);
    } else {
        const double width = w * fullWidthFraction / columns;
        l = left + width * column;
        r = l + width;
    }
    if (partialRow) {
        b = bottom + h * fullHeightFraction;
        t = b + h * (1.0 - fullHeightFraction);
    } else {
        const double height = h * fullHeightFraction / rows;
        b = bottom + height * row;
        t = b + height;
    }
    tileLeft = float(l);
    tileRight = float(r);
    tileBottom = float(b);
    tileTop = float(t);
}

void CaptureTiling::ComputeTileFrustum() {
    // Dividing by 360 halves the angle and converts it to radians. Both b and l are negative, so
    // their negations are the top and right edges.
    const double b = -std::tan(fovY * M_PI / 360.0) * zNear;
    const double l = b * aspect;
    ShareOfBox(l, -l, b, -b);
}

void CaptureTiling::ComputeTileBounds() {
    ShareOfBox(fullLeft, fullRight, fullBottom, fullTop);
}

void CaptureTiling::ApplyTileProjection() const {
    // Both calls multiply the current matrix, so the caller must have selected and reset the
    // projection matrix.
    if (kind == 1)
        glFrustum(tileLeft, tileRight, tileBottom, tileTop, zNear, zFar);
    else
        glOrtho(tileLeft, tileRight, tileBottom, tileTop, zNear, zFar);
}

void CaptureTiling::SetTileOrtho(double left, double right, double bottom, double top, double n,
                                 double f) {
    // This replaces the near and far that SetPerspective stored, so a perspective tile drawn
    // afterwards needs them set again.
    zNear = float(n);
    zFar = float(f);
    ShareOfBox(left, right, bottom, top);
}

void CaptureTiling::ApplyTileOrtho() const {
    glOrtho(tileLeft, tileRight, tileBottom, tileTop, zNear, zFar);
}
