/*
 * Runs file-backed textures against a real GL context without a window, from a PNG written to a
 * temporary folder, through decoding and staging, to the upload done by the texture manager. The
 * fixture writes the images, and the tests step the work by hand: Update on the texture, then
 * either the manager's Update or a decode request taken from ItemRequestQueue. The manager, the
 * request queues and the non-power-of-two switch are shared by the whole process, so the fixture
 * resets them around each test. The later tests check the pixel rules of the loader: side lengths,
 * the size limit and alpha.
 */
#include "render/CFileTexture.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include "platform/gl/HeadlessGLContext.h"
#include "render/CTexture.h"
#include "render/CTextureManager.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"
#include "support/ImageFixture.h"
#include "support/TempFolder.h"

namespace {

class CFileTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GLEW looks up its entry points in the current context, so the context has to be current
        // first, and both must succeed before the manager is used.
        ASSERT_TRUE(m_context.MakeCurrent());
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        manager().Clear();
        manager().InitStagingPool();
        ClearAllRequestQueues();
        SetNonPowerOfTwoTextures(true);
    }
    // Runs before the fixture's members are destroyed, so the manager is cleared while m_context
    // still exists.
    void TearDown() override {
        ClearAllRequestQueues();
        SetNonPowerOfTwoTextures(false);
        manager().Clear();
    }
    static CTextureManager &manager() { return CTextureManager::Instance(); }
    std::wstring WritePNG(const std::string &name, int width, int height, int channels,
                          const std::vector<uint8_t> &pixels) {
        const auto path = m_folder / name;
        test::WriteFileBytes(path, test::EncodePNG(width, height, channels, pixels));
        return path.wstring();
    }
    std::wstring WritePNG(const std::string &name, int width, int height) {
        return WritePNG(name, width, height, 4, test::GradientPixels(width, height, 4));
    }

    platform::gl::HeadlessGLContext m_context;
    test::TempFolder m_folder;
};

TEST_F(CFileTextureTest, TwoTexturesOfOneFileShareOneDecodeAndOneGLName) {
    const std::wstring file = WritePNG("roof.png", 64, 32);
    // The counter is only compared as a difference, so decodes made by earlier tests don't matter.
    const uint64_t decodes = FileImageDecodeCount();
    CFileTexture first, second;
    first.SetFileName(file);
    second.SetFileName(file);
    EXPECT_FALSE(first.Update(true, false)); // decoded and staged at once
    EXPECT_EQ(CFileTexture::ImageAttached, first.GetLoadState());
    EXPECT_FALSE(second.Update(true, false)); // the GPU texture is staged: nothing to do
    EXPECT_EQ(CFileTexture::FileNamed, second.GetLoadState());
    // One upload moves both textures to uploaded, although the second never attached an image:
    // they share the GPU texture.
    manager().Update();
    EXPECT_EQ(kTextureUploaded, first.GetState());
    EXPECT_EQ(kTextureUploaded, second.GetState());
    EXPECT_EQ(decodes + 1, FileImageDecodeCount());
    first.Bind();
    GLint a = 0, b = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &a);
    second.Bind();
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &b);
    // Without this check two unbound textures, both 0, would pass as equal.
    EXPECT_NE(0, a);
    EXPECT_EQ(a, b);
    // Once uploaded the decoded pixels are let go.
    first.Update(true, false);
    EXPECT_EQ(nullptr, first.GetImageData());
    EXPECT_EQ(64, first.GetWidth());
    EXPECT_EQ(0u, SharedFileImageManager::instance().Size());
}

TEST_F(CFileTextureTest, AsynchronousLoadReportsTheAttachOnce) {
    const std::wstring file = WritePNG("icon.png", 16, 16);
    CFileTexture texture;
    texture.SetFileName(file);
    ItemRequestQueue.ResetCutoff();
    EXPECT_FALSE(texture.Update(true, true));
    EXPECT_EQ(CFileTexture::Decoding, texture.GetLoadState());
    // The test plays the worker: it takes the request and runs it on this thread, so the decode
    // finishes at a known point between two Updates.
    ItemRequestQueue.SwapBuffers();
    std::unique_ptr<RequestData> request(ItemRequestQueue.Pop());
    ASSERT_TRUE(request);
    EXPECT_TRUE(static_cast<ItemRequestData &>(*request).Execute());
    // The first Update after the attach returns true and the next one false, so a caller that
    // reacts to true does so once per load.
    EXPECT_TRUE(texture.Update(true, true));
    EXPECT_FALSE(texture.Update(true, true));
    EXPECT_EQ(kTextureStaged, texture.GetState());
}

