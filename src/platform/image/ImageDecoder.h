#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Pixels of an image file decoded in memory: rows from the top, red, green,
// blue (and alpha) bytes. Stands in for the system image classes.
struct DecodedImage {
    int width = 0;
    int height = 0;
    // 3 (RGB) or 4 (RGBA).
    int channels = 0;
    // Bits per pixel of the file's own layout as the readers report it:
    // 8 (grey or palette without transparency), 24 or 32.
    int fileBits = 0;
    std::vector<uint8_t> pixels;
};

// Sides above this are refused before decoding.
inline constexpr int kMaxDecodedSide = 16384;

// JPEG, PNG, BMP and the other single-image formats; false for a file that
// cannot be read or is damaged.
bool DecodeImageFile(const uint8_t *data, size_t length, DecodedImage &image);

// Every frame of a GIF file drawn onto its logical screen as RGBA, each frame
// over the one before it; transparent pixels have alpha 0. `firstOnly`
// stops after the first frame. False when no frame can be read.
bool DecodeGifFrames(const uint8_t *data, size_t length, std::vector<DecodedImage> &frames,
                     bool firstOnly);

} // namespace platform
