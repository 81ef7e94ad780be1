#pragma once

#include <cstdint>

// A colour channel `c` blended toward `fill` by `coverage` (0..255):
// c + coverage x (fill - c) / 255 worked out in floating point and
// truncated, in integers. The sum is never negative, so truncating is
// flooring, and c + floor(n / 255) equals it: n / 255 is exact when whole
// and at least 1/255 from a whole number otherwise, far beyond the rounding
// of a double. n lies in -65025..65025; shifted to be non-negative it
// divides without a branch.
constexpr uint8_t BlendGlyphChannel(uint8_t c, uint8_t coverage, uint8_t fill) {
    const int n = int(coverage) * (int(fill) - int(c));
    return static_cast<uint8_t>(int(c) + int(unsigned(n + 255 * 255) / 255u) - 255);
}
