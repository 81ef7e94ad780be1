/*
 * Encodes bottom-up BGR pixels through libpng, whose write errors jump back to the setjmp test and
 * so reach the shared clean-up with a false result.
 */
#include "PngFile.h"

#include <png.h>

#include <cstdio>
#include <vector>

bool WriteBgrBottomUpPng(const std::string &path, const uint8_t *pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0)
        return false;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_bgr(png);
        png_write_info(png, info);
        // PNG rows run top-down; the capture's bottom-up.
        const size_t stride = size_t(width) * 3;
        for (int y = height - 1; y >= 0; --y)
            png_write_row(png, const_cast<png_bytep>(pixels + stride * size_t(y)));
        png_write_end(png, nullptr);
        // Set after the last write call, so a jump back to setjmp finds it still false.
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Closing comes first so it also happens after a failure; its result counts because buffered
    // bytes may reach the disk only here.
    return std::fclose(file) == 0 && ok;
}
