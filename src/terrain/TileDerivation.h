#pragma once

#include <cstdint>
#include <memory>

// Deriving a tile's image and heights from the nearest ancestor that has
// them. Images are 256 x 256 RGBA, row 0 north; height grids 17 x 17, row 0
// north, column 0 west.

// Composes a source image over a destination image: per pixel, with a the
// source alpha, each colour becomes (a (s - t) + 256 t) >> 8 and the alpha
// a + tA - ((a tA + 255) >> 8). The source is not premultiplied.
void ComposeTileImage(uint8_t *destination, const uint8_t *source);

// Magnifies the part of an ancestor's image (level La) that the tile (level
// L, column x, row y) covers and composes it over the tile image; with
// La = L it only composes. Integer arithmetic, separable; the working
// buffers belong to the calling thread and are taken once per thread.
void UpsampleTileImage(uint8_t *destination, int level, int x, int y, const uint8_t *source,
                       int ancestorLevel);

// Fills all 289 heights of the tile's grid from the ancestor's grid, d
// levels up, the tile at column xInAncestor and row yInAncestor (x mod 2^d,
// y mod 2^d) of the ancestor's subdivision. Bilinear; samples that coincide
// with ancestor samples repeat them exactly.
void ResampleTileHeights(float *destination, const float *source, int d, int xInAncestor,
                         int yInAncestor);

// The working buffers of UpsampleTileImage, sized for the largest case
// (a level difference of 1); one per thread.
class TileImageUpsampler {
public:
    static constexpr int kSide = 256;
    static constexpr int kMaxBlock = kSide / 2 + 2;

    TileImageUpsampler();
    ~TileImageUpsampler();
    TileImageUpsampler(const TileImageUpsampler &) = delete;
    TileImageUpsampler &operator=(const TileImageUpsampler &) = delete;

    void Upsample(uint8_t *destination, int level, int x, int y, const uint8_t *source,
                  int ancestorLevel);

private:
    void MagnifyBlock(const uint8_t *source, int d, int x, int y);
    void MagnifyCorners(const uint8_t *source, int d, int x, int y);

    std::unique_ptr<uint8_t[]> m_block;        // (n + 2)^2 pixels
    std::unique_ptr<uint8_t[]> m_intermediate; // (n + 2) rows of 256 pixels
    std::unique_ptr<uint8_t[]> m_magnified;    // 256 x 256 pixels
};
