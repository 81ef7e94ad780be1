/*
 * Checks two ways of reading a DDS file held in memory: LoadDDSFromMemory, which uploads to the
 * bound GL texture, and CImageLoader, which returns a zktImage of pixels. MakeDDS turns a set of
 * header fields and a payload into file bytes, and the tests vary a few fields at a time. The
 * upload tests then ask GL about the texture that the fixture bound, so they depend on its current
 * context. The CImageLoader tests need no context and compare the returned format, size and bytes
 * instead.
 */
#include "render/DDSImage.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file/File.h"
#include "platform/gl/HeadlessGLContext.h"
#include "render/CImageLoader.h"
#include "render/TextureFormat.h"
#include "support/DDSFixture.h"
#include "support/TempFolder.h"

namespace {

using test::DDSHeaderFields;
using test::MakeDDS;

// Describes uncompressed 32-bit pixels by masks instead of a four-character code. Red sits in bits
// 16 to 23 and blue in bits 0 to 7, so a little-endian file stores the bytes as blue, green, red,
// unused.
DDSHeaderFields X8R8G8B8(uint32_t width, uint32_t height) {
    DDSHeaderFields header;
    header.width = width;
    header.height = height;
    header.pixelFlags = 0x40;
    header.fourCC = nullptr;
    header.bits = 32;
    header.masks[0] = 0xff0000;
    header.masks[1] = 0xff00;
    header.masks[2] = 0xff;
    return header;
}

// The order in SetUp matters: GLEW can load its entry points only with a current context, and the
// texture calls need those. The texture stays bound for the whole test, so the loader uploads into
// it and LevelValue reads from it.
class DDSUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_context.MakeCurrent());
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
    }
    // The context is a member and is destroyed after TearDown, so it still exists when the texture
    // is deleted.
    void TearDown() override { glDeleteTextures(1, &m_texture); }
    static GLint LevelValue(int level, GLenum what) {
        GLint value = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &value);
        return value;
    }

    platform::gl::HeadlessGLContext m_context;
    GLuint m_texture = 0;
};

} // namespace

