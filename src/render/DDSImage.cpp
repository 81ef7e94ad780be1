/*
 * Turns a DDS file in memory into GL upload calls. The header is parsed, its pixel format is
 * matched to a Layout, and the byte count this implies is compared with what the file holds before
 * GL gets a pointer into the data. Then one of three paths runs: volume, single uncompressed
 * image, or block-compressed chain. Each false return comes before the first upload, so a refused
 * file leaves the bound texture's image as it was.
 */
#include "render/DDSImage.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "render/CompressedTextureFunctions.h"
#include "render/TightUnpackAlignment.h"

namespace {

constexpr uint32_t kMaxSide = kMaxDDSSide;
constexpr uint32_t kMaxDepth = 2048;

struct Layout {
    GLenum internalFormat = 0;
    GLenum format = 0;
    GLenum type = GL_UNSIGNED_BYTE;
    uint32_t bitsPerPixel = 0;
    uint32_t blockBytes = 0; // 0: uncompressed
};

struct MaskedLayout {
    uint32_t bits, red, green, blue, alpha;
    GLenum internalFormat, format;
};

// The 8-bit RGB layouts; packed layouts of other widths are refused.
constexpr MaskedLayout kRGBLayouts[] = {
    {24, 0xff0000, 0xff00, 0xff, 0, GL_RGB, GL_BGR},            // R8G8B8
    {32, 0xff0000, 0xff00, 0xff, 0xff000000, GL_RGBA, GL_BGRA}, // A8R8G8B8
    {32, 0xff0000, 0xff00, 0xff, 0, GL_RGB, GL_BGRA},           // X8R8G8B8
    {32, 0xff, 0xff00, 0xff0000, 0xff000000, GL_RGBA, GL_RGBA}, // A8B8G8R8
    {32, 0xff, 0xff00, 0xff0000, 0, GL_RGB, GL_RGBA},           // X8B8G8R8
};

// Bit count and all four masks must match exactly, so a 32-bit file with an unlisted channel order
// is refused. The X8 layouts are read as four components but stored as GL_RGB, which drops the
// filler byte.
const MaskedLayout *FindRGBLayout(const DDSHeader &header) {
    for (const MaskedLayout &layout : kRGBLayouts)
        if (layout.bits == header.bitsPerPixel && layout.red == header.masks[0] &&
            layout.green == header.masks[1] && layout.blue == header.masks[2] &&
            layout.alpha == header.masks[3])
            return &layout;
    return nullptr;
}

// A block covers 4x4 pixels. DXT1 blocks have the same size with or without alpha, so only the
// header's alpha flag picks the internal format.
bool FindCompressedLayout(const DDSHeader &header, Layout &layout) {
    if (header.IsFourCC("DXT1")) {
        layout.internalFormat = header.pixelFormatFlags & DDSHeader::kAlphaPixels
                                    ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                                    : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        layout.blockBytes = 8;
    } else if (header.IsFourCC("DXT3")) {
        layout.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        layout.blockBytes = 16;
    } else if (header.IsFourCC("DXT5")) {
        layout.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        layout.blockBytes = 16;
    } else {
        return false;
    }
    layout.format = layout.internalFormat;
    return true;
}

// The layout of the file for the GL, in the order the flags are tried.
bool FindLayout(const DDSHeader &header, Layout &layout) {
    // The first flag that matches decides: an RGB file with an unlisted layout fails here and is
    // not tried as luminance, alpha or DXT.
    const uint32_t flags = header.pixelFormatFlags;
    if (flags & DDSHeader::kRGB) {
        const MaskedLayout *rgb = FindRGBLayout(header);
        if (!rgb)
            return false;
        layout = {rgb->internalFormat, rgb->format, GL_UNSIGNED_BYTE, rgb->bits, 0};
        return true;
    }
    if (flags & DDSHeader::kLuminance) {
        const bool alpha = flags & DDSHeader::kAlphaPixels;
        // L8 and A8L8 only; 4-bit and 16-bit luminance are not 8-bit layouts.
        if (header.bitsPerPixel != (alpha ? 16u : 8u))
            return false;
        const GLenum format = alpha ? GL_LUMINANCE_ALPHA : GL_LUMINANCE;
        layout = {format, format, GL_UNSIGNED_BYTE, header.bitsPerPixel, 0};
        return true;
    }
    if (flags & DDSHeader::kAlphaOnly) {
        if (header.bitsPerPixel != 8)
            return false;
        layout = {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, 0};
        return true;
    }
    if (flags & DDSHeader::kFourCC)
        return FindCompressedLayout(header, layout);
    return false;
}

} // namespace

