#pragma once

#include <cstdint>

// What a raster visitor is opened for.
enum ERasterFunc : int32_t {
    RasterFuncEngine = 0,
    // The caller supplies the georeferencing (SetExtent, ReGetSrcExtent).
    RasterFuncCallerGeoreferenced = 1,
};

enum ERasterErrorType : int32_t {
    RasterErrorNone = 0,
    RasterErrorOpen = 1,
    RasterErrorRotation = 3,
    RasterErrorUnknownReference = 4,
    RasterErrorNoBand = 5,
    RasterErrorDataType = 6,
};

// Result codes the raster access throws as `long`.
inline constexpr long kRasterOpenFailed = 0x80040BB8L;
inline constexpr long kRasterRotation = 0x80040BBAL;
inline constexpr long kRasterUnknownReference = 0x80040BBBL;
inline constexpr long kRasterNoBand = 0x80040BBCL;
inline constexpr long kRasterDataTypeNotSupported = 0x80040BBDL;
inline constexpr long kRasterNoResolution = 0x80040BBEL;

// An extent in degrees unless stated otherwise, in this order.
struct RasterExtent {
    double west = 0.0;
    double north = 0.0;
    double east = 0.0;
    double south = 0.0;
};

// The global tile pyramid: 32 roots of 45 degrees (8 columns from -180, 4 rows
// from +90), 256 x 256 pixels a tile, levels 0..18.
inline constexpr double kRootTileDegrees = 45.0;
inline constexpr double kLevelZeroPixelDegrees = 45.0 / 256.0;
inline constexpr int32_t kTileSize = 256;
inline constexpr int32_t kTilePixels = kTileSize * kTileSize;
inline constexpr int32_t kRootCount = 32;
inline constexpr int32_t kRootColumns = 8;
inline constexpr int32_t kPyramidLevels = 19;