TEST_F(DDSUploadTest, DXT5ChainOfThreeLevelsDefinesThreeLevels) {
    DDSHeaderFields header;
    header.mips = 3;
    // Block compression rounds each level up to whole 4 × 4 blocks: 4 × 4, 2 × 2 and 1 × 1 take
    // one 16-byte block each, 3 * 16 = 48.
    EXPECT_EQ(DDSChainBytes(4, 4, 3, 16), 48u);
    const auto file = MakeDDS(header, std::vector<uint8_t>(48, 0));
    ASSERT_TRUE(LoadDDSFromMemory(file.data(), file.size()));
    EXPECT_EQ(LevelValue(0, GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(LevelValue(1, GL_TEXTURE_WIDTH), 2);
    EXPECT_EQ(LevelValue(2, GL_TEXTURE_WIDTH), 1);
    // GL reports width 0 for a level that was never defined, which shows that the upload stopped
    // after level 2.
    EXPECT_EQ(LevelValue(3, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(LevelValue(0, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DDSUploadTest, DXT1WithAlphaFlagUploadsWithAlpha) {
    DDSHeaderFields header;
    header.fourCC = "DXT1";
    // 0x4 marks the four-character code as valid and 0x1 announces alpha. Together they select the
    // RGBA variant of DXT1.
    header.pixelFlags = 0x4 | 0x1;
    header.headerSize = 0; // the pixel-format size alone makes the header valid
    // One 4 × 4 DXT1 block is 8 bytes, half the size of a DXT5 block.
    const auto file = MakeDDS(header, std::vector<uint8_t>(8, 0));
    ASSERT_TRUE(LoadDDSFromMemory(file.data(), file.size()));
    EXPECT_EQ(LevelValue(0, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
}

TEST_F(DDSUploadTest, UncompressedLayoutUploadsThroughTexImage) {
    // 2 × 1 X8R8G8B8: blue, red in the file's BGRX byte order.
    const auto file = MakeDDS(X8R8G8B8(2, 1), {0xff, 0, 0, 0, 0, 0, 0xff, 0});
    ASSERT_TRUE(LoadDDSFromMemory(file.data(), file.size()));
    uint8_t rgba[8] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // The fourth byte of both pixels is 0 in the file but reads back as 255, so the unused byte
    // must not reach the alpha channel.
    const uint8_t expected[8] = {0, 0, 255, 255, 255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(rgba, expected, 8), 0);
}

// The bad headers start from a usable one and change what the case is about, so a refusal can be
// traced to that change. Most payloads have the full length for their header, which keeps a length
// check from hiding the check under test.
TEST_F(DDSUploadTest, RefusesWhatItCannotUploadWhole) {
    DDSHeaderFields dxt5;
    dxt5.mips = 3;
    DDSHeaderFields noMagicSizes = dxt5;
    // Both size fields have to be wrong here, because a correct pixel-format size is enough for
    // the header to be accepted.
    noMagicSizes.headerSize = 0;
    noMagicSizes.pixelFormatSize = 0;
    DDSHeaderFields bump = dxt5;
    // The code is still DXT5 and the payload is complete, so the extra flag alone has to cause the
    // refusal.
    bump.pixelFlags = 0x80000 | 0x4;
    DDSHeaderFields uncompressedMips = X8R8G8B8(4, 4);
    uncompressedMips.mips = 3;
    DDSHeaderFields r5g6b5 = X8R8G8B8(4, 4);
    r5g6b5.bits = 16;
    r5g6b5.masks[0] = 0xf800;
    r5g6b5.masks[1] = 0x7e0;
    r5g6b5.masks[2] = 0x1f;
    DDSHeaderFields unknownCode = dxt5;
    unknownCode.fourCC = "ATI2";
    DDSHeaderFields huge = dxt5;
    // The top level would need 0x20000000 blocks of 16 bytes, which is 0x200000000 and becomes 0
    // in 32 bits. The size must be computed in a wider type, or this file would seem to fit in its
    // 48 bytes.
    huge.width = 0x7fffffff;
    std::vector<uint8_t> cutHeader = MakeDDS(dxt5, {});
    // A DDS file begins with 128 bytes of magic and header, so 100 bytes end inside the header.
    cutHeader.resize(100);
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"truncated chain", MakeDDS(dxt5, std::vector<uint8_t>(47, 0))},
        {"truncated header", cutHeader},
        {"invalid header", MakeDDS(noMagicSizes, std::vector<uint8_t>(48, 0))},
        {"bump map", MakeDDS(bump, std::vector<uint8_t>(48, 0))},
        {"not 8-bit", MakeDDS(r5g6b5, std::vector<uint8_t>(32, 0))},
        {"unknown code", MakeDDS(unknownCode, std::vector<uint8_t>(48, 0))},
        {"size beyond the buffer", MakeDDS(huge, std::vector<uint8_t>(48, 0))},
        {"short pixels", MakeDDS(X8R8G8B8(4, 4), std::vector<uint8_t>(63, 0))},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(LoadDDSFromMemory(c.file.data(), c.file.size())) << c.name;
        EXPECT_FALSE(CImageLoader::loadDDSFromMemory(c.file.data(), c.file.size()).valid) << c.name;
    }
    // An empty buffer has to be refused before any header field is read through the null pointer.
    EXPECT_FALSE(LoadDDSFromMemory(nullptr, 0));
    // Only DXT chains are uploaded level by level; the file reader takes the
    // top level of such a file.
    const auto mips = MakeDDS(uncompressedMips, std::vector<uint8_t>(1024, 0));
    // The three levels would need 64 + 16 + 4 = 84 bytes and 1024 are present, so the refusal is
    // due to the mip count and not to missing data.
    EXPECT_FALSE(LoadDDSFromMemory(mips.data(), mips.size()));
    zktImage top = CImageLoader::loadDDSFromMemory(mips.data(), mips.size());
    // 4 * 4 pixels of 4 bytes: the top level alone, without the smaller ones.
    EXPECT_EQ(top.byteSize, 64);
    CImageLoader::releaseImage(top);
}

TEST(CImageLoader, X8R8G8B8BecomesRGBAWithOpaqueAlphaBottomRowFirst) {
    // 1 × 2: top pixel red, bottom pixel green, fourth bytes not alpha.
    const auto bytes = MakeDDS(X8R8G8B8(1, 2), {0, 0, 0xff, 0x11, 0, 0xff, 0, 0x22});
    test::TempFolder folder;
    const std::wstring path = folder.WidePath() + L"/x8r8g8b8.dds";
    ASSERT_TRUE(platform::WriteWholeFile(path, std::string(bytes.begin(), bytes.end())));
    zktImage image = CImageLoader::loadDDS(path);
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(image.format, kTextureRGBA);
    EXPECT_EQ(image.byteSize, 8);
    // The bottom row comes first, so green precedes red although the file has red on top. Both
    // alphas are 255, not the 0x22 and 0x11 stored in the fourth bytes.
    const uint8_t expected[8] = {0, 255, 0, 255, 255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(image.pixels, expected, 8), 0);
    CImageLoader::releaseImage(image);
    // releaseImage also clears the caller's pointer, so the image does not keep an address that
    // was freed.
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_FALSE(CImageLoader::loadDDS(folder.WidePath() + L"/missing.dds").valid);
}

TEST(CImageLoader, CompressedFormatCodes) {
    struct Case {
        const char *fourCC;
        uint32_t flags;
        int format;
        size_t bytes;
    } cases[] = {{"DXT1", 0x4, kTextureDXT1, 8},
                 {"DXT1", 0x5, kTextureDXT1Alpha, 8},
                 {"DXT3", 0x4, kTextureDXT3, 16},
                 {"DXT5", 0x4, kTextureDXT5, 16}};
    for (const Case &c : cases) {
        DDSHeaderFields header;
        header.fourCC = c.fourCC;
        header.pixelFlags = c.flags;
        // One block of the format under test. The byte count doubles as the expected byteSize,
        // since compressed data is passed on without being expanded.
        const auto file = MakeDDS(header, std::vector<uint8_t>(c.bytes, 7));
        zktImage image = CImageLoader::loadDDSFromMemory(file.data(), file.size());
        EXPECT_TRUE(image.valid);
        EXPECT_EQ(image.format, c.format) << c.fourCC;
        EXPECT_EQ(size_t(image.byteSize), c.bytes);
        CImageLoader::releaseImage(image);
    }
}
