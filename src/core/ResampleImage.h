#pragma once

#include <cstdint>

// Scales a packed 8-bit picture (channels interleaved, rows without padding)
// to another size; the whole source maps onto the whole destination with
// bilinear filtering (pixel centres aligned).
void ResampleImage(uint8_t *dest, int32_t destWidth, int32_t destHeight, const uint8_t *source,
                   int32_t sourceWidth, int32_t sourceHeight, int32_t channels);
