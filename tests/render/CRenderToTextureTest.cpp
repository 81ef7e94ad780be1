#include "render/CRenderToTexture.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <vector>

#include "platform/gl/HeadlessGLContext.h"
#include "viewer/CapturePixels.h"

namespace {

GLuint MakeTexture(int w, int h) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    return texture;
}

// Clears to blue and fills the lower-left pixel with red (window coordinates).
void DrawMarker(int w, int h) {
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
}

} // namespace

// A context without any surface draws into the texture through the
// frame-buffer object, and the read-back is blue-green-red, bottom row first.
TEST(CRenderToTexture, DrawsIntoTextureWithoutSurface) {
    platform::gl::HeadlessGLContext context;
    ASSERT_TRUE(context.MakeCurrent());
    ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
    struct Case {
        int textureW, textureH, w, h; // texture larger than the picture: lower-left kept
    } cases[] = {{8, 4, 8, 4}, {16, 8, 12, 4}};
    for (const Case &c : cases) {
        GLuint texture = MakeTexture(c.textureW, c.textureH);
        CRenderToTexture target;
        target.SetTarget(texture, c.textureW, c.textureH);
        ASSERT_TRUE(target.Begin());
        DrawMarker(c.w, c.h);
        target.End();
        std::vector<uint8_t> pixels(BgrBytes(c.w, c.h));
        ReadTextureBgr(texture, c.textureW, c.textureH, pixels.data(), c.w, c.h);
        EXPECT_EQ(pixels[0], 0);
        EXPECT_EQ(pixels[1], 0);
        EXPECT_EQ(pixels[2], 255) << "red marker first";
        EXPECT_EQ(pixels[3], 255) << "blue next to it";
        const size_t last = pixels.size() - 3;
        EXPECT_EQ(pixels[last], 255);
        EXPECT_EQ(pixels[last + 2], 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        target.Release();
        glDeleteTextures(1, &texture);
    }
    platform::gl::HeadlessGLContext::ReleaseCurrent();
}
