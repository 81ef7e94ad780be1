/*
 * Writes small image files of several formats to a temporary folder and checks the RGBA pixels
 * decoded from them. A successful call returns the number of bytes, fills the pixel buffer and
 * sets the size; a refused file returns 0 and leaves the caller's variables as they were. The
 * alpha rules depend on the file: real transparency is kept, 32-bit images whose alpha is zero
 * throughout have only black made clear, and formats without alpha come out opaque.
 */
#include "labels/DecodeImageFileRGBA.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include "LabelImageFixture.h"
#include "support/TempFolder.h"

namespace {

class DecodeImageFileRGBATest : public ::testing::Test {
protected:
    // Stores the bytes under the fixture's own folder and returns the wide path that the decoder
    // takes.
    std::wstring Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        test::WriteFileBytes(m_folder / name, bytes);
        return (m_folder / name).wstring();
    }
    test::TempFolder m_folder;
};

// 2 x 2 RGBA: opaque red, half-transparent green, clear blue, clear black.
const std::vector<uint8_t> kAlphaPixels = {255, 0, 0, 255, 0, 255, 0, 128,
                                           0,   0, 255, 0, 0, 0,   0, 0};

} // namespace

TEST_F(DecodeImageFileRGBATest, AlphaRulesByFileKind) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        int width, height;
        std::vector<uint8_t> alphas;
    } cases[] = {
        // Real transparency is kept.
        {"alpha.png", test::EncodePNG(2, 2, 4, kAlphaPixels), 2, 2, {255, 128, 0, 0}},
        // No alpha at all: only black is see-through.
        {"noalpha.bmp", test::BlackAndGreen32BitBMP(), 2, 1, {0, 255}},
        {"zero.png",
         test::EncodePNG(2, 1, 4, {0, 0, 0, 0, 9, 0, 0, 0}),
         2,
         1,
         {0, 255}},
        // 24-bit files are opaque, black too.
        {"plain.bmp", test::EncodeBMP(3, 2), 3, 2, {255, 255, 255, 255, 255, 255}},
    };
    // In zero.png both alphas are 0, so the colour decides: (0, 0, 0) stays clear, while (9, 0, 0)
    // is not black and becomes opaque.
    for (const Case &c : cases) {
        std::unique_ptr<uint8_t[]> pixels;
        int32_t width = 0, height = 0;
        ASSERT_EQ(DecodeImageFileRGBA(Write(c.name, c.bytes), pixels, width, height),
                  c.width * c.height * 4)
            << c.name;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // Alpha is the last of each pixel's four bytes, so pixel i has it at i * 4 + 3.
        for (size_t i = 0; i < c.alphas.size(); ++i)
            EXPECT_EQ(pixels[i * 4 + 3], c.alphas[i]) << c.name << " pixel " << i;
    }
    // The green of the 32-bit BMP arrives as red, green, blue.
    std::unique_ptr<uint8_t[]> pixels;
    int32_t width = 0, height = 0;
    DecodeImageFileRGBA(Write("g.bmp", test::BlackAndGreen32BitBMP()), pixels, width, height);
    // Byte 4 begins the second pixel: red at 4, green at 5.
    EXPECT_EQ(pixels[4], 0);
    EXPECT_EQ(pixels[5], 200);
}

TEST_F(DecodeImageFileRGBATest, RefusedFilesLeaveTheSizeAlone) {
    std::vector<uint8_t> truncated = test::EncodePNG(8, 8, 4);
    // The PNG signature and header chunk take 33 bytes, so at 40 the size can still be read but
    // the image data cannot. A decoder that reported the size early would be caught.
    truncated.resize(40);
    const std::wstring cases[] = {
        Write("deep16.bmp", test::Grey16BitBMP()),
        Write("cut.png", truncated),
        Write("empty.png", {}),
        (m_folder / "missing.jpg").wstring(),
        m_folder.WidePath(), // a folder
    };
    for (const std::wstring &path : cases) {
        std::unique_ptr<uint8_t[]> pixels;
        // No image has a size of -7, so any write to these shows.
        int32_t width = -7, height = -7;
        EXPECT_EQ(DecodeImageFileRGBA(path, pixels, width, height), 0);
        EXPECT_EQ(width, -7);
        EXPECT_EQ(height, -7);
        EXPECT_EQ(pixels, nullptr);
    }
}

TEST_F(DecodeImageFileRGBATest, ReadsTiffAndJpegTopDown) {
    const auto tiffPath = m_folder / "icon.tif";
    TIFF *tiff = TIFFOpen(tiffPath.string().c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const int width = 4, height = 4;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Row 0 is the top of the picture, so the red half written first must also come first in the
    // decoded pixels.
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    std::vector<uint8_t> rgb = test::RedOverBluePixels(width, height, 3);
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(tiff, &rgb[size_t(y) * width * 3], uint32_t(y), 0);
    // Closing writes out the directory, without which the file could not be read back.
    TIFFClose(tiff);

    std::unique_ptr<uint8_t[]> pixels;
    int32_t w = 0, h = 0;
    ASSERT_EQ(DecodeImageFileRGBA(tiffPath.wstring(), pixels, w, h), width * height * 4);
    EXPECT_EQ(pixels[0], 255); // top row red
    EXPECT_EQ(pixels[2], 0);
    EXPECT_EQ(pixels[3], 255);
    // The last row starts at pixel 3 * 4 = 12, so its first blue byte is at 12 * 4 + 2 = 50.
    EXPECT_EQ(pixels[(size_t(3) * width) * 4 + 2], 255); // bottom row blue

    ASSERT_EQ(DecodeImageFileRGBA(Write("g.jpg", test::EncodeJPEG(8, 6)), pixels, w, h), 8 * 6 * 4);
    EXPECT_EQ(w, 8);
    // JPEG stores no alpha, so the decoder must fill in 255.
    EXPECT_EQ(pixels[3], 255);
}
