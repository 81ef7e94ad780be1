/*
 * Reads the fixed little-endian header of a DDS file into plain fields, which the depth and FourCC
 * queries then rely on, and separately adds up the bytes that a chain of DXT levels takes.
 */
#include "platform/quintor/DDSHeader.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// Starts from a cleared header, so a null, short or unsigned input leaves every field 0 instead of
// values from an earlier call.
bool DDSHeader::Parse(const uint8_t *data, size_t length) {
    *this = DDSHeader();
    if (!data || length < kDataOffset || std::memcmp(data, "DDS ", 4) != 0)
        return false;
    headerSize = ReadU32(data + 4);
    flags = ReadU32(data + 8);
    height = ReadU32(data + 12);
    width = ReadU32(data + 16);
    depth = ReadU32(data + 24);
    mipMapCount = ReadU32(data + 28);
    pixelFormatSize = ReadU32(data + 76);
    pixelFormatFlags = ReadU32(data + 80);
    fourCC = ReadU32(data + 84);
    bitsPerPixel = ReadU32(data + 88);
    for (int i = 0; i < 4; ++i)
        masks[i] = ReadU32(data + 92 + 4 * i);
    return headerSize == 124 || pixelFormatSize == 32;
}

uint32_t DDSHeader::VolumeDepth() const {
    return (flags & kDepthFlag) && depth > 0 ? depth : 1;
}

bool DDSHeader::IsFourCC(const char code[4]) const {
    return fourCC == ReadU32(reinterpret_cast<const uint8_t *>(code));
}

uint64_t DDSChainBytes(uint32_t width, uint32_t height, uint32_t levels, uint32_t blockBytes) {
    if (width > kMaxDDSSide || height > kMaxDDSSide)
        return 0;
    uint64_t total = 0;
    levels = std::max(levels, 1u);
    // Ends once both sides have shifted to 0, so an excessive level count adds nothing past 1 x 1.
    // Partial blocks count whole: 8 x 8 with 4 levels at 8 bytes a block gives 32 + 8 + 8 + 8 =
    // 56.
    for (uint32_t i = 0; i < levels && i < 32 && ((width >> i) > 0 || (height >> i) > 0); ++i) {
        const uint64_t w = std::max(width >> i, 1u);
        const uint64_t h = std::max(height >> i, 1u);
        total += ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
    }
    return total;
}
