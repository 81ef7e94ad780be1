/*
 * Examines image bytes in several container formats, reporting format and size or writing texture
 * data to a caller's buffer. DDS data is checked by ReadDDS and copied as stored; other images are
 * decoded by stb_image and compressed to DXT1 or DXT5 with a full mip chain; terrain packages are
 * read through a TerrainPackage made for the call. The input is parsed anew on each call and
 * nothing is kept in the object. Failure shows as false or 0, and the size queries let a caller
 * provide the buffer first.
 */
#include "platform/quintor/CQuintor.h"

#include "platform/dataengine/TerrainPackage.h"

#include <stb_dxt.h>
#include <stb_image.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/image/ImageDecoder.h"
#include "platform/quintor/DDSHeader.h"

namespace {

// Once FindDDSLayout succeeds, exactly one of blockBytes and pixelBytes is non-zero, and
// DDSDataBytes picks its formula by that.
struct DDSLayout {
    uint32_t glFormat = 0;
    uint32_t blockBytes = 0; // 0: an 8-bit byte layout
    uint32_t pixelBytes = 0;
};

bool FindDDSLayout(const DDSHeader &header, DDSLayout &layout) {
    if (header.pixelFormatFlags & DDSHeader::kRefusedFlags)
        return false;
    if (header.pixelFormatFlags & DDSHeader::kFourCC) {
        if (header.IsFourCC("DXT1"))
            layout = {header.pixelFormatFlags & DDSHeader::kAlphaPixels ? CQuintor::kDXT1Alpha
                                                                        : CQuintor::kDXT1,
                      8, 0};
        else if (header.IsFourCC("DXT3"))
            layout = {CQuintor::kDXT3, 16, 0};
        else if (header.IsFourCC("DXT5"))
            layout = {CQuintor::kDXT5, 16, 0};
        else
            return false;
        return true;
    }
    if (header.pixelFormatFlags & DDSHeader::kRGB) {
        if (header.bitsPerPixel == 24)
            layout = {CQuintor::kRGB, 0, 3};
        else if (header.bitsPerPixel == 32)
            layout = {header.masks[3] ? CQuintor::kRGBA : CQuintor::kRGB, 0, 4};
        else
            return false;
        return true;
    }
    return false;
}

// Bytes of the stored levels (only the top one unless `wholeChain`).
uint64_t DDSDataBytes(const DDSHeader &header, const DDSLayout &layout, bool wholeChain) {
    const uint32_t levels = wholeChain ? std::max(header.mipMapCount, 1u) : 1u;
    if (layout.blockBytes)
        return DDSChainBytes(header.width, header.height, levels, layout.blockBytes);
    uint64_t total = 0;
    // The cap at 32 keeps the shift below the width of the 32-bit sides. A 4 × 2 image of 3-byte
    // pixels with three levels takes 24 + 6 + 3 = 33 bytes.
    for (uint32_t i = 0; i < levels && i < 32; ++i)
        total += uint64_t(std::max(header.width >> i, 1u)) * std::max(header.height >> i, 1u) *
                 layout.pixelBytes;
    return total;
}

bool ReadDDS(const uint8_t *data, size_t length, DDSHeader &header, DDSLayout &layout,
             uint64_t &bytes, bool wholeChain) {
    // The order matters: the fields mean nothing until Parse succeeds, and the layout must be
    // filled in before DDSDataBytes uses it.
    if (!header.Parse(data, length) || header.width == 0 || header.height == 0 ||
        header.width > uint32_t(CQuintor::kMaxSide) ||
        header.height > uint32_t(CQuintor::kMaxSide) || !FindDDSLayout(header, layout))
        return false;
    bytes = DDSDataBytes(header, layout, wholeChain);
    // Levels that claim more bytes than follow the header are refused, which DecodeDDSImage relies
    // on for its copy.
    return bytes > 0 && bytes <= length - DDSHeader::kDataOffset;
}

struct StbiFree {
    void operator()(unsigned char *pixels) const { stbi_image_free(pixels); }
};

// One 4 × 4 block from RGBA pixels, edges repeated outwards.
void GatherBlock(const uint8_t *rgba, int width, int height, int bx, int by, uint8_t block[64]) {
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // In a level 2 pixels wide, block columns 0 to 3 read pixels 0, 1, 1, 1, so the level
            // itself needs no padding to a multiple of 4.
            const int sx = std::min(bx + x, width - 1);
            const int sy = std::min(by + y, height - 1);
            std::memcpy(block + 4 * (4 * y + x), rgba + 4 * (size_t(sy) * width + sx), 4);
        }
}

