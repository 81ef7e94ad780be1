#include "platform/image/ImageDecoder.h"

#include <gif_lib.h>
#include <stb_image.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace platform {

namespace {

struct StbiFree {
    void operator()(unsigned char *pixels) const { stbi_image_free(pixels); }
};

uint32_t Read16(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Read32(const uint8_t *p) {
    return Read16(p) | Read16(p + 2) << 16;
}

bool StartsWith(const uint8_t *data, size_t length, const char *magic) {
    const size_t n = std::strlen(magic);
    return length >= n && std::memcmp(data, magic, n) == 0;
}

// Bytes a BMP file needs for its rows (at least its headers).
uint64_t BmpNeededBytes(const uint8_t *data, size_t length) {
    constexpr size_t kHeadersBytes = 30;
    if (length < kHeadersBytes)
        return kHeadersBytes;
    const uint32_t offset = Read32(data + 10);
    const uint32_t headerSize = Read32(data + 14);
    uint64_t width = 0, height = 0, bits = 0;
    if (headerSize == 12) {
        width = Read16(data + 18);
        height = Read16(data + 20);
        bits = Read16(data + 24);
    } else {
        width = uint64_t(std::abs(int64_t(int32_t(Read32(data + 18)))));
        height = uint64_t(std::abs(int64_t(int32_t(Read32(data + 22)))));
        bits = Read16(data + 28);
    }
    // Rows are padded to whole 32-bit words.
    return uint64_t(offset) + (width * bits + 31) / 32 * 4 * height;
}

// Bytes a TGA file needs at least; 0 when it is not one. Uncompressed: every
// pixel. Run-length: one packet of a header byte and a pixel for each 128
// pixels, the densest a file can be.
uint64_t TgaNeededBytes(const uint8_t *data, size_t length) {
    constexpr size_t kHeaderBytes = 18;
    if (length < 3)
        return 0;
    const uint8_t mapType = data[1];
    const uint8_t imageType = data[2];
    const bool runLength = imageType >= 9 && imageType <= 11;
    if (mapType > 1 || !(runLength || (imageType >= 1 && imageType <= 3)))
        return 0;
    // A header cut short is refused whatever it would declare.
    if (length < kHeaderBytes)
        return kHeaderBytes;
    const uint64_t mapBytes = mapType ? uint64_t(Read16(data + 5)) * ((data[7] + 7u) / 8u) : 0;
    const uint64_t pixelBytes = (data[16] + 7u) / 8u;
    const uint64_t pixels = uint64_t(Read16(data + 12)) * Read16(data + 14);
    const uint64_t pixelData = runLength ? (pixels + 127) / 128 * (1 + pixelBytes)
                                         : pixels * pixelBytes;
    return kHeaderBytes + data[0] + mapBytes + pixelData;
}

// True when every chunk of a PNG file up to IEND lies within it. The reader
// grows its buffer to a chunk's declared length before reading it: an
// 80-byte file declaring a 1.3 GB chunk would reserve 2 GB.
bool PngChunksFit(const uint8_t *data, size_t length) {
    constexpr size_t kSignatureBytes = 8;
    constexpr size_t kChunkFrameBytes = 12; // length, type, CRC
    size_t at = kSignatureBytes;
    while (length - at >= kChunkFrameBytes) {
        const uint32_t chunk = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                               uint32_t(data[at + 2]) << 8 | data[at + 3];
        if (chunk > length - at - kChunkFrameBytes)
            return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0)
            return true;
        at += kChunkFrameBytes + chunk;
    }
    return false;
}

bool IsTiff(const uint8_t *data, size_t length) {
    return StartsWith(data, length, "II*") || StartsWith(data, length, "MM\0*");
}

// libtiff reading the caller's bytes.
struct TiffSource {
    const uint8_t *data;
    size_t length;
    size_t position;
};

tmsize_t ReadTiff(thandle_t handle, void *buffer, tmsize_t count) {
    auto *source = static_cast<TiffSource *>(handle);
    const size_t left = source->length - std::min(source->position, source->length);
    const size_t take = std::min(size_t(std::max<tmsize_t>(count, 0)), left);
    std::memcpy(buffer, source->data + source->position, take);
    source->position += take;
    return tmsize_t(take);
}
tmsize_t WriteTiff(thandle_t, void *, tmsize_t) {
    return -1;
}
toff_t SeekTiff(thandle_t handle, toff_t offset, int whence) {
    auto *source = static_cast<TiffSource *>(handle);
    const uint64_t base = whence == SEEK_CUR ? source->position
                          : whence == SEEK_END ? source->length
                                               : 0;
    if (base + offset < base || base + offset > source->length)
        return toff_t(-1);
    source->position = size_t(base + offset);
    return source->position;
}
int CloseTiff(thandle_t) {
    return 0;
}
toff_t SizeTiff(thandle_t handle) {
    return static_cast<TiffSource *>(handle)->length;
}
int MapTiff(thandle_t, void **, toff_t *) {
    return 0;
}
void UnmapTiff(thandle_t, void *, toff_t) {}
// Damage is reported by the failing call; the library prints nothing.
int QuietTiff(TIFF *, void *, const char *, const char *, va_list) {
    return 1;
}

// Compressed TIFF data stands for at most this many pixels a byte: a blank
// fax line of 1728 pixels takes about one bit.
constexpr uint64_t kMostTiffPixelsPerByte = 16384;

// True when the strips (or tiles) of the current image lie within the file
// and hold enough bytes for `pixels`: every bit of every sample when stored
// as it is, kMostTiffPixelsPerByte a byte when compressed. Checked before the
// raster is allocated: a 138-byte file declaring 16000 x 16000 pixels made
// the reader fill a gigabyte first.
bool TiffDataBacksPixels(TIFF *tiff, size_t length, uint64_t pixels) {
    const uint32_t striles = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t stored = 0;
    for (uint32_t i = 0; i < striles; ++i) {
        int failed = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, i, &failed);
        if (failed || offset > length || bytes > length - offset)
            return false;
        stored += bytes;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE)
        return pixels <= stored * kMostTiffPixelsPerByte;
    uint16_t bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    return pixels * bits * samples <= stored * 8;
}

