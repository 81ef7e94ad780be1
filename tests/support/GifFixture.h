#pragma once

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <vector>

namespace test {

using Rgb = std::array<uint8_t, 3>;

// A GIF of one whole-screen frame per colour, each filled with its colour.
// `imageSide`, when given, makes every image that many pixels square at the
// top-left corner of a `width` × `height` screen instead (a large screen
// then costs nothing in the file).
inline std::vector<uint8_t> SolidFramesGIF(int width, int height, const std::vector<Rgb> &colours,
                                           int imageSide = 0) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out,
                                [](GifFileType *file, const GifByteType *data, int length) {
                                    auto *bytes = static_cast<std::vector<uint8_t> *>(file->UserData);
                                    bytes->insert(bytes->end(), data, data + length);
                                    return length;
                                },
                                &error);
    std::vector<GifColorType> table(256, GifColorType{0, 0, 0});
    for (size_t i = 0; i < colours.size() && i < 256; ++i)
        table[i] = GifColorType{colours[i][0], colours[i][1], colours[i][2]};
    ColorMapObject *map = GifMakeMapObject(256, table.data());
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    const int imageWidth = imageSide > 0 ? imageSide : width;
    const int imageHeight = imageSide > 0 ? imageSide : height;
    for (size_t frame = 0; frame < colours.size(); ++frame) {
        GraphicsControlBlock control{};
        control.DelayTime = 5;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        EGifPutImageDesc(gif, 0, 0, imageWidth, imageHeight, false, nullptr);
        std::vector<GifPixelType> line(static_cast<size_t>(imageWidth), static_cast<GifPixelType>(frame));
        for (int y = 0; y < imageHeight; ++y)
            EGifPutLine(gif, line.data(), imageWidth);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

} // namespace test
