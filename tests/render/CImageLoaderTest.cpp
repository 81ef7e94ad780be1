#include "render/CImageLoader.h"

#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "platform/image/ImageDecoder.h"
#include "platform/quintor/CQuintor.h"
#include "render/TextureFormat.h"
#include "support/ImageFixture.h"
#include "support/TempFolder.h"

namespace {

int WriteGif(GifFileType *file, const GifByteType *data, int length) {
    auto *out = static_cast<std::vector<uint8_t> *>(file->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A 4 x 2 GIF of `frames` frames over a 4-colour palette; frame f paints
// colour f + 1, and the second frame leaves its left half transparent.
std::vector<uint8_t> MakeGif(int frames) {
    std::vector<uint8_t> bytes;
    int error = 0;
    GifFileType *file = EGifOpen(&bytes, WriteGif, &error);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject *map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(file, true);
    EGifPutScreenDesc(file, 4, 2, 2, 0, map);
    for (int f = 0; f < frames; ++f) {
        GraphicsControlBlock control{};
        control.TransparentColor = f == 1 ? 0 : NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        EGifPutImageDesc(file, 0, 0, 4, 2, false, nullptr);
        for (int y = 0; y < 2; ++y) {
            GifPixelType line[4];
            for (int x = 0; x < 4; ++x)
                line[x] = GifPixelType(f == 1 && x < 2 ? 0 : f + 1);
            EGifPutLine(file, line, 4);
        }
    }
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return bytes;
}

std::vector<uint8_t> TgaHeader(uint8_t kind, int width, int height, int bits) {
    std::vector<uint8_t> header(18, 0);
    header[2] = kind;
    header[12] = uint8_t(width);
    header[13] = uint8_t(width >> 8);
    header[14] = uint8_t(height);
    header[15] = uint8_t(height >> 8);
    header[16] = uint8_t(bits);
    return header;
}

class CImageLoaderTest : public ::testing::Test {
protected:
    std::wstring Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        test::WriteFileBytes(m_folder / name, bytes);
        return (m_folder / name).wstring();
    }
    test::TempFolder m_folder;
};

TEST_F(CImageLoaderTest, FormatsAndChannelOrders) {
    const auto jpeg = test::EncodeJPEG(8, 4);
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        int bits, format;
    } cases[] = {
        {"photo.JPG", jpeg, 32, kTextureRGBA}, // "jpg" whatever its case: RGBA
        {"photo.jpeg", jpeg, 24, kTextureRGB},
        {"plain", jpeg, 24, kTextureRGB}, // no extension: the system reader
        {"rgb.png", test::EncodePNG(8, 4, 3), 24, kTextureRGB},
        {"rgba.png", test::EncodePNG(8, 4, 4), 32, kTextureRGBA},
    };
    for (auto &c : cases) {
        zktImage image = CImageLoader::loadImage(Write(c.name, c.bytes));
        ASSERT_TRUE(image.valid) << c.name;
        EXPECT_EQ(8, image.width) << c.name;
        EXPECT_EQ(4, image.height) << c.name;
        EXPECT_EQ(c.bits, image.bitsPerPixel) << c.name;
        EXPECT_EQ(c.format, image.format) << c.name;
        EXPECT_EQ(8 * 4 * c.bits / 8, image.byteSize) << c.name;
        CImageLoader::releaseImage(image);
        EXPECT_EQ(nullptr, image.pixels);
    }
    // Rows come from the bottom up: the PNG's last row first.
    const auto pixels = test::GradientPixels(8, 4, 4);
    zktImage image = CImageLoader::loadImage(Write("order.png", test::EncodePNG(8, 4, 4)));
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(0, std::memcmp(image.pixels, &pixels[3 * 8 * 4], 8 * 4));
    CImageLoader::releaseImage(image);
    EXPECT_FALSE(CImageLoader::loadImage(Write("anim.gif", MakeGif(2))).valid);
    EXPECT_FALSE(CImageLoader::loadImage(Write("broken.png", {1, 2, 3})).valid);
}

TEST_F(CImageLoaderTest, BitmapsOf32BitsAreOpaque) {
    std::vector<uint8_t> file;
    const auto pixels = test::GradientPixels(4, 4, 4);
    stbi_write_bmp_to_func(test::AppendBytes, &file, 4, 4, 4, pixels.data());
    zktImage image = CImageLoader::loadImage(Write("sign.bmp", file));
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(kTextureRGBA, image.format);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(255, image.pixels[4 * i + 3]);
    CImageLoader::releaseImage(image);
}

TEST_F(CImageLoaderTest, TGAReadersAndTheirRefusals) {
    // Uncompressed 24-bit: blue, green, red in the file.
    auto plain = TgaHeader(2, 2, 1, 24);
    plain.insert(plain.end(), {1, 2, 3, 4, 5, 6});
    zktImage image = CImageLoader::loadImage(Write("plain.tga", plain));
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(kTextureRGB, image.format);
    EXPECT_EQ(3, image.pixels[0]);
    EXPECT_EQ(1, image.pixels[2]);
    CImageLoader::releaseImage(image);

    // Run-length 32-bit: a repeat of 3 and one raw pixel fill 2 x 2.
    auto rle = TgaHeader(10, 2, 2, 32);
    rle.insert(rle.end(), {130, 10, 20, 30, 40, 0, 50, 60, 70, 80});
    image = CImageLoader::loadImage(Write("rle.tga", rle));
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(kTextureRGBA, image.format);
    EXPECT_EQ(30, image.pixels[8]);
    EXPECT_EQ(40, image.pixels[11]);
    EXPECT_EQ(70, image.pixels[12]);
    CImageLoader::releaseImage(image);

    // A run that would overrun the image, a short file, an image id, a
    // colour map on true colour, a depth of 16: all refused.
    auto overrun = TgaHeader(10, 2, 2, 24);
    overrun.insert(overrun.end(), {132, 1, 2, 3});
    auto shortFile = TgaHeader(2, 2, 2, 24);
    shortFile.insert(shortFile.end(), {1, 2, 3});
    auto withId = TgaHeader(2, 1, 1, 24);
    withId[0] = 4;
    withId.insert(withId.end(), {1, 2, 3, 0, 0, 0, 0});
    auto mapped = TgaHeader(2, 1, 1, 24);
    mapped[1] = 1;
    auto sixteen = TgaHeader(2, 1, 1, 16);
    sixteen.insert(sixteen.end(), {1, 2});
    for (const auto &bytes : {overrun, shortFile, withId, mapped, sixteen})
        EXPECT_FALSE(CImageLoader::loadImage(Write("bad.tga", bytes)).valid);

    // Colour-mapped with a 256-entry palette.
    std::vector<uint8_t> colourMapped(18, 0);
    const uint8_t header[12] = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0};
    std::copy(header, header + 12, colourMapped.begin());
    colourMapped[12] = 2;
    colourMapped[14] = 1;
    colourMapped[16] = 8;
    std::vector<uint8_t> palette(768, 0);
    palette[3 * 5] = 9;      // blue of entry 5
    palette[3 * 5 + 2] = 99; // red of entry 5
    colourMapped.insert(colourMapped.end(), palette.begin(), palette.end());
    colourMapped.insert(colourMapped.end(), {5, 0});
    image = CImageLoader::loadImage(Write("mapped.tga", colourMapped));
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(99, image.pixels[0]);
    EXPECT_EQ(9, image.pixels[2]);
    CImageLoader::releaseImage(image);
}