// The first image of a TIFF file through libtiff's RGBA reader (every
// photometric kind it knows), rows top-down.
bool DecodeTiff(const uint8_t *data, size_t length, DecodedImage &image) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiff, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxDecodedSide) * kMaxDecodedSide);
    TiffSource source{data, length, 0};
    TIFF *tiff = TIFFClientOpenExt("memory", "rm", &source, ReadTiff, WriteTiff, SeekTiff,
                                   CloseTiff, SizeTiff, MapTiff, UnmapTiff, options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return false;
    uint32_t width = 0, height = 0;
    uint16_t extraSamples = 0, *extraKinds = nullptr;
    bool ok = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
              TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 1 && width > 0 &&
              height > 0 && width <= uint32_t(kMaxDecodedSide) &&
              height <= uint32_t(kMaxDecodedSide) &&
              TiffDataBacksPixels(tiff, length, uint64_t(width) * height);
    std::vector<uint32_t> raster;
    if (ok) {
        raster.resize(size_t(width) * height);
        ok = TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT,
                                       0) == 1;
    }
    const bool alpha =
        TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraSamples, &extraKinds) == 1 &&
        extraSamples > 0;
    TIFFClose(tiff);
    if (!ok)
        return false;
    image.width = int(width);
    image.height = int(height);
    image.channels = alpha ? 4 : 3;
    image.fileBits = alpha ? 32 : 24;
    image.pixels.resize(raster.size() * size_t(image.channels));
    uint8_t *out = image.pixels.data();
    for (uint32_t pixel : raster) {
        *out++ = uint8_t(TIFFGetR(pixel));
        *out++ = uint8_t(TIFFGetG(pixel));
        *out++ = uint8_t(TIFFGetB(pixel));
        if (alpha)
            *out++ = uint8_t(TIFFGetA(pixel));
    }
    return true;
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

