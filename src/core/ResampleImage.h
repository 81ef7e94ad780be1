#pragma once

#include <cstdint>

// Scales a packed 8-bit picture (channels interleaved, rows top to bottom
// without padding) to another size with bilinear filtering. A destination
// pixel samples the source at its index times source size / destination size
// (no half-pixel offset: destination (0, 0) is source (0, 0)); each blended
// value is truncated. False, and nothing written, when a pointer is null or a
// size or the channel count is not positive.
bool ResampleImage(uint8_t *dest, int32_t destWidth, int32_t destHeight, const uint8_t *source,
                   int32_t sourceWidth, int32_t sourceHeight, int32_t channels);
