/*
 * Checks that a texture name set up through TextureID takes its anisotropy from the global
 * capability record as it stands at that moment. The fixture makes a headless context current; the
 * test then changes the record between two uploads and reads the value back from GL.
 */
#include "render/TextureID.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <vector>

#include "platform/gl/HeadlessGLContext.h"
#include "render/GLCapabilities.h"
#include "render/TextureFormat.h"

namespace {

class TextureIDTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_context.MakeCurrent());
        // GLEW can only load its entry points with a context current, so MakeCurrent comes first.
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        GetGLCapabilities().Reset();
    }
    void TearDown() override { GetGLCapabilities().Reset(); }

    // The anisotropy a new name of a small mipmapped image gets.
    static float AnisotropyOfANewName() {
        GLuint name = 0;
        glGenTextures(1, &name);
        TextureID texture(name, MakeTextureKey(8, 8, kTextureRGBAMipmapped), 8 * 8 * 4, 0);
        const std::vector<uint8_t> pixels(8 * 8 * 4, 200);
        texture.Upload(pixels.data(), int(pixels.size()), 0, 0);
        GLfloat anisotropy = 0.0f;
        // The query reads whichever texture is bound, so it relies on Upload leaving the new one
        // bound.
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        GLuint made = texture.GetName();
        glDeleteTextures(1, &made);
        return anisotropy;
    }

    platform::gl::HeadlessGLContext m_context;
};

TEST_F(TextureIDTest, NewNamesTakeTheAnisotropyTheProbeAllowed) {
    GLCapabilities &caps = GetGLCapabilities();
    caps.anisotropicFiltering = true;
    caps.maxAnisotropy = 8.0f;
    EXPECT_FLOAT_EQ(8.0f, AnisotropyOfANewName());
    // Switched off (the renderer stalls on it): the GL's default of 1 stays.
    caps.anisotropicFiltering = false;
    EXPECT_FLOAT_EQ(1.0f, AnisotropyOfANewName());
}

} // namespace
