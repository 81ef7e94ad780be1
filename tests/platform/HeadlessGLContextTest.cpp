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