bool LoadDDSFromMemory(const uint8_t *data, size_t length) {
    DDSHeader header;
    if (!header.Parse(data, length) || (header.pixelFormatFlags & DDSHeader::kRefusedFlags))
        return false;
    const uint32_t depth = header.VolumeDepth();
    // A depth flag with a nonzero depth makes even a single slice a volume, so it goes to
    // GL_TEXTURE_3D.
    const bool volume = depth > 1 || ((header.flags & DDSHeader::kDepthFlag) && header.depth > 0);
    if (header.width == 0 || header.height == 0 || header.width > kMaxSide ||
        header.height > kMaxSide || depth > kMaxDepth)
        return false;
    Layout layout;
    if (!FindLayout(header, layout))
        return false;
    const bool compressed = layout.blockBytes != 0;
    const uint32_t levels = std::max(header.mipMapCount, 1u);
    // Only DXT chains are read level by level; volumes are uncompressed.
    if ((levels > 1 && !compressed) || (volume && compressed))
        return false;
    // Computed in 64 bits so that large sides can't wrap. A 5x4 image at 24 bits takes 15 bytes a
    // row, 60 in all.
    const uint64_t bytes =
        compressed ? DDSChainBytes(header.width, header.height, levels, layout.blockBytes)
                   : (uint64_t(header.width) * layout.bitsPerPixel + 7) / 8 * header.height * depth;
    if (bytes == 0 || bytes > length - DDSHeader::kDataOffset)
        return false;
    LoadCompressedTextureFunctions();
    const CompressedTextureFunctions functions = GetCompressedTextureFunctions();
    const uint8_t *pixels = data + DDSHeader::kDataOffset;
    if (volume) {
        if (!functions.texImage3D)
            return false;
        // The size above counts rows without padding, while GL's default unpack alignment of 4
        // would look for a 15-byte row every 16 bytes and read past the pixels.
        TightUnpackAlignment unpack;
        functions.texImage3D(GL_TEXTURE_3D, 0, GLint(layout.internalFormat), GLsizei(header.width),
                             GLsizei(header.height), GLsizei(depth), 0, layout.format, layout.type,
                             pixels);
        return true;
    }
    if (!compressed) {
        TightUnpackAlignment unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(layout.internalFormat), GLsizei(header.width),
                     GLsizei(header.height), 0, layout.format, layout.type, pixels);
        return true;
    }
    if (!functions.compressedTexImage2D)
        return false;
    uint64_t offset = 0;
    // Stops once both sides have shifted to 0, even if the header claims more levels: 8x2 has 8x2,
    // 4x1, 2x1 and 1x1, so i = 4 ends it. The sizes must add up to no more than DDSChainBytes
    // counted, or offset would leave the checked range.
    for (uint32_t i = 0; i < levels && ((header.width >> i) > 0 || (header.height >> i) > 0); ++i) {
        const uint32_t w = std::max(header.width >> i, 1u);
        const uint32_t h = std::max(header.height >> i, 1u);
        // Partial blocks are stored whole: a 2x2 DXT1 level still takes 8 bytes.
        const uint64_t size = uint64_t((w + 3) / 4) * ((h + 3) / 4) * layout.blockBytes;
        functions.compressedTexImage2D(GL_TEXTURE_2D, GLint(i), layout.internalFormat, GLsizei(w),
                                       GLsizei(h), 0, GLsizei(size), pixels + offset);
        offset += size;
    }
    return true;
}
