#pragma once

#include <cstdint>

// A device-independent bitmap handle standing in for a GDI DIB section:
// 24-bit blue-green-red pixels, rows stored bottom-up and padded to four
// bytes. Hosts make them for their own POI icons; the engine reads them once
// and deletes them.
struct HBITMAP__;
using HBITMAP = HBITMAP__ *;

namespace platform {

// GDI's BITMAP description as GetObject fills it.
struct BITMAP {
    int32_t bmType = 0;
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmWidthBytes = 0; // bytes per row, a multiple of 4
    uint16_t bmPlanes = 1;
    uint16_t bmBitsPixel = 24;
    void *bmBits = nullptr; // the bottom row first
};

// Bytes of one padded 24-bit row.
int32_t BitmapRowBytes(int32_t width);

// A width x height bitmap; `bottomUpRows` (may be null: black) holds
// height rows of BitmapRowBytes(width) bytes, the bottom row first. Null for
// a size that is not positive or too large for 32-bit byte counts.
HBITMAP CreateBitmap24(int32_t width, int32_t height, const uint8_t *bottomUpRows);

// Fills the description of a bitmap; answers the bytes written (0 for a
// null or deleted handle, or a buffer smaller than BITMAP).
int32_t GetObject(HBITMAP bitmap, int32_t bufferSize, void *buffer);

// Frees the bitmap; false for a null handle or one not made by
// CreateBitmap24 (already deleted handles included).
bool DeleteObject(HBITMAP bitmap);

} // namespace platform
