#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Decodes a still JPEG, BMP, PNG or TIFF file of a label icon into
// width x height RGBA pixels, rows top-down, with the transparency rules of
// platform::DecodeImageFileToRGBA. Returns the byte count (0 on failure,
// when width and height are left alone).
int32_t DecodeImageFileRGBA(const std::wstring &path, std::unique_ptr<uint8_t[]> &pixels,
                            int32_t &width, int32_t &height);

// The same over a file's bytes.
int32_t DecodeImageBytesRGBA(const uint8_t *data, size_t length,
                             std::unique_ptr<uint8_t[]> &pixels, int32_t &width,
                             int32_t &height);