// Halves a level with a box filter (a side of 1 stays 1).
std::vector<uint8_t> HalveLevel(const std::vector<uint8_t> &rgba, int width, int height) {
    // An odd side is rounded down: width 5 gives 2, made from columns 0 to 3.
    const int w = std::max(width / 2, 1);
    const int h = std::max(height / 2, 1);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0, count = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const int sx = std::min(2 * x + dx, width - 1);
                        const int sy = std::min(2 * y + dy, height - 1);
                        sum += rgba[4 * (size_t(sy) * width + sx) + c];
                        ++count;
                    }
                // Adding half the count rounds to the nearest value: a sum of 10 over 4 samples
                // gives 3.
                out[4 * (size_t(y) * w + x) + c] = uint8_t((sum + count / 2) / count);
            }
    return out;
}

} // namespace

CQuintor &CQuintor::Instance() {
    static CQuintor decoder;
    return decoder;
}

bool CQuintor::GetDDSDataInfo(const uint8_t *data, size_t length, uint32_t &glFormat, int &width,
                              int &height, bool wholeChain) const {
    DDSHeader header;
    DDSLayout layout;
    uint64_t bytes = 0;
    if (!ReadDDS(data, length, header, layout, bytes, wholeChain))
        return false;
    glFormat = layout.glFormat;
    width = int(header.width);
    height = int(header.height);
    return true;
}

bool CQuintor::GetEmbeddedTextureInfo(const uint8_t *data, size_t length, uint32_t &glFormat,
                                      int &width, int &height) const {
    if (!data || length < kEmbeddedHeaderBytes)
        return false;
    int32_t fields[3];
    std::memcpy(fields, data, sizeof fields);
    switch (fields[0]) {
    case kEmbeddedDXT1:
        glFormat = kDXT1;
        break;
    case kEmbeddedDXT3:
        glFormat = kDXT3;
        break;
    case kEmbeddedDXT5:
        glFormat = kDXT5;
        break;
    default:
        return false;
    }
    width = fields[1];
    height = fields[2];
    return true;
}

size_t CQuintor::DecodeDDSImage(const uint8_t *data, size_t length, uint8_t *out, size_t capacity,
                                bool wholeChain) const {
    DDSHeader header;
    DDSLayout layout;
    uint64_t bytes = 0;
    // A buffer that is too small gives 0 with nothing copied, not a shortened chain.
    if (!out || !ReadDDS(data, length, header, layout, bytes, wholeChain) || bytes > capacity)
        return 0;
    std::memcpy(out, data + DDSHeader::kDataOffset, size_t(bytes));
    return size_t(bytes);
}

// The unnamed last parameter has no effect. The outputs may already have been written when the
// result is false, so callers must go by the result.
bool CQuintor::GetCompressDataInfo(const uint8_t *image, size_t length, int &channels, int &width,
                                   int &height, bool) const {
    int components = 0;
    if (!image || length == 0 || length > size_t(INT32_MAX) ||
        !platform::HoldsDeclaredData(image, length) ||
        !stbi_info_from_memory(image, int(length), &width, &height, &components))
        return false;
    // Grey with alpha counts as 4 channels, plain grey as 3.
    channels = components == 2 || components == 4 ? 4 : 3;
    // A size the bytes cannot stand for would be decoded out of zeros.
    const uint64_t perByte = platform::MostPixelsPerByte(image, length);
    // A 0 from MostPixelsPerByte switches this test off. Raising a negative side to 0 keeps it
    // from turning into a huge unsigned number.
    if (perByte != 0 && uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) >
                            perByte * length)
        return false;
    return width > 0 && height > 0;
}

size_t CQuintor::ConvertedSize(int width, int height, int outputType) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        (outputType != kOutputDXT1 && outputType != kOutputDXT5))
        return 0;
    // A side that fits an int has at most 31 levels, so 32 asks for the full chain down to 1 × 1.
    return size_t(
        DDSChainBytes(uint32_t(width), uint32_t(height), 32, outputType == kOutputDXT1 ? 8 : 16));
}

