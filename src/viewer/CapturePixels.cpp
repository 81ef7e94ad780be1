/*
 * Moves blocks of packed BGR pixels between textures, tiles and whole pictures. ReadTextureBgr
 * fetches a texture and hands it to CopyLowerLeftBgr when the picture fills only part of it. The
 * copies do no clipping, so callers must pass sizes and offsets that fit both buffers.
 */
#include "viewer/CapturePixels.h"

#include <GL/glew.h>

#include <cstring>

int32_t NextPowerOfTwo(int32_t v) {
    int32_t p = 1;
    // Stopping at 2^30 keeps the shift from overflowing; a larger v gets 2^30, which is then below
    // it. 640 gives 1024.
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

void CopyLowerLeftBgr(const uint8_t *source, int32_t sourceWidth, uint8_t *dest, int32_t width,
                      int32_t height) {
    const size_t row = size_t(width) * 3;
    const size_t sourceRow = size_t(sourceWidth) * 3;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(dest + row * y, source + sourceRow * y, row);
}

void PlaceTileBgr(const uint8_t *tile, int32_t tileWidth, int32_t tileHeight, uint8_t *picture,
                  int32_t pictureWidth, int32_t columnOffset, int32_t rowOffset) {
    const size_t row = size_t(tileWidth) * 3;
    for (int32_t y = 0; y < tileHeight; ++y) {
        // In a picture 100 pixels wide, column offset 10 and row offset 2 start at pixel 210, byte
        // 630.
        uint8_t *out = picture + (size_t(rowOffset + y) * pictureWidth + columnOffset) * 3;
        std::memcpy(out, tile + row * y, row);
    }
}

void ReadTextureBgr(uint32_t texture, int32_t textureWidth, int32_t textureHeight, uint8_t *dest,
                    int32_t width, int32_t height) {
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows of the sides we use (multiples of 4 pixels) carry no padding under
    // the default alignment; set it anyway so any side reads back packed.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (textureWidth == width && textureHeight == height) {
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, dest);
    } else {
        // glGetTexImage returns the whole image, so a smaller picture needs a temporary buffer of
        // the texture's full size.
        std::vector<uint8_t> whole(BgrBytes(textureWidth, textureHeight));
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, whole.data());
        CopyLowerLeftBgr(whole.data(), textureWidth, dest, width, height);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}
