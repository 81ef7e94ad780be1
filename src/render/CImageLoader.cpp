#include "render/CImageLoader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file/File.h"
#include "render/DDSImage.h"
#include "render/TextureFormat.h"

namespace {

enum class Order { RGB, BGR };

struct FileLayout {
    uint32_t bits, red, green, blue, alpha;
    Order order;
    bool fillAlpha; // a fourth byte that is no alpha
};

// The byte layouts the file reader takes.
constexpr FileLayout kFileLayouts[] = {
    {24, 0xff0000, 0xff00, 0xff, 0, Order::BGR, false},          // R8G8B8
    {24, 0xff, 0xff00, 0xff0000, 0, Order::RGB, false},          // B8G8R8
    {32, 0xff0000, 0xff00, 0xff, 0xff000000, Order::BGR, false}, // A8R8G8B8
    {32, 0xff0000, 0xff00, 0xff, 0, Order::BGR, true},           // X8R8G8B8
    {32, 0xff, 0xff00, 0xff0000, 0xff000000, Order::RGB, false}, // A8B8G8R8
    {32, 0xff, 0xff00, 0xff0000, 0, Order::RGB, true},           // X8B8G8R8
};

constexpr uint32_t kMaxSide = 16384;

zktImage ReadByteLayout(const DDSHeader &header, const uint8_t *pixels, size_t available) {
    const FileLayout *layout = nullptr;
    for (const FileLayout &candidate : kFileLayouts)
        if (candidate.bits == header.bitsPerPixel && candidate.red == header.masks[0] &&
            candidate.green == header.masks[1] && candidate.blue == header.masks[2] &&
            candidate.alpha == header.masks[3])
            layout = &candidate;
    if (!layout)
        return {};
    const size_t pixelBytes = layout->bits / 8;
    const size_t rowBytes = size_t(header.width) * pixelBytes;
    const size_t bytes = rowBytes * header.height;
    if (bytes > available)
        return {};
    auto *out = static_cast<unsigned char *>(std::malloc(bytes));
    if (!out)
        return {};
    // Rows bottom first, as the GL takes them.
    for (uint32_t row = 0; row < header.height; ++row) {
        const uint8_t *source = pixels + rowBytes * (header.height - 1 - row);
        unsigned char *target = out + rowBytes * row;
        std::memcpy(target, source, rowBytes);
        for (size_t x = 0; x < header.width; ++x) {
            unsigned char *pixel = target + x * pixelBytes;
            if (layout->order == Order::BGR)
                std::swap(pixel[0], pixel[2]);
            if (layout->fillAlpha)
                pixel[3] = 255;
        }
    }
    zktImage image;
    image.width = int(header.width);
    image.height = int(header.height);
    image.pixels = out;
    image.byteSize = int(bytes);
    image.format = pixelBytes == 4 ? kTextureRGBA : kTextureRGB;
    image.valid = true;
    return image;
}

zktImage ReadChain(const DDSHeader &header, const uint8_t *pixels, size_t available) {
    int format = 0;
    uint32_t blockBytes = 16;
    if (header.IsFourCC("DXT1")) {
        format =
            header.pixelFormatFlags & DDSHeader::kAlphaPixels ? kTextureDXT1Alpha : kTextureDXT1;
        blockBytes = 8;
    } else if (header.IsFourCC("DXT3")) {
        format = kTextureDXT3;
    } else if (header.IsFourCC("DXT5")) {
        format = kTextureDXT5;
    } else {
        // The 16-bit and floating-point codes are no 8-bit layout the
        // texture cache could upload: refused.
        return {};
    }
    const uint64_t bytes =
        DDSChainBytes(header.width, header.height, std::max(header.mipMapCount, 1u), blockBytes);
    if (bytes == 0 || bytes > available)
        return {};
    auto *out = static_cast<unsigned char *>(std::malloc(size_t(bytes)));
    if (!out)
        return {};
    std::memcpy(out, pixels, size_t(bytes));
    zktImage image;
    image.width = int(header.width);
    image.height = int(header.height);
    image.pixels = out;
    image.byteSize = int(bytes);
    image.format = format;
    image.valid = true;
    return image;
}

} // namespace

zktImage CImageLoader::loadDDSFromMemory(const uint8_t *data, size_t length) {
    DDSHeader header;
    if (!header.Parse(data, length) || (header.pixelFormatFlags & DDSHeader::kRefusedFlags))
        return {};
    if (header.width == 0 || header.height == 0 || header.width > kMaxSide ||
        header.height > kMaxSide)
        return {};
    const uint8_t *pixels = data + DDSHeader::kDataOffset;
    const size_t available = length - DDSHeader::kDataOffset;
    if (header.pixelFormatFlags & DDSHeader::kRGB)
        return ReadByteLayout(header, pixels, available);
    if (header.pixelFormatFlags & DDSHeader::kFourCC)
        return ReadChain(header, pixels, available);
    return {};
}

zktImage CImageLoader::loadDDS(const std::wstring &fileName) {
    std::string bytes;
    if (!platform::ReadWholeFile(fileName, bytes))
        return {};
    return loadDDSFromMemory(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

void CImageLoader::releaseImage(zktImage &image) {
    std::free(image.pixels);
    image = zktImage();
}
