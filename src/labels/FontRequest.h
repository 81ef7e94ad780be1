#pragma once

#include <cstdint>
#include <string>
#include <tuple>

// How a glyph is drawn: fill, and an optional outline around it. Colours
// are bytes red, green, blue, alpha.
struct GlyphStyle {
    uint8_t fill[4] = {255, 255, 255, 255};
    uint8_t outline = 1;
    float outlineWidth = 1.0f; // pixels
    uint8_t outlineColour[4] = {0, 0, 0, 255};

    // Colours compare as little-endian 32-bit values, then the width, then
    // the flag: the order the style table has always been walked in.
    bool operator<(const GlyphStyle &other) const {
        return std::make_tuple(Packed(fill), Packed(outlineColour), outlineWidth, outline) <
               std::make_tuple(Packed(other.fill), Packed(other.outlineColour),
                               other.outlineWidth, other.outline);
    }
    static uint32_t Packed(const uint8_t c[4]) {
        return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
    }
};

// A face at a size, and the style to draw it in. Two requests that differ
// only in style share one open face.
struct FontRequest {
    std::string path;         // font file, 8-bit
    int32_t faceIndex = 0;    // face inside the file
    int32_t characterSize = 18; // points
    int32_t resolution = 96;  // dots per inch (0: FreeType's 72)
    GlyphStyle style;

    // The face part only: the style does not take part.
    bool operator<(const FontRequest &other) const {
        return std::tie(path, faceIndex, characterSize, resolution) <
               std::tie(other.path, other.faceIndex, other.characterSize, other.resolution);
    }
};

// The request every text of the engine uses: 18 points at 96 dpi, white fill
// with a black outline one pixel wide.
inline FontRequest DefaultTextFont(const std::string &path) {
    FontRequest request;
    request.path = path;
    return request;
}