TEST_F(CImageLoaderTest, FilesCutShortAreRefused) {
    // The system reader would take the missing pixels for zeros.
    const auto bmp = test::EncodeBMP(8, 8);
    const auto tga = test::EncodeTGA(8, 8);
    const std::vector<uint8_t> shortBmp(bmp.begin(), bmp.end() - 1);
    const std::vector<uint8_t> shortTga(tga.begin(), tga.end() - 1);
    // Run-length 1024 x 1024 in a single packet, where 8192 are the least.
    auto shortRle = TgaHeader(10, 1024, 1024, 24);
    shortRle.insert(shortRle.end(), {255, 1, 2, 3});
    // A PNG whose image data chunk declares 1.3 GB: the reader would reserve
    // 2 GB before finding the file short.
    auto hugeChunk = test::EncodePNG(8, 8, 3);
    const auto idat = std::search(hugeChunk.begin(), hugeChunk.end(), "IDAT", "IDAT" + 4);
    ASSERT_NE(hugeChunk.end(), idat);
    const uint8_t declared[4] = {0x4E, 0x00, 0x00, 0x19};
    std::copy(declared, declared + 4, idat - 4);
    EXPECT_FALSE(CImageLoader::loadImage(Write("short.bmp", shortBmp)).valid);
    EXPECT_FALSE(CImageLoader::loadImage(Write("huge-chunk.png", hugeChunk)).valid);
    for (const auto &bytes : {shortTga, shortRle})
        EXPECT_TRUE(CImageLoader::zktloadMultiPageImage(Write("short.tga", bytes)).empty());
    zktImage image = CImageLoader::loadImage(Write("whole.bmp", bmp));
    EXPECT_TRUE(image.valid);
    CImageLoader::releaseImage(image);
    zktMultiPageImage pages = CImageLoader::zktloadMultiPageImage(Write("whole.tga", tga));
    EXPECT_EQ(1u, pages.size());
    CImageLoader::releaseMultiPageImage(pages);
}

