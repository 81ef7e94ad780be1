#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One terrain tile package as the terrain store keeps it, written by the
// terrain-build tool and read by the package decoder. Little-endian:
//
//   byte 0    format (kFormat)
//   byte 1    DOM layer count (0 to kMaxDOMLayers)
//   per DOM layer: uint32 unpacked size, uint32 packed length, the zlib
//             stream of the 256 x 256 RGBA image (row 0 north)
//   DEM:      uint32 unpacked size, uint32 packed length, the zlib stream of
//             the DEM buffer; both 0 when the tile has no elevation
//
// The DEM buffer: one format byte (kDEMFormatFloat32), then 17 x 17 float32
// heights in metres, row 0 north, column 0 west.
struct TerrainPackage {
    static constexpr uint8_t kFormat = 1;
    static constexpr int kMaxDOMLayers = 9;
    static constexpr int kImageSide = 256;
    static constexpr uint32_t kImageBytes = kImageSide * kImageSide * 4;
    static constexpr int kGridSide = 17;
    static constexpr int kGridSamples = kGridSide * kGridSide;
    static constexpr uint8_t kDEMFormatFloat32 = 1;
    static constexpr uint32_t kDEMBufferBytes = 1 + kGridSamples * 4; // 1157
    // Larger DEM buffers are refused before anything is unpacked.
    static constexpr uint32_t kMaxDEMBytes = 65536;
    static constexpr size_t kHeaderBytes = 2;
    static constexpr size_t kEntryHeaderBytes = 8;

    struct Entry {
        const uint8_t *packed = nullptr;
        uint32_t packedLength = 0;
        uint32_t unpackedSize = 0;
    };

    int domCount = 0;
    Entry dom[kMaxDOMLayers];
    Entry dem;

    // Checks the layout: every length against the bytes left and every
    // unpacked size against its cap. False for a damaged package.
    bool Read(const uint8_t *data, size_t length);
    // Unpacks DOM layer `layer` into kImageBytes at `out`; false for a layer
    // the package does not hold or a stream that does not unpack to exactly
    // one image.
    bool UnpackImage(int layer, uint8_t *out) const;
    // Unpacks the first min(unpacked size, capacity) bytes of the DEM buffer;
    // false without a DEM or for a damaged stream. Never writes past capacity.
    bool UnpackDEM(uint8_t *out, size_t capacity) const;

    // A package from images of kImageBytes each (null entries are skipped
    // by the caller) and a DEM buffer (null or empty for none).
    static std::vector<uint8_t> Make(const std::vector<const uint8_t *> &images, const uint8_t *dem,
                                     size_t demLength);
    // The DEM buffer of a grid of kGridSamples heights.
    static void MakeDEMBuffer(const float *heights, uint8_t *out);
};
