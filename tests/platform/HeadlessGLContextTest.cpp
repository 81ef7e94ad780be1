#include <gtest/gtest.h>

#include <GL/glew.h>

#include "support/OffscreenTarget.h"

TEST(HeadlessGLContext, ClearsAndReadsBack) {
    test::OffscreenTarget target(8, 8);
    ASSERT_TRUE(target.IsValid());
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(target.PixelRGBA(3, 3), 0xFF0000FFu);
}

TEST(HeadlessGLContext, SharedContextSeesTextures) {
    platform::gl::HeadlessGLContext main;
    ASSERT_TRUE(main.MakeCurrent());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    platform::gl::HeadlessGLContext shared(&main);
    ASSERT_TRUE(shared.MakeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    platform::gl::HeadlessGLContext::ReleaseCurrent();
}

// Process-wide GL objects (the glyph atlas) outlive the context that made
// them only when every context shares with the anchor.
TEST(HeadlessGLContext, AnchoredContextKeepsTexturesOfOneGone) {
    using platform::gl::HeadlessGLContext;
    GLuint texture = 0;
    {
        HeadlessGLContext first(HeadlessGLContext::ShareGroup::Anchored);
        ASSERT_TRUE(first.MakeCurrent());
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        const uint8_t pixels[4 * 4 * 4] = {};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glFinish();
    }
    HeadlessGLContext second(HeadlessGLContext::ShareGroup::Anchored);
    ASSERT_TRUE(second.MakeCurrent());
    ASSERT_TRUE(glIsTexture(texture));
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 4);
    glDeleteTextures(1, &texture);
    HeadlessGLContext::ReleaseCurrent();
}