// Headers declaring far more pixels than the bytes after them could stand
// for are refused before decoding: the system reader would make the whole
// image out of zeros (a 20-byte PNM header declaring 16000 x 16000 cost a
// gigabyte and seconds, a 67-byte GIF the same in a media fuzzer).
TEST_F(CImageLoaderTest, HeadersDeclaringMorePixelsThanTheirBytesAreRefused) {
    const std::string pnm = "P6\n16000 16000\n255\n";
    std::vector<uint8_t> psd = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3,
                                0, 0, 0x3E, 0x80, 0, 0, 0x3E, 0x80, 0, 8, 0, 3};
    psd.resize(psd.size() + 14, 0);
    const std::vector<uint8_t> gif = {
        'G', 'I', 'F', '8', '7', 'a', 0x08, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
        0x36, 0x36, 0x36, 0x36, 0x36, 0x00, 0x08, 0x00, 0x91, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xFF, 0x00, 0x00, 0x2A, 0x00, 0xFF, 0x00, 0x00, 0x01, 0x47, 0x49, 0x46,
        0x38, 0x37, 0xE2, 0x08, 0x00, 0x00, 0xFF, 0x2C, 0x4D, 0xF7, 0x00, 0x00, 0x00,
        0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00};
    // A whole 16 x 16 JPEG whose frame header is made to declare 12000 x 12000.
    std::vector<uint8_t> jpeg = test::EncodeJPEG(16, 16);
    const uint8_t frame[2] = {0xFF, 0xC0};
    const auto sof = std::search(jpeg.begin(), jpeg.end(), frame, frame + 2);
    ASSERT_NE(jpeg.end(), sof);
    const uint8_t side[4] = {0x2E, 0xE0, 0x2E, 0xE0};
    std::copy(side, side + 4, sof + 5);
    // A TIFF of one uncompressed 16000 x 16000 strip, of which 16 bytes are
    // there.
    std::vector<uint8_t> tiff = {'I', 'I', '*', 0, 8, 0, 0, 0};
    auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            tiff.push_back(uint8_t(value >> (8 * i)));
    };
    const uint32_t kData = 8 + 2 + 12 * 9 + 4;
    const uint32_t entries[9][3] = {{256, 4, 16000}, {257, 4, 16000}, {258, 3, 8},
                                    {259, 3, 1},     {262, 3, 1},     {273, 4, kData},
                                    {277, 3, 1},     {278, 4, 16000}, {279, 4, 16000u * 16000u}};
    put(9, 2);
    for (const auto &entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(1, 4);
        put(entry[2], 4);
    }
    put(0, 4);
    tiff.resize(tiff.size() + 16, 0);
    const struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"big.tif", tiff},
        {"big.pnm", {pnm.begin(), pnm.end()}},
        {"big.psd", psd},
        {"big.gif", gif},
        {"big.jpg", jpeg},
    };
    for (const Case &c : cases) {
        int channels = 0, width = 0, height = 0;
        EXPECT_FALSE(CQuintor::Instance().GetCompressDataInfo(c.bytes.data(), c.bytes.size(),
                                                              channels, width, height, false))
            << c.name;
        zktImage image = CImageLoader::loadImage(Write(c.name, c.bytes));
        EXPECT_FALSE(image.valid) << c.name;
        CImageLoader::releaseImage(image);
        zktMultiPageImage pages = CImageLoader::zktloadMultiPageImage(Write(c.name, c.bytes));
        EXPECT_TRUE(pages.empty()) << c.name;
        CImageLoader::releaseMultiPageImage(pages);
    }
    // The same JPEG at its own size reads.
    zktImage whole = CImageLoader::loadImage(Write("whole.jpg", test::EncodeJPEG(16, 16)));
    EXPECT_TRUE(whole.valid);
    CImageLoader::releaseImage(whole);
}

