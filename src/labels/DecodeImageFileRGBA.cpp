/*
 * Turns an encoded icon image, from a path or from bytes in memory, into an RGBA array the caller
 * owns. The path version reads the whole file, bounded by kMaxIconFileBytes, and hands its bytes
 * to the in-memory version, so both share one failure rule: 0.
 */
#include "labels/DecodeImageFileRGBA.h"

#include "platform/file/File.h"
#include "platform/image/ImageDecoder.h"

#include <algorithm>
#include <climits>

namespace {

// Icons larger than this are not label images.
constexpr size_t kMaxIconFileBytes = size_t(256) << 20;

} // namespace

int32_t DecodeImageBytesRGBA(const uint8_t *data, size_t length,
                             std::unique_ptr<uint8_t[]> &pixels, int32_t &width,
                             int32_t &height) {
    platform::DecodedImage image;
    // Sizes above INT32_MAX are refused because the byte count is returned as an int32_t. Outputs
    // are assigned only after this test.
    if (!platform::DecodeImageFileToRGBA(data, length, image) ||
        image.pixels.size() > size_t(INT32_MAX))
        return 0;
    std::unique_ptr<uint8_t[]> rgba(new uint8_t[image.pixels.size()]);
    std::copy(image.pixels.begin(), image.pixels.end(), rgba.get());
    pixels = std::move(rgba);
    width = image.width;
    height = image.height;
    return int32_t(image.pixels.size());
}

int32_t DecodeImageFileRGBA(const std::wstring &path, std::unique_ptr<uint8_t[]> &pixels,
                            int32_t &width, int32_t &height) {
    std::string bytes;
    if (platform::ReadRegularFile(path, kMaxIconFileBytes, bytes) != platform::ReadRefusal::None)
        return 0;
    return DecodeImageBytesRGBA(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                pixels, width, height);
}