size_t CQuintor::DecodeImage(const uint8_t *image, size_t length, uint8_t *out, size_t capacity,
                             int outputType, bool bottomUp) const {
    int width = 0, height = 0, channels = 0;
    if (!out || !GetCompressDataInfo(image, length, channels, width, height, bottomUp))
        return 0;
    const size_t needed = ConvertedSize(width, height, outputType);
    // Checked before decoding, so a huge declared image costs nothing.
    if (needed == 0 || needed > capacity)
        return 0;
    int components = 0;
    std::unique_ptr<unsigned char, StbiFree> decoded(
        stbi_load_from_memory(image, int(length), &width, &height, &components, 4));
    // Decoding writes width and height again; this confirms they still give the size the buffer
    // was checked for.
    if (!decoded || ConvertedSize(width, height, outputType) != needed)
        return 0;
    std::vector<uint8_t> level(decoded.get(), decoded.get() + size_t(width) * height * 4);
    decoded.reset();
    // Rows trade places with their mirror rows before a mip level is made, so the whole chain is
    // flipped. The middle row of an odd height stays.
    if (bottomUp)
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(level.begin() + ptrdiff_t(4 * size_t(y) * width),
                             level.begin() + ptrdiff_t(4 * size_t(y + 1) * width),
                             level.begin() + ptrdiff_t(4 * size_t(height - 1 - y) * width));
    const bool alpha = outputType == kOutputDXT5;
    const size_t blockBytes = alpha ? 16 : 8;
    size_t written = 0;
    int w = width, h = height;
    // The writes have no bounds test of their own and rely on the blocks adding up to needed. An 8
    // × 4 image as DXT1 takes 2, 1, 1 and 1 blocks of 8 bytes, 40 in all.
    for (;;) {
        uint8_t block[64];
        for (int by = 0; by < h; by += 4)
            for (int bx = 0; bx < w; bx += 4) {
                GatherBlock(level.data(), w, h, bx, by, block);
                stb_compress_dxt_block(out + written, block, alpha ? 1 : 0, STB_DXT_HIGHQUAL);
                written += blockBytes;
            }
        // Tested after compressing, so the 1 × 1 level is written too; HalveLevel would return
        // that size again without end.
        if (w == 1 && h == 1)
            break;
        level = HalveLevel(level, w, h);
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    return written;
}

int CQuintor::GetDOMCount(const uint8_t *data, size_t length, int *counts) const {
    TerrainPackage package;
    const bool valid = package.Read(data, length);
    // The array needs room for 8 values. With a domCount of 3 the first two become 1 and the rest
    // 0; an unreadable package clears all eight.
    if (counts) {
        for (int i = 0; i < 8; ++i)
            counts[i] = valid && i + 1 < package.domCount ? 1 : 0;
    }
    return valid ? package.domCount : 0;
}

bool CQuintor::GetDOMBuffer(const uint8_t *data, size_t length, int layer, uint8_t *out,
                            int outputType) const {
    TerrainPackage package;
    // The output type is tested first, so another type is refused without reading the package.
    return outputType == kOutputRGBA && package.Read(data, length) &&
           package.UnpackImage(layer, out);
}

// Gives the capacity to provide for GetDEMBuffer; 0 when the package cannot be read.
size_t CQuintor::GetDEMBufferSize(const uint8_t *data, size_t length) const {
    TerrainPackage package;
    return package.Read(data, length) ? package.dem.unpackedSize : 0;
}

bool CQuintor::GetDEMBuffer(const uint8_t *data, size_t length, uint8_t *out,
                            size_t capacity) const {
    TerrainPackage package;
    return package.Read(data, length) && package.UnpackDEM(out, capacity);
}

bool CQuintor::GetChunkTextureInfo(const uint8_t *data, size_t length, uint32_t &glFormat,
                                   int &width, int &height) {
    if (!data || length < kChunkHeaderBytes)
        return false;
    // Builds a little-endian value byte by byte, whatever the alignment of the data or the byte
    // order of the machine. Widening before the shift keeps the top byte out of a signed int's
    // sign bit.
    auto word = [&](size_t offset) {
        return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
               static_cast<uint32_t>(data[offset + 2]) << 16 |
               static_cast<uint32_t>(data[offset + 3]) << 24;
    };
    glFormat = word(0);
    width = static_cast<int32_t>(word(4));
    height = static_cast<int32_t>(word(8));
    return true;
}
