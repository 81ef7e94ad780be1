#include "platform/image/ImageDecoder.h"

#include <gif_lib.h>
#include <stb_image.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace platform {

namespace {

struct StbiFree {
    void operator()(unsigned char *pixels) const { stbi_image_free(pixels); }
};

} // namespace

bool DecodeImageFile(const uint8_t *data, size_t length, DecodedImage &image) {
    image = DecodedImage();
    int width = 0, height = 0, components = 0;
    if (!data || length == 0 || length > size_t(INT32_MAX) ||
        !stbi_info_from_memory(data, int(length), &width, &height, &components) || width <= 0 ||
        height <= 0 || width > kMaxDecodedSide || height > kMaxDecodedSide)
        return false;
    const bool alpha = components == 2 || components == 4;
    const int channels = alpha ? 4 : 3;
    std::unique_ptr<unsigned char, StbiFree> pixels(
        stbi_load_from_memory(data, int(length), &width, &height, &components, channels));
    if (!pixels)
        return false;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.fileBits = components == 1 ? 8 : alpha ? 32 : 24;
    image.pixels.assign(pixels.get(), pixels.get() + size_t(width) * height * channels);
    return true;
}

namespace {

struct GifSource {
    const uint8_t *data;
    size_t length;
    size_t position;
};

int ReadGif(GifFileType *file, GifByteType *buffer, int count) {
    auto *source = static_cast<GifSource *>(file->UserData);
    const size_t take = std::min(size_t(std::max(count, 0)), source->length - source->position);
    std::memcpy(buffer, source->data + source->position, take);
    source->position += take;
    return int(take);
}

struct GifClose {
    void operator()(GifFileType *file) const {
        int error = 0;
        DGifCloseFile(file, &error);
    }
};

} // namespace

bool DecodeGifFrames(const uint8_t *data, size_t length, std::vector<DecodedImage> &frames,
                     bool firstOnly) {
    frames.clear();
    if (!data || length == 0)
        return false;
    GifSource source{data, length, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> file(DGifOpen(&source, ReadGif, &error));
    // A damaged file still gives the frames read before the damage.
    if (!file || (DGifSlurp(file.get()) != GIF_OK && file->ImageCount == 0))
        return false;
    const int width = file->SWidth, height = file->SHeight;
    if (width <= 0 || height <= 0 || width > kMaxDecodedSide || height > kMaxDecodedSide)
        return false;
    std::vector<uint8_t> canvas(size_t(width) * height * 4, 0);
    for (int index = 0; index < file->ImageCount; ++index) {
        const SavedImage &frame = file->SavedImages[index];
        const GifImageDesc &desc = frame.ImageDesc;
        const ColorMapObject *colours = desc.ColorMap ? desc.ColorMap : file->SColorMap;
        if (!colours || !frame.RasterBits || desc.Width <= 0 || desc.Height <= 0)
            continue;
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(file.get(), index, &control);
        for (int y = 0; y < desc.Height; ++y) {
            const int cy = desc.Top + y;
            if (cy < 0 || cy >= height)
                continue;
            for (int x = 0; x < desc.Width; ++x) {
                const int cx = desc.Left + x;
                if (cx < 0 || cx >= width)
                    continue;
                const int code = frame.RasterBits[size_t(y) * desc.Width + x];
                if (code == control.TransparentColor || code >= colours->ColorCount)
                    continue;
                const GifColorType &colour = colours->Colors[code];
                uint8_t *pixel = &canvas[(size_t(cy) * width + cx) * 4];
                pixel[0] = colour.Red;
                pixel[1] = colour.Green;
                pixel[2] = colour.Blue;
                pixel[3] = 255;
            }
        }
        DecodedImage decoded;
        decoded.width = width;
        decoded.height = height;
        decoded.channels = 4;
        decoded.fileBits = 8;
        decoded.pixels = canvas;
        frames.push_back(std::move(decoded));
        if (firstOnly)
            break;
    }
    return !frames.empty();
}

} // namespace platform
