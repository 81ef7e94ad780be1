#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace test {

// The fields of a DDS header a test sets; the defaults make a 4 x 4 DXT5
// file without a mip count.
struct DDSHeaderFields {
    uint32_t width = 4, height = 4, mips = 0;
    uint32_t pixelFlags = 0x4;
    const char *fourCC = "DXT5";
    uint32_t bits = 0;
    uint32_t masks[4] = {};
    uint32_t headerSize = 124;
    uint32_t pixelFormatSize = 32;
};

inline void PutU32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// A DDS file: magic, header, then the payload.
inline std::vector<uint8_t> MakeDDS(const DDSHeaderFields &header,
                                    const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> bytes(128, 0);
    std::memcpy(bytes.data(), "DDS ", 4);
    PutU32(bytes, 4, header.headerSize);
    PutU32(bytes, 12, header.height);
    PutU32(bytes, 16, header.width);
    PutU32(bytes, 28, header.mips);
    PutU32(bytes, 76, header.pixelFormatSize);
    PutU32(bytes, 80, header.pixelFlags);
    if (header.fourCC)
        std::memcpy(bytes.data() + 84, header.fourCC, 4);
    PutU32(bytes, 88, header.bits);
    for (int i = 0; i < 4; ++i)
        PutU32(bytes, 92 + 4 * i, header.masks[i]);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// A 4 x 4 uncompressed RGBA DDS of one colour.
inline std::vector<uint8_t> SolidDDS(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    DDSHeaderFields header;
    header.pixelFlags = 0x41;
    header.fourCC = nullptr;
    header.bits = 32;
    header.masks[0] = 0x000000FF;
    header.masks[1] = 0x0000FF00;
    header.masks[2] = 0x00FF0000;
    header.masks[3] = 0xFF000000;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i)
        pixels.insert(pixels.end(), {r, g, b, a});
    return MakeDDS(header, pixels);
}

} // namespace test
