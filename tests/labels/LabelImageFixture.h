#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dataengine/ZipArchive.h"
#include "support/ImageFixture.h"

namespace test {

// Pixels of an icon whose top half is red and bottom half blue (RGB or
// RGBA, rows top-down).
inline std::vector<uint8_t> RedOverBluePixels(int width, int height, int channels) {
    std::vector<uint8_t> pixels(size_t(width) * height * channels, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &pixels[(size_t(y) * width + x) * channels];
            const bool top = y < height / 2;
            p[0] = top ? 255 : 0;
            p[1] = 0;
            p[2] = top ? 0 : 255;
        }
    return pixels;
}

inline std::vector<uint8_t> RedOverBluePNG(int width, int height) {
    return EncodePNG(width, height, 4, RedOverBluePixels(width, height, 4));
}

inline std::vector<uint8_t> RedOverBlueBMP(int width, int height) {
    std::vector<uint8_t> file;
    const auto pixels = RedOverBluePixels(width, height, 3);
    stbi_write_bmp_to_func(AppendBytes, &file, width, height, 3, pixels.data());
    return file;
}

inline int AppendGifBytes(GifFileType *file, const GifByteType *data, int length) {
    auto *out = static_cast<std::vector<uint8_t> *>(file->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A GIF of one frame per delay (hundredths of a second): red over blue, with
// frame i's number marked by a white pixel at column i of the bottom row.
inline std::vector<uint8_t> RedOverBlueGIF(int width, int height, const std::vector<int> &delays) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, AppendGifBytes, &error);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject *map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    for (size_t frame = 0; frame < delays.size(); ++frame) {
        GraphicsControlBlock control{};
        control.DelayTime = delays[frame];
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
        std::vector<GifPixelType> line(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                line[size_t(x)] = y < height / 2 ? 1 : 2;
            if (y == height - 1 && int(frame) < width)
                line[frame] = 3;
            EGifPutLine(gif, line.data(), width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

inline void PutLE(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// An uncompressed BMP with a 40-byte header; `row` gives each row's stored
// bytes (bottom row first), padded here to whole words.
inline std::vector<uint8_t> EncodeRawBMP(int width, int height, int bits,
                                         const std::vector<std::vector<uint8_t>> &rows) {
    const uint32_t stride = (uint32_t(width) * bits + 31) / 32 * 4;
    std::vector<uint8_t> out = {'B', 'M'};
    PutLE(out, 54 + stride * height, 4);
    PutLE(out, 0, 4);
    PutLE(out, 54, 4);
    PutLE(out, 40, 4);
    PutLE(out, uint32_t(width), 4);
    PutLE(out, uint32_t(height), 4);
    PutLE(out, 1, 2);
    PutLE(out, uint32_t(bits), 2);
    PutLE(out, 0, 4); // BI_RGB
    PutLE(out, stride * height, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    for (const auto &row : rows) {
        out.insert(out.end(), row.begin(), row.end());
        out.resize(out.size() + (stride - row.size()), 0);
    }
    return out;
}

// 2 x 1 32-bit BMP with every alpha byte 0: a black and a green pixel.
inline std::vector<uint8_t> BlackAndGreen32BitBMP() {
    return EncodeRawBMP(2, 1, 32, {{0, 0, 0, 0, 0, 200, 0, 0}});
}

inline std::vector<uint8_t> Grey16BitBMP() {
    return EncodeRawBMP(2, 2, 16, {{0xFF, 0x7F, 0xFF, 0x7F}, {0xFF, 0x7F, 0xFF, 0x7F}});
}

inline std::vector<uint8_t> ZipOf(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &entries) {
    ZipArchiveWriter writer;
    for (const auto &[name, bytes] : entries)
        writer.AddEntry(name, bytes.data(), bytes.size());
    std::vector<uint8_t> archive;
    writer.Finish(archive);
    return archive;
}

} // namespace test
