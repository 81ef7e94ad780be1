// Texture hand-over and texture state of model parts, on llvmpipe.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include "models/CModelSubmesh.h"
#include "render/CTextureManager.h"
#include "support/OffscreenTarget.h"

namespace {

zktImage *PendingImage(int width, int height, int format) {
    zktImage decoded;
    const int channels = format == 1 ? 4 : 3;
    std::vector<unsigned char> pixels(size_t(width) * height * channels, 128);
    decoded.width = width;
    decoded.height = height;
    decoded.pixels = pixels.data();
    decoded.byteSize = int(pixels.size());
    decoded.format = format;
    decoded.valid = true;
    return CopyPendingImage(decoded);
}

class CModelSubmeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        CTextureManager::Instance().Clear();
        CTextureManager::Instance().InitStagingPool();
    }
    test::OffscreenTarget m_target{16, 16};
};

TEST_F(CModelSubmeshTest, LargePicturesShrinkByAnIntegerFactor) {
    struct Case {
        int width, height, format;
        int stagedWidth, stagedHeight;
    };
    const Case cases[] = {
        {2048, 2048, 2, 512, 512},  // 12 MB of RGB: k = 4
        {1100, 1000, 2, 1100, 1000}, // 3.3 MB: k = 1
        {1024, 1024, 1, 1024, 1024}, // exactly 4 MB of RGBA: kept
        {2048, 1024, 1, 1024, 512},  // 8 MB of RGBA: k = 2
    };
    for (const Case &c : cases) {
        CTexture texture;
        ASSERT_TRUE(texture.Create(true));
        zktImage *image = PendingImage(c.width, c.height, c.format);
        UploadPendingImage(texture, &image);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, c.stagedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(image->height, c.stagedHeight) << c.width << "x" << c.height;
        // Uploaded: the next hand-over frees the copy.
        CTextureManager::Instance().Update();
        ASSERT_EQ(texture.GetState(), 5);
        UploadPendingImage(texture, &image);
        EXPECT_EQ(image, nullptr);
        texture.Release();
    }
}

TEST_F(CModelSubmeshTest, TextureStateFollowsTheMaterial) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    struct Case {
        const char *what;
        float opacity;
        unsigned long colour;
        uint8_t wrap;
        bool blend;
        float alpha;
        GLint wrapS, wrapT;
    };
    const Case cases[] = {
        {"half opaque", 0.5f, 0xFFFFFFFF, 0, true, 0.5f, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
        {"opaque", 1.0f, 0xFFFFFFFF, 3, false, 1.0f, GL_REPEAT, GL_REPEAT},
        {"colour alpha 200", 1.0f, 0xC8FFFFFF, 1, true, 1.0f, GL_REPEAT, GL_CLAMP_TO_EDGE},
        {"wrap t only", 1.0f, 0xFFFFFFFF, 2, false, 1.0f, GL_CLAMP_TO_EDGE, GL_REPEAT},
    };
    for (const Case &c : cases) {
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glColor4f(1, 1, 1, 1);
        CModelSubmesh part;
        part.opacity = c.opacity;
        part.wrapFlags = c.wrap;
        part.SetTexParam(c.colour);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend) << c.what;
        EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST) == GL_TRUE, c.blend) << c.what;
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << c.what;
        GLfloat colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_FLOAT_EQ(colour[3], c.alpha) << c.what;
        GLint s = 0, t = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
        EXPECT_EQ(s, c.wrapS) << c.what;
        EXPECT_EQ(t, c.wrapT) << c.what;
        glPopAttrib();
    }
    glDeleteTextures(1, &name);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CModelSubmeshTest, PreparingAMissingTextureLeavesThePartUntextured) {
    CModelSubmesh part;
    part.textureFileName = L"/nonexistent/texture.png";
    part.PrepareTexture();
    EXPECT_EQ(part.pendingImage, nullptr);
    EXPECT_EQ(part.texture.GetState(), 0);
}

} // namespace