uint64_t MostPixelsPerByte(const uint8_t *data, size_t length) {
    if (StartsWith(data, length, "\x89PNG\r\n\x1a\n") || StartsWith(data, length, "BM"))
        return 0; // the pixel data itself bounds them (and HoldsDeclaredData)
    if (StartsWith(data, length, "\xFF\xD8"))
        return 512; // at least one bit for each 8 x 8 block
    if (StartsWith(data, length, "GIF8"))
        return 4096; // an LZW code of 3 to 12 bits stands for at most 4096 pixels
    if (TgaNeededBytes(data, length) != 0)
        return 0; // HoldsDeclaredData checks its densest packets
    // PNM, PSD, HDR, PIC: raw pixels or runs of at most 128 for two bytes.
    return 128;
}

bool HoldsDeclaredData(const uint8_t *data, size_t length) {
    if (!data)
        return false;
    if (StartsWith(data, length, "BM"))
        return BmpNeededBytes(data, length) <= length;
    if (StartsWith(data, length, "\x89PNG\r\n\x1a\n"))
        return PngChunksFit(data, length);
    // Every other signed format has a second byte above 1, which no TGA has.
    return TgaNeededBytes(data, length) <= length;
}

bool DecodeImageFile(const uint8_t *data, size_t length, DecodedImage &image) {
    image = DecodedImage();
    if (data && IsTiff(data, length))
        return DecodeTiff(data, length, image);
    int width = 0, height = 0, components = 0;
    if (!data || length == 0 || length > size_t(INT32_MAX) || !HoldsDeclaredData(data, length) ||
        !stbi_info_from_memory(data, int(length), &width, &height, &components) || width <= 0 ||
        height <= 0 || width > kMaxDecodedSide || height > kMaxDecodedSide)
        return false;
    // The reader makes the whole declared image however few bytes follow the
    // header, reading missing ones as zeros: a 20-byte PNM header declaring
    // 16000 x 16000 pixels once cost a gigabyte and seconds.
    const uint64_t perByte = MostPixelsPerByte(data, length);
    if (perByte != 0 && uint64_t(width) * uint64_t(height) > perByte * length)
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

// Skips a run of GIF data sub-blocks (each a length byte and that many
// bytes, ended by a zero length) starting at `at`.
size_t SkipSubBlocks(const uint8_t *data, size_t length, size_t at) {
    while (at < length) {
        const uint8_t count = data[at++];
        if (count == 0)
            break;
        at += count;
    }
    return at;
}

// Walks the image descriptors of a GIF file without decoding: calls
// `visit(offset, imageWidth, imageHeight)` for each until it answers false,
// and answers the offset the walk stopped at (the file's length when it ran
// through to the trailer or to damage giflib reports itself).
template <class Visit>
size_t WalkGifImages(const uint8_t *data, size_t length, Visit visit) {
    constexpr size_t kScreenEnd = 13;
    if (length < kScreenEnd)
        return length; // giflib refuses it
    auto tableBytes = [](uint8_t packed) { return packed & 0x80 ? 3u << ((packed & 7) + 1) : 0u; };
    size_t at = kScreenEnd + tableBytes(data[10]);
    while (at < length) {
        if (data[at] == 0x21) {
            // giflib's whole-file read asks for the next sub-block once more
            // after an extension whose first one is empty, so the byte after
            // that empty block belongs to the extension too: walked otherwise,
            // an image giflib goes on to read would escape the checks.
            const size_t first = at + 2;
            at = SkipSubBlocks(data, length, first < length && data[first] == 0 ? first + 1 : first);
        } else if (data[at] == 0x2C) {
            constexpr size_t kDescriptorBytes = 10;
            if (length - at < kDescriptorBytes)
                return length;
            if (!visit(at, Read16(data + at + 5), Read16(data + at + 7)))
                return at;
            // The local colour table, then the LZW code size byte.
            at = SkipSubBlocks(data, length, at + kDescriptorBytes + tableBytes(data[at + 9]) + 1);
        } else {
            return length; // the trailer, or damage giflib reports
        }
    }
    return length;
}

// How much of a GIF file giflib may read: all of it, or the part before the
// first image that is wider or taller than the logical screen or would take
// the decoded frames past kMaxGifDecodedBytes. giflib allocates each image's
// raster at the size its descriptor declares, so a 200-byte file could ask
// for gigabytes. 0 for a logical screen above kMaxDecodedSide or more than
// the file's bytes could stand for.
size_t GifReadableLength(const uint8_t *data, size_t length) {
    if (length < 13)
        return length; // giflib refuses it
    const uint32_t width = Read16(data + 6), height = Read16(data + 8);
    if (width > uint32_t(kMaxDecodedSide) || height > uint32_t(kMaxDecodedSide))
        return 0;
    // Every frame is a whole screen: a screen its bytes could not fill would
    // have a 321-byte file copy hundreds of megabytes.
    if (uint64_t(width) * height > MostPixelsPerByte(data, length) * length)
        return 0;
    const uint64_t frameBytes = uint64_t(width) * height * 4;
    uint64_t decoded = 0;
    return WalkGifImages(data, length, [&](size_t, uint32_t imageWidth, uint32_t imageHeight) {
        decoded += frameBytes + uint64_t(imageWidth) * imageHeight;
        return imageWidth <= width && imageHeight <= height && decoded <= kMaxGifDecodedBytes;
    });
}

} // namespace

