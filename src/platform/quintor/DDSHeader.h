#pragma once

#include <cstddef>
#include <cstdint>

// Larger sides are no texture any GL takes, and keep the sizes far from
// overflowing.
inline constexpr uint32_t kMaxDDSSide = 16384;

// The fixed part of a DDS file: magic, the 124-byte header with its pixel
// format, then the pixel data from byte 128 on. Little-endian.
struct DDSHeader {
    static constexpr size_t kDataOffset = 128;
    static constexpr uint32_t kDepthFlag = 0x800000;
    static constexpr uint32_t kAlphaPixels = 0x1;
    static constexpr uint32_t kAlphaOnly = 0x2;
    static constexpr uint32_t kFourCC = 0x4;
    static constexpr uint32_t kRGB = 0x40;
    static constexpr uint32_t kLuminance = 0x20000;
    // Bump-map layouts, refused.
    static constexpr uint32_t kRefusedFlags = 0x40000 | 0x80000;

    uint32_t headerSize = 0;
    uint32_t flags = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t depth = 0;
    uint32_t mipMapCount = 0;
    uint32_t pixelFormatSize = 0;
    uint32_t pixelFormatFlags = 0;
    uint32_t fourCC = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t masks[4] = {}; // red, green, blue, alpha

    // False unless the bytes start with "DDS " and hold a header whose size
    // is 124 or whose pixel-format size is 32.
    bool Parse(const uint8_t *data, size_t length);
    // Depth of a volume (depth flag and a depth above 0), else 1.
    uint32_t VolumeDepth() const;
    bool IsFourCC(const char code[4]) const;
};

// Bytes of a DXT chain of `levels` levels (at least one) from width × height,
// each at least one block; 0 when the sizes overflow.
uint64_t DDSChainBytes(uint32_t width, uint32_t height, uint32_t levels, uint32_t blockBytes);
