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

} // namespace test
