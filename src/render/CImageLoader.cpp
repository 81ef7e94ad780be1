/*
 * Turns DDS, TGA and other image files into pixel records on the C heap, ready for textures. The
 * single-image readers that take a file name load the whole file and pass its bytes to a matching
 * FromMemory reader, which also works alone; loadImage picks among them by extension. The
 * multi-page reader decodes frames itself and builds one record per page. A record owns its pixels
 * by plain pointer, so a caller hands it back through releaseImage or releaseMultiPageImage.
 * Nothing is kept between calls.
 */
#include "render/CImageLoader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <string>

#include "core/ResampleImage.h"
#include "platform/file/File.h"
#include "platform/image/ImageDecoder.h"
#include "render/CFileImage.h"
#include "render/DDSImage.h"
#include "render/TextureFormat.h"

namespace {

enum class Order { RGB, BGR };

// One row describes an uncompressed DDS pixel by the bit count and channel masks of its header.
// The masks apply to a little-endian value, so a red mask of 0xff0000 puts red in the third byte
// and blue in the first: that is Order::BGR.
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

// With both sides capped here, the largest byte layout is 16384 * 16384 * 4 = 2^30 bytes, which
// still fits the int byteSize of the record.
constexpr uint32_t kMaxSide = 16384;

// Takes a header only when its bit count and all four masks equal one table row; any other
// combination gives the empty record. Just the top level is read, and bytes after it, such as
// smaller levels, are ignored.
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
    // Must come before the copy, because the sides come from the header and may promise more rows
    // than the data holds.
    if (bytes > available)
        return {};
    auto *out = static_cast<unsigned char *>(std::malloc(bytes));
    if (!out)
        return {};
    // Rows bottom first, as the GL takes them.
    for (uint32_t row = 0; row < header.height; ++row) {
        // The file has its top row first, so the source row counts down while the target counts
        // up: with a height of 4, target row 1 comes from source row 2.
        const uint8_t *source = pixels + rowBytes * (header.height - 1 - row);
        unsigned char *target = out + rowBytes * row;
        std::memcpy(target, source, rowBytes);
        for (size_t x = 0; x < header.width; ++x) {
            unsigned char *pixel = target + x * pixelBytes;
            // Swapping the outer two bytes turns blue-green-red into red-green-blue; green and a
            // fourth byte keep their places.
            if (layout->order == Order::BGR)
                std::swap(pixel[0], pixel[2]);
            // The fourth byte of these layouts has no defined content, and as alpha it could make
            // the texture see-through.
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

// Copies the DXT blocks of all stored levels unchanged into one allocation. Rows are not flipped,
// since four of them share each compressed block and a plain row copy cannot reorder them.
zktImage ReadChain(const DDSHeader &header, const uint8_t *pixels, size_t available) {
    int format = 0;
    // DXT3 and DXT5 use 16 bytes for each block of 4 x 4 pixels; DXT1 replaces this with 8 below.
    uint32_t blockBytes = 16;
    if (header.IsFourCC("DXT1")) {
        // Both kinds of DXT1 share one code, so the header's alpha flag alone decides which
        // texture format is reported.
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
    // A level count of 0 is read as 1, the top level. The sum stays in 64 bits until it has been
    // compared with the data at hand, and only then is it narrowed to size_t.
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

// Checks the header and the sides, then chooses the reader by the pixel format flags. When a
// header sets both flags, the RGB test comes first and wins.
zktImage CImageLoader::loadDDSFromMemory(const uint8_t *data, size_t length) {
    DDSHeader header;
    if (!header.Parse(data, length) || (header.pixelFormatFlags & DDSHeader::kRefusedFlags))
        return {};
    if (header.width == 0 || header.height == 0 || header.width > kMaxSide ||
        header.height > kMaxSide)
        return {};
    const uint8_t *pixels = data + DDSHeader::kDataOffset;
    // The subtraction is unsigned, so it relies on Parse refusing data shorter than kDataOffset.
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

// The record is reset after the free, so a second call on it frees a null pointer, which does
// nothing. Copies of the record share the same pixels and must not be used or released afterwards.
void CImageLoader::releaseImage(zktImage &image) {
    std::free(image.pixels);
    image = zktImage();
}

namespace {

// Pixels on the C heap, rows in the opposite order (top first <-> bottom
// first), converted from `channels` to `outChannels` (alpha 255 added).
unsigned char *CopyFlipped(const uint8_t *pixels, int width, int height, int channels,
                           int outChannels, bool flip) {
    // The leading size_t keeps the product out of int arithmetic.
    auto *out = static_cast<unsigned char *>(std::malloc(size_t(width) * height * outChannels));
    if (!out)
        return nullptr;
    for (int row = 0; row < height; ++row) {
        // Flipped, the first row written is the last one read; otherwise rows keep their order.
        // Here too the widening comes first, before the row offset is multiplied.
        const uint8_t *source = pixels + size_t(flip ? height - 1 - row : row) * width * channels;
        unsigned char *target = out + size_t(row) * width * outChannels;
        for (int x = 0; x < width; ++x) {
            // Copies the channels both sides have: from 4 to 3 the alpha is dropped, from 3 to 4
            // the missing byte is filled just below.
            std::memcpy(target + x * outChannels, source + x * channels,
                        size_t(std::min(channels, outChannels)));
            if (outChannels == 4 && channels == 3)
                target[x * 4 + 3] = 255;
        }
    }
    return out;
}

// Takes over the pixels and describes them. A null pointer gives the empty record, so callers can
// pass on the result of CopyFlipped without testing it.
zktImage MakeRecord(unsigned char *pixels, int width, int height, int outChannels) {
    if (!pixels)
        return {};
    zktImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = outChannels * 8;
    image.pixels = pixels;
    image.byteSize = width * height * outChannels;
    image.format = outChannels == 4 ? kTextureRGBA : kTextureRGB;
    image.valid = true;
    return image;
}

// Finds the smallest power of two not below the side and halves it: 300 gives 512 and then 256,
// while 256 gives 256 and then 128. A side of 1 would halve to 0, hence the lower limit of 1.
int HalfPowerOfTwoAbove(int side) {
    int power = 1;
    while (power < side)
        power <<= 1;
    return std::max(power / 2, 1);
}

// Subtracting 1 flips the lowest set bit and those below it, so the AND is 0 only when a single
// bit was set: 64 & 63 is 0, but 96 & 95 is 64. Zero would pass that test and is excluded first.
bool IsPowerOfTwoSide(int side) {
    return side > 0 && (side & (side - 1)) == 0;
}

// TGA: the 12 header bytes of the three layouts read, then width, height
// (16-bit little-endian), bits per pixel and the descriptor.
constexpr uint8_t kTgaTrueColour[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kTgaRunLength[12] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kTgaColourMapped[12] = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0};
// The 12 compared bytes, two for each side, one for the bits and one for the descriptor.
constexpr size_t kTgaHeaderBytes = 18;

} // namespace

CImageLoader &CImageLoader::getInstance() {
    static CImageLoader loader;
    return loader;
}

zktImage CImageLoader::loadImage(const std::wstring &fileName) {
    const std::wstring extension = LowerCaseExtension(fileName);
    if (extension == L"dds")
        return loadDDS(fileName);
    if (extension == L"tga")
        return loadTGA(fileName);
    if (extension == L"gif")
        return {};
    // Keeping the size also skips the pixel limit, which loadOthersFromMemory applies only when it
    // may resize.
    return loadOthers(fileName, true);
}

zktImage CImageLoader::loadOthers(const std::wstring &fileName, bool keepSize) {
    std::string bytes;
    if (!platform::ReadWholeFile(fileName, bytes))
        return {};
    return loadOthersFromMemory(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                fileName, keepSize);
}

// The name is never opened here; its text only steers how many channels come out and whether alpha
// is overwritten.
zktImage CImageLoader::loadOthersFromMemory(const uint8_t *data, size_t length,
                                            const std::wstring &fileName, bool keepSize) {
    platform::DecodedImage decoded;
    if (!platform::DecodeImageFile(data, length, decoded))
        return {};
    const bool bitmap = fileName.find(L".bmp") != std::wstring::npos ||
                        fileName.find(L".BMP") != std::wstring::npos;
    if (!keepSize) {
        // Tested on the decoded size, before any shrinking, and in 64 bits so that the product
        // cannot overflow. A 2048 x 2048 image has exactly 4194304 pixels and still passes.
        if (int64_t(decoded.width) * decoded.height > 4194304)
            return {};
        if (!IsPowerOfTwoSide(decoded.width) || !IsPowerOfTwoSide(decoded.height)) {
            // Resized in memory: no temporary file.
            const int w = HalfPowerOfTwoAbove(decoded.width);
            // Both sides go through the helper as soon as one of them is no power of two: 300 x
            // 256 becomes 256 x 128.
            const int h = HalfPowerOfTwoAbove(decoded.height);
            std::vector<uint8_t> resized(size_t(w) * h * decoded.channels);
            ResampleImage(resized.data(), w, h, decoded.pixels.data(), decoded.width,
                          decoded.height, decoded.channels);
            // The buffer and the two sides must change together, because CopyFlipped computes its
            // offsets from the sides.
            decoded.pixels.swap(resized);
            decoded.width = w;
            decoded.height = h;
        }
    }
    // The channel count follows the bit depth of the file, not the number of channels the decoder
    // delivered; CopyFlipped bridges the difference.
    int outChannels = 3;
    if (decoded.fileBits == 32)
        outChannels = 4;
    else if (decoded.fileBits == 24 && LowerCaseExtension(fileName) == L"jpg")
        outChannels = 4;
    unsigned char *pixels = CopyFlipped(decoded.pixels.data(), decoded.width, decoded.height,
                                        decoded.channels, outChannels, true);
    // Makes bitmaps opaque whatever their fourth byte held. Other files decoded with four channels
    // keep the alpha they came with.
    if (pixels && outChannels == 4 && (bitmap || decoded.channels == 3))
        for (int i = 0; i < decoded.width * decoded.height; ++i)
            pixels[4 * i + 3] = 255;
    return MakeRecord(pixels, decoded.width, decoded.height, outChannels);
}

zktImage CImageLoader::loadTGA(const std::wstring &fileName) {
    std::string bytes;
    if (!platform::ReadWholeFile(fileName, bytes))
        return {};
    return loadTGAFromMemory(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Reads the header fields at fixed offsets, then handles palette files in a branch of their own
// and both true-colour forms in one shared path. Pixels keep the order they have in the file.
zktImage CImageLoader::loadTGAFromMemory(const uint8_t *data, size_t length) {
    if (!data || length < kTgaHeaderBytes)
        return {};
    // The low byte comes first: the bytes 0 and 1 give 0 | 1 << 8 = 256. The shift binds tighter
    // than the OR, so no brackets are needed.
    const int width = data[12] | data[13] << 8;
    const int height = data[14] | data[15] << 8;
    const int bits = data[16];
    const size_t count = size_t(width) * height;
    const uint8_t *at = data + kTgaHeaderBytes;
    const uint8_t *end = data + length;
    if (width == 0 || height == 0)
        return {};
    if (std::memcmp(data, kTgaColourMapped, 12) == 0) {
        // The palette takes 256 * 3 = 768 bytes and each pixel one index byte after it. An index
        // cannot exceed 255, so its entry ends within the palette and needs no check of its own.
        if (bits != 8 || size_t(end - at) < 768 + count)
            return {};
        const uint8_t *palette = at;
        const uint8_t *indices = at + 768;
        auto *out = static_cast<unsigned char *>(std::malloc(count * 3));
        if (!out)
            return {};
        for (size_t i = 0; i < count; ++i) {
            // Entries are three bytes apart, so index 2 starts at byte 6. They are stored blue
            // first, which is why the copy runs backwards.
            const uint8_t *entry = palette + 3 * indices[i];
            out[3 * i] = entry[2];
            out[3 * i + 1] = entry[1];
            out[3 * i + 2] = entry[0];
        }
        return MakeRecord(out, width, height, 3);
    }
    // All twelve bytes must equal one of the tables; a header that differs in a single one is
    // refused.
    const bool runLength = std::memcmp(data, kTgaRunLength, 12) == 0;
    if (!runLength && std::memcmp(data, kTgaTrueColour, 12) != 0)
        return {};
    if (bits != 24 && bits != 32)
        return {};
    const size_t pixelBytes = size_t(bits / 8);
    auto *out = static_cast<unsigned char *>(std::malloc(count * pixelBytes));
    if (!out)
        return {};
    // Blue, green, red (alpha) in the file; red, green, blue (alpha) out.
    auto put = [&](size_t index, const uint8_t *pixel) {
        unsigned char *target = out + index * pixelBytes;
        target[0] = pixel[2];
        target[1] = pixel[1];
        target[2] = pixel[0];
        if (pixelBytes == 4)
            target[3] = pixel[3];
    };
    // Counts pixels written and never passes count, so count - filled below cannot wrap.
    size_t filled = 0;
    bool ok = true;
    if (!runLength) {
        // Checks the whole image once, so the loop needs no test per pixel. Bytes after the last
        // pixel are ignored.
        ok = size_t(end - at) >= count * pixelBytes;
        for (size_t i = 0; ok && i < count; ++i)
            put(i, at + i * pixelBytes);
    } else {
        while (ok && filled < count) {
            if (at >= end) {
                ok = false;
                break;
            }
            const uint8_t header = *at++;
            // Values below 128 announce header + 1 separate pixels, the others one pixel repeated
            // header - 127 times: 5 means 6 pixels, 130 means 3 repeats. Both forms cover 1 to
            // 128, so every packet makes progress and the loop ends.
            const size_t run = header < 128 ? size_t(header) + 1 : size_t(header) - 127;
            // A packet that would run past the image refuses the file.
            if (run > count - filled) {
                ok = false;
                break;
            }
            if (header < 128) {
                if (size_t(end - at) < run * pixelBytes) {
                    ok = false;
                    break;
                }
                for (size_t i = 0; i < run; ++i, at += pixelBytes)
                    put(filled++, at);
            } else {
                if (size_t(end - at) < pixelBytes) {
                    ok = false;
                    break;
                }
                // The read position stays on the one stored pixel during the run and moves past it
                // once, afterwards.
                for (size_t i = 0; i < run; ++i)
                    put(filled++, at);
                at += pixelBytes;
            }
        }
    }
    // Failures in either branch meet here, so the partly filled buffer is freed in one place.
    if (!ok) {
        std::free(out);
        return {};
    }
    return MakeRecord(out, width, height, int(pixelBytes));
}

// Decodes a GIF into all its frames and any other known type into a single one, then turns each
// frame into a page. The map mostly serves as the list of accepted extensions: of its numbers,
// only 2 is told apart.
zktMultiPageImage CImageLoader::zktloadMultiPageImage(const std::wstring &fileName) {
    static const std::map<std::wstring, int> kTypes = {{L"bmp", 1},  {L"gif", 2}, {L"jpg", 3},
                                                       {L"jpeg", 3}, {L"png", 4}, {L"tif", 6},
                                                       {L"tiff", 6}, {L"tga", 7}};
    zktMultiPageImage pages;
    const auto type = kTypes.find(LowerCaseExtension(fileName));
    std::string bytes;
    // The type is tested first, so a file with an unknown extension is not even read.
    if (type == kTypes.end() || !platform::ReadWholeFile(fileName, bytes))
        return pages;
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    std::vector<platform::DecodedImage> frames;
    if (type->second == 2) {
        platform::DecodeGifFrames(data, bytes.size(), frames, false);
    } else {
        platform::DecodedImage single;
        if (platform::DecodeImageFile(data, bytes.size(), single))
            frames.push_back(std::move(single));
    }
    for (const platform::DecodedImage &frame : frames) {
        bool alpha = false;
        // Looks at each fourth byte and stops at the first that is not 255. A frame with four
        // channels that are opaque throughout therefore becomes an RGB page.
        if (frame.channels == 4)
            for (size_t i = 3; i < frame.pixels.size() && !alpha; i += 4)
                alpha = frame.pixels[i] != 255;
        // Pages with transparency keep the reader's top-first rows; the
        // others are RGB from the bottom row up.
        const int outChannels = alpha ? 4 : 3;
        unsigned char *pixels = CopyFlipped(frame.pixels.data(), frame.width, frame.height,
                                            frame.channels, outChannels, !alpha);
        const ImageSurface surface = MakeRecord(pixels, frame.width, frame.height, outChannels);
        // A page without memory for its pixels is left out, so a page's index need not equal its
        // frame number.
        if (!surface.valid)
            continue;
        pages.push_back(surface);
    }
    return pages;
}

// The pages stay in the vector with their sizes and flags; only the pixels go. Clearing the
// pointers lets a second call free nothing.
void CImageLoader::releaseMultiPageImage(zktMultiPageImage &image) {
    for (ImageSurface &surface : image) {
        std::free(surface.pixels);
        surface.pixels = nullptr;
    }
}
