#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Export.h"

// Pixels of an image file in memory. An empty record (all 0, not valid)
// reports failure. The pixels come from the C heap; free them with
// CImageLoader::releaseImage.
struct zktImage {
    int width = 0;
    int height = 0;
    // 24 or 32 for byte layouts; 0 from the DDS reader.
    int bitsPerPixel = 0;
    unsigned char *pixels = nullptr;
    int byteSize = 0;
    // Texture format code: 1 RGBA, 2 RGB, 3 to 6 DXT; 0 when unknown.
    int format = 0;
    bool valid = false;
};

// Reads image files into pixels for textures. Only the DDS reader is here
// yet; the others come with the image file loader.
class ORBELUNE_API CImageLoader {
public:
    // Byte layouts: the top level, rows bottom first, RGB or RGBA (layouts
    // without alpha that have a fourth byte get alpha 255). DXT: the levels
    // stored, in the file's order. Anything else, or a damaged file: empty.
    static zktImage loadDDS(const std::wstring &fileName);
    // The same over a whole file held in memory.
    static zktImage loadDDSFromMemory(const uint8_t *data, size_t length);
    static void releaseImage(zktImage &image);
};
