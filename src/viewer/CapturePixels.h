#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Pixel buffers handed to the host: 3 bytes per pixel (blue, green, red),
// rows from the bottom of the picture to the top, no row padding.

constexpr int32_t kCaptureMinSide = 4;
constexpr int32_t kCaptureMaxRenderSide = 3000;
// Largest side a capture is resampled to. The rendered picture is limited to
// 3000 pixels a side; a larger request is scaled up from it, and beyond this
// the buffer (3 bytes per pixel) would only grow without adding detail, so
// such requests are refused before anything is allocated.
constexpr int32_t kCaptureMaxOutputSide = 10000;

inline int32_t RoundDownTo4(int32_t v) {
    return v & ~3;
}
inline bool IsPowerOfTwo(int32_t v) {
    return v > 0 && (v & (v - 1)) == 0;
}
// Smallest power of two not below v (1 for v <= 1).
int32_t NextPowerOfTwo(int32_t v);

// True when a requested output side can be handed out.
inline bool IsCaptureSideAllowed(int32_t side) {
    return side >= 1 && side <= kCaptureMaxOutputSide;
}

inline size_t BgrBytes(int32_t width, int32_t height) {
    return size_t(width) * size_t(height) * 3;
}

// Copies the lower-left width x height pixels of a BGR picture of
// sourceWidth columns into dest (width columns), row by row.
void CopyLowerLeftBgr(const uint8_t *source, int32_t sourceWidth, uint8_t *dest, int32_t width,
                      int32_t height);

// Copies a tile (BGR, tileWidth x tileHeight) into a picture of pictureWidth
// columns at the given column and row offsets.
void PlaceTileBgr(const uint8_t *tile, int32_t tileWidth, int32_t tileHeight, uint8_t *picture,
                  int32_t pictureWidth, int32_t columnOffset, int32_t rowOffset);

// Reads the bound 2D texture of textureWidth x textureHeight back as BGR and
// keeps its lower-left width x height pixels in dest. Needs a current context.
void ReadTextureBgr(uint32_t texture, int32_t textureWidth, int32_t textureHeight, uint8_t *dest,
                    int32_t width, int32_t height);