uint64_t GifScreenBytes(const uint8_t *data, size_t length) {
    if (!data || length < 13)
        return 0;
    const uint64_t frameBytes = uint64_t(Read16(data + 6)) * Read16(data + 8) * 4;
    uint64_t total = 0;
    WalkGifImages(data, length, [&](size_t, uint32_t, uint32_t) {
        total += frameBytes;
        return true;
    });
    return total;
}

bool DecodeGifFrames(const uint8_t *data, size_t length, std::vector<DecodedImage> &frames,
                     bool firstOnly) {
    frames.clear();
    if (!data || length == 0)
        return false;
    length = GifReadableLength(data, length);
    if (length == 0)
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
        decoded.delayHundredths = control.DelayTime;
        frames.push_back(std::move(decoded));
        if (firstOnly)
            break;
    }
    return !frames.empty();
}

} // namespace platform

namespace platform {

void ConvertToRGBA(DecodedImage &image) {
    if (image.channels != 3)
        return;
    const size_t count = size_t(image.width) * size_t(image.height);
    std::vector<uint8_t> rgba(count * 4);
    for (size_t i = 0; i < count; ++i) {
        std::copy_n(&image.pixels[3 * i], 3, &rgba[4 * i]);
        rgba[4 * i + 3] = 255;
    }
    image.pixels.swap(rgba);
    image.channels = 4;
}

bool DecodeImageFileToRGBA(const uint8_t *data, size_t length, DecodedImage &image) {
    image = DecodedImage();
    if (!data || length == 0)
        return false;
    std::optional<BmpLayout> bmp;
    if (IsBmp(data, length)) {
        bmp = ReadBmpLayout(data, length);
        if (!bmp || !(bmp->bits == 1 || bmp->bits == 4 || bmp->bits == 8 || bmp->bits == 24 ||
                      bmp->bits == 32))
            return false;
    }
    DecodedImage decoded;
    if (!DecodeImageFile(data, length, decoded))
        return false;
    const bool hadAlpha = decoded.channels == 4;
    ConvertToRGBA(decoded);
    image = std::move(decoded);
    const size_t count = size_t(image.width) * size_t(image.height);
    uint8_t *pixels = image.pixels.data();
    if (const std::optional<uint32_t> key = PngTransparentPaletteColour(data, length)) {
        for (size_t i = 0; i < count; ++i) {
            uint8_t *p = pixels + i * 4;
            const uint32_t colour = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            p[3] = colour == *key ? 0 : 255;
        }
        return true;
    }
    // An alpha that is 0 everywhere means the file has none. The reader
    // already made such a BMP opaque, so its header is asked instead.
    bool emptyAlpha = bmp ? bmp->bits == 32 && bmp->emptyAlpha : hadAlpha;
    for (size_t i = 0; i < count && emptyAlpha && !bmp; ++i)
        emptyAlpha = pixels[i * 4 + 3] == 0;
    if (emptyAlpha) {
        // Black stays see-through, as icons drawn without alpha expect.
        for (size_t i = 0; i < count; ++i) {
            uint8_t *p = pixels + i * 4;
            p[3] = (p[0] | p[1] | p[2]) ? 255 : 0;
        }
    }
    return true;
}

} // namespace platform
