#pragma once

#include <cstdint>

// The colour every block kind draws its focused features in: opaque red
// (bytes from the lowest up: red, green, blue, alpha).
inline constexpr uint32_t FeatureSelectionColor = 0xFF0000FFu;
