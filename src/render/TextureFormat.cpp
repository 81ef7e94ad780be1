/*
 * Classifies texture format numbers and computes the bytes of their pixel data. TextureDataBytes
 * checks size and format first, then adds up a whole block-compressed mip chain or counts a single
 * uncompressed level.
 */
#include "render/TextureFormat.h"

#include <algorithm>

bool IsKnownTextureFormat(uint8_t format) {
    return format >= kTextureRGBA && format <= kTextureRGBMipmapped;
}

bool IsCompressedTextureFormat(uint8_t format) {
    return format >= kTextureDXT1 && format <= kTextureDXT5;
}

bool IsTransparentTextureFormat(uint8_t format) {
    switch (format) {
    case kTextureRGBA:
    case kTextureDXT1Alpha:
    case kTextureDXT3:
    case kTextureDXT5:
    case kTextureRGBAMipmapped:
        return true;
    default:
        return false;
    }
}

int CompressedBlockBytes(uint8_t format) {
    // Bytes per block of 4 × 4 pixels. Uncompressed formats would get 16 too, so ask for
    // compressed ones only.
    return format == kTextureDXT1 || format == kTextureDXT1Alpha ? 8 : 16;
}

size_t CompressedChainBytes(int width, int height, int blockBytes) {
    size_t total = 0;
    // Runs until both sides reach 0, the shorter one held at 1. With 8-byte blocks, 8 × 4 takes 16
    // + 8 + 8 + 8 = 40 bytes.
    for (int level = 0; (width >> level) > 0 || (height >> level) > 0; ++level) {
        const size_t w = size_t(std::max(width >> level, 1));
        const size_t h = size_t(std::max(height >> level, 1));
        total += ((w + 3) / 4) * ((h + 3) / 4) * size_t(blockBytes);
    }
    return total;
}

size_t TextureDataBytes(int width, int height, uint8_t format) {
    if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide ||
        !IsKnownTextureFormat(format))
        return 0;
    if (IsCompressedTextureFormat(format))
        return CompressedChainBytes(width, height, CompressedBlockBytes(format));
    const size_t pixelBytes = format == kTextureRGBA || format == kTextureRGBAMipmapped ? 4 : 3;
    // Level 0 alone, for the mipmapped formats too.
    return size_t(width) * size_t(height) * pixelBytes;
}
