#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// One page of a multi-page image: the fields of zktImage.
using ImageSurface = zktImage;

// The pages of a multi-page image (GIF frames) that could be decoded.
using zktMultiPageImage = std::vector<ImageSurface>;

// Reads image files into pixels for textures: rows from the bottom of the
// image up (the GL's order), except compressed DDS data, which keeps the
// file's order. Stateless; every reader answers failure with the empty
// record and leaves nothing allocated.
class ORBELUNE_API CImageLoader {
public:
    static CImageLoader &getInstance();

    // By the lower-cased extension: "dds" the DDS reader, "tga" the TGA
    // readers, "gif" nothing (an empty record: GIF goes through the
    // multi-page reader), anything else the system image reader keeping the
    // size.
    static zktImage loadImage(const std::wstring &fileName);
    // Every frame of a GIF (every page the reader can decode): RGBA pages,
    // rows from the top, when the page has transparency; RGB pages, rows
    // from the bottom, otherwise. Empty for a type the reader does not know.
    static zktMultiPageImage zktloadMultiPageImage(const std::wstring &fileName);
    static void releaseMultiPageImage(zktMultiPageImage &image);

    // 24-bit files: RGBA with alpha 255 when the extension is "jpg", else
    // RGB; 32-bit: RGBA (alpha 255 for ".bmp" files); 8-bit: RGB through
    // the palette. Without `keepSize`, a side that is not a power of two
    // becomes half the smallest power of two not below it (resampled in
    // memory), and images of more than 4194304 pixels are refused.
    static zktImage loadOthers(const std::wstring &fileName, bool keepSize);
    static zktImage loadOthersFromMemory(const uint8_t *data, size_t length,
                                         const std::wstring &fileName, bool keepSize);
    // Uncompressed and run-length true colour (24, 32 bits) and 8-bit
    // colour-mapped files with a 256-entry 24-bit palette. A run that would
    // overrun the image refuses the file.
    static zktImage loadTGA(const std::wstring &fileName);
    static zktImage loadTGAFromMemory(const uint8_t *data, size_t length);

    // Byte layouts: the top level, rows bottom first, RGB or RGBA (layouts
    // without alpha that have a fourth byte get alpha 255). DXT: the levels
    // stored, in the file's order. Anything else, or a damaged file: empty.
    static zktImage loadDDS(const std::wstring &fileName);
    // The same over a whole file held in memory.
    static zktImage loadDDSFromMemory(const uint8_t *data, size_t length);
    static void releaseImage(zktImage &image);
};
