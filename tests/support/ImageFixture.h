/*
 * Builds test pictures in memory: one computed gradient, wrapped as JPEG, PNG, BMP or TGA bytes.
 * The stb writers pass their output to a callback that gathers it in a vector, while the TGA
 * header is laid out by hand. The gradient depends on nothing but size and channel count, so a
 * test can compute it again for comparison.
 */
#pragma once

#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace test {

// Pixels of a smooth gradient with `channels` bytes a pixel (alpha rising
// from left to right when there is a fourth byte).
inline std::vector<uint8_t> GradientPixels(int width, int height, int channels) {
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    // Colour byte c is x + y * c modulo 256: pixel (10, 200) gets 10, 210 and 154 (from 410). The
    // divisor is at least 1, so a picture one pixel wide gets alpha 0 instead of a division by
    // zero.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(size_t(y) * width + x) * channels + c] =
                    uint8_t(c == 3 ? x * 255 / std::max(width - 1, 1) : (x + y * c) & 0xFF);
    return pixels;
}

inline void AppendBytes(void *context, void *data, int size) {
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const auto *bytes = static_cast<const uint8_t *>(data);
    // stb may deliver a file in several pieces, so each one goes behind the last.
    out->insert(out->end(), bytes, bytes + size);
}

// Encoded image files in memory.
inline std::vector<uint8_t> EncodeJPEG(int width, int height) {
    std::vector<uint8_t> file;
    const auto pixels = GradientPixels(width, height, 3);
    stbi_write_jpg_to_func(AppendBytes, &file, width, height, 3, pixels.data(), 90);
    return file;
}

inline std::vector<uint8_t> EncodePNG(int width, int height, int channels,
                                      const std::vector<uint8_t> &pixels) {
    std::vector<uint8_t> file;
    stbi_write_png_to_func(AppendBytes, &file, width, height, channels, pixels.data(),
                           width * channels);
    return file;
}

inline std::vector<uint8_t> EncodePNG(int width, int height, int channels) {
    return EncodePNG(width, height, channels, GradientPixels(width, height, channels));
}

// Uncompressed files: the header, then every pixel as stored.
inline std::vector<uint8_t> EncodeBMP(int width, int height) {
    std::vector<uint8_t> file;
    const auto pixels = GradientPixels(width, height, 3);
    stbi_write_bmp_to_func(AppendBytes, &file, width, height, 3, pixels.data());
    return file;
}

inline std::vector<uint8_t> EncodeTGA(int width, int height) {
    std::vector<uint8_t> file(18, 0);
    file[2] = 2; // true colour, not run-length
    // Sizes are stored low byte first: a width of 300 becomes 44, 1.
    file[12] = uint8_t(width);
    file[13] = uint8_t(width >> 8);
    file[14] = uint8_t(height);
    file[15] = uint8_t(height >> 8);
    file[16] = 24;
    const auto pixels = GradientPixels(width, height, 3);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

} // namespace test