TEST_F(CImageLoaderTest, GifFramesThroughTheMultiPageReader) {
    zktMultiPageImage pages = CImageLoader::zktloadMultiPageImage(Write("anim.gif", MakeGif(3)));
    ASSERT_EQ(3u, pages.size());
    // Opaque frames: RGB.
    EXPECT_EQ(kTextureRGB, pages[0].format);
    EXPECT_EQ(255, pages[0].pixels[0]); // red
    // The second frame's transparent half shows the first frame below it.
    EXPECT_EQ(kTextureRGB, pages[1].format);
    EXPECT_EQ(255, pages[1].pixels[0]);
    EXPECT_EQ(255, pages[1].pixels[3 * 3 + 1]); // green on the right
    EXPECT_EQ(255, pages[2].pixels[2]);         // blue
    CImageLoader::releaseMultiPageImage(pages);
    for (const ImageSurface &page : pages)
        EXPECT_EQ(nullptr, page.pixels);
    EXPECT_TRUE(CImageLoader::zktloadMultiPageImage(Write("page.tif", {1, 2})).empty());
    EXPECT_TRUE(CImageLoader::zktloadMultiPageImage(Write("page.xyz", MakeGif(1))).empty());
}

TEST_F(CImageLoaderTest, GifImageLargerThanItsScreenEndsTheFile) {
    // The third frame's descriptor declares 40000 x 40000 on the 4 x 2
    // screen: the GIF library would allocate that raster (1.6 GB for a file
    // of 150 bytes). The frames before it are kept.
    auto gif = MakeGif(3);
    int descriptors = 0;
    for (size_t i = 8; i + 9 < gif.size(); ++i)
        if (gif[i] == 0x2C && gif[i - 1] == 0 && gif[i - 8] == 0x21 && gif[i - 7] == 0xF9 &&
            ++descriptors == 3)
            for (size_t at : {i + 5, i + 7}) {
                gif[at] = uint8_t(40000 & 0xFF);
                gif[at + 1] = uint8_t(40000 >> 8);
            }
    ASSERT_EQ(3, descriptors);
    zktMultiPageImage pages = CImageLoader::zktloadMultiPageImage(Write("bomb.gif", gif));
    EXPECT_EQ(2u, pages.size());
    CImageLoader::releaseMultiPageImage(pages);
}

// An extension whose first sub-block is empty: the GIF library reads one
// more length byte for it before the next record, so the 37233 x 57600
// descriptor after that byte is one it reads (a 2 GB raster for a file of
// 46 bytes). The walk that guards the library sees it too and ends the
// file before it.
TEST_F(CImageLoaderTest, AnImageAfterAnEmptyExtensionBlockIsSeenByTheGuard) {
    const std::vector<uint8_t> gif = {
        'G', 'I', 'F', '8', '7', 'a', 0x06, 0x00, 0xFF, 0x00, 0x91, 0x00, 0x00, // 6 x 255
        0x64, 0x00, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xFF, // colours
        0x21, 0x00, 0x00, 0x00, // extension, empty first block, the byte read after it
        0x2C, 0x39, 0x39, 0x38, 0x00, 0x71, 0x91, 0x00, 0xE1, 0x00, // 37233 x 57600
        0x06, 0x00, 0x3A, 0x57, 0x10, 0x00, 0x3B};
    EXPECT_EQ(uint64_t(6) * 255 * 4, platform::GifScreenBytes(gif.data(), gif.size()));
    std::vector<platform::DecodedImage> frames;
    EXPECT_FALSE(platform::DecodeGifFrames(gif.data(), gif.size(), frames, false));
    EXPECT_TRUE(frames.empty());
}

} // namespace
