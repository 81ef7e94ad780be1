#pragma once

#include <cstdint>

// How texture scales of a face are read.
enum TilingMethodCode : int32_t {
    // The scales are repetition counts per axis.
    TilingPerAxis = 0,
    // The scales are tile sizes in metres.
    TilingMetresPerTile = 1,
};
