#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Decodes a still JPEG, BMP, PNG or TIFF file into width x height RGBA
// pixels, rows top-down. Returns the byte count (0 on failure, when width
// and height are left alone). Palette PNGs with a transparent entry are
// transparent where a pixel has the colour of palette entry 0; 32-bit files
// keep their alpha, except that a 32-bit BMP whose alpha bytes are all 0
// (no alpha at all) is opaque everywhere but on pure black. A BMP of a bit
// depth other than 1, 4, 8, 24 or 32 is refused.
int32_t DecodeImageFileRGBA(const std::wstring &path, std::unique_ptr<uint8_t[]> &pixels,
                            int32_t &width, int32_t &height);

// The same over a file's bytes.
int32_t DecodeImageBytesRGBA(const uint8_t *data, size_t length,
                             std::unique_ptr<uint8_t[]> &pixels, int32_t &width,
                             int32_t &height);