TEST_F(CFileTextureTest, DecodeRequestOfADeletedTextureAttachesNothing) {
    const std::wstring file = WritePNG("gone.png", 16, 16);
    auto texture = std::make_unique<CFileTexture>();
    texture->SetFileName(file);
    ItemRequestQueue.ResetCutoff();
    texture->Update(true, true);
    ItemRequestQueue.SwapBuffers();
    std::unique_ptr<RequestData> request(ItemRequestQueue.Pop());
    ASSERT_TRUE(request);
    // The texture dies while its request is still held here, so Execute has to notice that its
    // target is gone and return false.
    texture.reset();
    EXPECT_FALSE(static_cast<ItemRequestData &>(*request).Execute());
    // The decoded image stays registered for the next texture of the file.
    EXPECT_TRUE(SharedFileImageManager::instance().Find(file));
    CFileTexture again;
    again.SetFileName(file);
    again.Update(true, false);
    EXPECT_EQ(CFileTexture::ImageAttached, again.GetLoadState());
}

TEST_F(CFileTextureTest, WithoutNonPowerOfTwoTexturesSidesBecomePowersOfTwo) {
    SetNonPowerOfTwoTextures(false);
    // When one side is not a power of two, a side that already is one may shrink too: 1024 x 600
    // gives 512 x 512, and the 4 of 3000 x 4 becomes 2. 512 x 512 stays as it is.
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {{1024, 600, 512, 512}, {512, 512, 512, 512}, {3000, 4, 1024, 2}, {1, 3, 1, 2}};
    for (const Case &c : cases) {
        const std::wstring file =
            WritePNG("side.png", c.width, c.height, 3, test::GradientPixels(c.width, c.height, 3));
        std::vector<uint8_t> pixels;
        int width = 0, height = 0;
        const int size = LoadImageFileRGBA(file, pixels, width, height);
        EXPECT_EQ(c.expectedWidth, width) << c.width;
        EXPECT_EQ(c.expectedHeight, height) << c.height;
        // The size counts four bytes a pixel although the file has three channels: 512 x 512 gives
        // 1048576.
        EXPECT_EQ(width * height * 4, size);
    }
}

TEST_F(CFileTextureTest, LargeImagesAreLimitedToFourMegabytes) {
    CFileImage image(L"large");
    image.SetPixels(std::vector<uint8_t>(2048u * 2048 * 4, 7), 2048, 2048);
    image.LimitSize();
    // 409 is 2048 / 5 rounded down. The result takes 409 * 409 * 4 = 669124 bytes, against 16 MB
    // before.
    EXPECT_EQ(409, image.GetWidth());
    EXPECT_EQ(409, image.GetHeight());
    EXPECT_EQ(409 * 409 * 4, image.GetByteSize());
}

TEST_F(CFileTextureTest, AlphaOfZeroEverywhereMakesBlackTransparent) {
    // Black, red, and a pixel with alpha: RGBA with alpha 0 everywhere.
    const std::vector<uint8_t> zeroAlpha = {0, 0, 0, 0, 200, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0};
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    ASSERT_EQ(16,
              LoadImageFileRGBA(WritePNG("zero.png", 2, 2, 4, zeroAlpha), pixels, width, height));
    // Byte 4 * i + 3 is the alpha of pixel i. Pixels 0 and 3 are black and stay transparent; 200
    // red and even 9 blue are enough to become opaque.
    EXPECT_EQ(0, pixels[3]);
    EXPECT_EQ(255, pixels[7]);
    EXPECT_EQ(255, pixels[11]);
    EXPECT_EQ(0, pixels[15]);
    // A 24-bit file decodes with alpha 255.
    const std::vector<uint8_t> rgb(2 * 2 * 3, 0);
    // All pixels are black here, yet they stay opaque, because the black rule needs an alpha of 0
    // everywhere.
    ASSERT_EQ(16, LoadImageFileRGBA(WritePNG("rgb.png", 2, 2, 3, rgb), pixels, width, height));
    EXPECT_EQ(255, pixels[3]);
    // A file alpha that is used is kept.
    std::vector<uint8_t> someAlpha = zeroAlpha;
    // One alpha other than 0 switches the rule off for the whole image, so the pixel with 9 blue
    // now keeps its 0 at byte 11.
    someAlpha[7] = 128;
    ASSERT_EQ(16,
              LoadImageFileRGBA(WritePNG("some.png", 2, 2, 4, someAlpha), pixels, width, height));
    EXPECT_EQ(0, pixels[3]);
    EXPECT_EQ(128, pixels[7]);
    EXPECT_EQ(0, pixels[11]);
}

TEST_F(CFileTextureTest, MissingFileStaysNamed) {
    CFileTexture texture;
    texture.SetFileName((m_folder / "missing.png").wstring());
    // A failed load leaves the name in place, so IsValid stays true without any pixels until
    // Release.
    EXPECT_FALSE(texture.Update(true, false));
    EXPECT_EQ(CFileTexture::FileNamed, texture.GetLoadState());
    EXPECT_TRUE(texture.IsValid());
    texture.Release();
    EXPECT_FALSE(texture.IsValid());
}

} // namespace
