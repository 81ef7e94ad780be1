#include "labels/DecodeImageFileRGBA.h"

#include "platform/file/File.h"
#include "platform/image/ImageDecoder.h"

#include <cstring>
#include <optional>
#include <vector>

namespace {

// Icons larger than this are not label images.
constexpr size_t kMaxIconFileBytes = size_t(256) << 20;

uint32_t Read16(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Read32(const uint8_t *p) {
    return Read16(p) | Read16(p + 2) << 16;
}
uint32_t Read32BigEndian(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool IsBmp(const uint8_t *data, size_t length) {
    return length >= 2 && data[0] == 'B' && data[1] == 'M';
}

// What the BMP header says about the pixels the decoder will not tell.
struct BmpLayout {
    uint32_t bits = 0;
    // True for a 32-bit file whose alpha bytes are all zero (or that has no
    // alpha mask at all): such a file carries no transparency.
    bool emptyAlpha = false;
};

std::optional<BmpLayout> ReadBmpLayout(const uint8_t *data, size_t length) {
    constexpr size_t kFileHeaderBytes = 14;
    if (length < kFileHeaderBytes + 16)
        return std::nullopt;
    const uint32_t offset = Read32(data + 10);
    const uint32_t headerSize = Read32(data + 14);
    BmpLayout layout;
    if (headerSize == 12) {
        layout.bits = Read16(data + 24);
        return layout;
    }
    layout.bits = Read16(data + 28);
    if (layout.bits != 32)
        return layout;
    const uint32_t width = Read32(data + 18);
    const int32_t signedHeight = int32_t(Read32(data + 22));
    const uint64_t height = uint64_t(signedHeight < 0 ? -int64_t(signedHeight) : signedHeight);
    const uint32_t compression = length >= 34 ? Read32(data + 30) : 0;
    // Uncompressed 32-bit pixels keep alpha in their fourth byte; bit-field
    // files name their alpha mask after the three colour masks.
    uint32_t alphaMask = 0;
    if (compression == 0)
        alphaMask = 0xFF000000u;
    else if (compression == 3 && headerSize >= 56 && length >= kFileHeaderBytes + 56)
        alphaMask = Read32(data + kFileHeaderBytes + 52);
    layout.emptyAlpha = true;
    const uint64_t pixelCount = uint64_t(width) * height;
    if (alphaMask == 0 || offset > length || (length - offset) / 4 < pixelCount)
        return layout;
    for (uint64_t i = 0; i < pixelCount && layout.emptyAlpha; ++i)
        layout.emptyAlpha = (Read32(data + offset + i * 4) & alphaMask) == 0;
    return layout;
}

// The colour of palette entry 0 of a palette PNG that declares a transparent
// entry; nothing for any other PNG.
std::optional<uint32_t> PngTransparentPaletteColour(const uint8_t *data, size_t length) {
    constexpr size_t kSignatureBytes = 8;
    size_t at = kSignatureBytes;
    bool palette = false, transparent = false;
    std::optional<uint32_t> first;
    while (length >= at + 12) {
        const uint32_t chunk = Read32BigEndian(data + at);
        if (chunk > length - at - 12)
            break;
        const uint8_t *type = data + at + 4, *body = data + at + 8;
        if (std::memcmp(type, "IHDR", 4) == 0 && chunk >= 10)
            palette = body[9] == 3;
        else if (std::memcmp(type, "PLTE", 4) == 0 && chunk >= 3)
            first = uint32_t(body[0]) | uint32_t(body[1]) << 8 | uint32_t(body[2]) << 16;
        else if (std::memcmp(type, "tRNS", 4) == 0)
            transparent = true;
        else if (std::memcmp(type, "IEND", 4) == 0)
            break;
        at += 12 + chunk;
    }
    if (palette && transparent && first)
        return first;
    return std::nullopt;
}

} // namespace

int32_t DecodeImageBytesRGBA(const uint8_t *data, size_t length,
                             std::unique_ptr<uint8_t[]> &pixels, int32_t &width,
                             int32_t &height) {
    if (!data || length == 0)
        return 0;
    std::optional<BmpLayout> bmp;
    if (IsBmp(data, length)) {
        bmp = ReadBmpLayout(data, length);
        if (!bmp || !(bmp->bits == 1 || bmp->bits == 4 || bmp->bits == 8 || bmp->bits == 24 ||
                      bmp->bits == 32))
            return 0;
    }
    platform::DecodedImage image;
    if (!platform::DecodeImageFile(data, length, image))
        return 0;
    const size_t count = size_t(image.width) * size_t(image.height);
    const uint64_t bytes = uint64_t(count) * 4;
    if (bytes > uint64_t(INT32_MAX))
        return 0;
    std::unique_ptr<uint8_t[]> rgba(new uint8_t[count * 4]);
    const uint8_t *in = image.pixels.data();
    uint8_t *out = rgba.get();
    const bool hasAlpha = image.channels == 4;
    for (size_t i = 0; i < count; ++i, in += image.channels, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = hasAlpha ? in[3] : 255;
    }
    if (bmp && bmp->bits == 32 && bmp->emptyAlpha) {
        // The decoder made an all-zero alpha opaque; black stays see-through
        // as icons drawn without alpha expect.
        for (size_t i = 0; i < count; ++i) {
            uint8_t *p = rgba.get() + i * 4;
            p[3] = (p[0] | p[1] | p[2]) ? 255 : 0;
        }
    } else if (const std::optional<uint32_t> key = PngTransparentPaletteColour(data, length)) {
        for (size_t i = 0; i < count; ++i) {
            uint8_t *p = rgba.get() + i * 4;
            const uint32_t colour = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            p[3] = colour == *key ? 0 : 255;
        }
    }
    pixels = std::move(rgba);
    width = image.width;
    height = image.height;
    return int32_t(bytes);
}

int32_t DecodeImageFileRGBA(const std::wstring &path, std::unique_ptr<uint8_t[]> &pixels,
                            int32_t &width, int32_t &height) {
    std::string bytes;
    if (platform::ReadRegularFile(path, kMaxIconFileBytes, bytes) != platform::ReadRefusal::None)
        return 0;
    return DecodeImageBytesRGBA(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                pixels, width, height);
}
