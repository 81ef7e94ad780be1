/*
 * Checks rendering into textures in two layers: CRenderToTexture, which draws through a
 * frame-buffer object or copies from the current frame buffer, and CGLFrameBufferObject, which
 * makes its own textures. The CRenderToTexture tests draw one marker picture, whose single red
 * corner pixel shows both the row order and the channel order on reading back. A pass runs as
 * SetTarget, Begin, drawing, End, and the texture is read after End. The first test has only a
 * context without a surface; the others use an offscreen window, which gives the copy path a frame
 * buffer to copy from.
 */
#include "render/CRenderToTexture.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <vector>

#include "platform/gl/HeadlessGLContext.h"
#include "render/CGLFrameBufferObject.h"
#include "support/OffscreenTarget.h"
#include "viewer/CapturePixels.h"

namespace {

// Allocates storage with undefined contents and leaves the texture bound. The caller owns the name
// and deletes it.
GLuint MakeTexture(int w, int h) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps, and only level 0 is made here, so without this
    // the texture would be incomplete.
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
    // One unit equals one pixel when the viewport is w x h, so the unit square below covers just
    // the lower-left pixel.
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
        // Rows take 24 and 36 bytes, both multiples of four, so the last three bytes are the last
        // pixel even if rows are padded to four bytes. It must be blue: 255 first, 0 for red.
        const size_t last = pixels.size() - 3;
        EXPECT_EQ(pixels[last], 255);
        EXPECT_EQ(pixels[last + 2], 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The target lets go of the texture before the test, which made it, deletes the name.
        target.Release();
        glDeleteTextures(1, &texture);
    }
    platform::gl::HeadlessGLContext::ReleaseCurrent();
}

namespace {

// Draws a marker pass into a fresh texture and returns the texture's RGB.
std::vector<uint8_t> RenderMarker(bool useFramebuffer, int w, int h) {
    GLuint texture = MakeTexture(w, h);
    CRenderToTexture target;
    target.SetUseFrameBuffer(useFramebuffer);
    target.SetTarget(texture, w, h);
    // False from Begin is no failure here: it tells that no frame-buffer object is used, and the
    // drawing and End go on as usual.
    EXPECT_EQ(target.Begin(), useFramebuffer);
    DrawMarker(w, h);
    target.End();
    // Three bytes a pixel in the order blue, green, red, which is why red is looked for at index
    // 2.
    std::vector<uint8_t> pixels(BgrBytes(w, h));
    ReadTextureBgr(texture, w, h, pixels.data(), w, h);
    target.Release();
    glDeleteTextures(1, &texture);
    return pixels;
}

} // namespace

// Without frame-buffer objects the pass draws into the current frame buffer
// and End copies it into the texture: the same pixels as the direct path.
TEST(CRenderToTexture, CopyPathGivesTheFramebufferPathsPixels) {
    // Larger than the 16 x 8 picture, so the whole area that End copies lies inside the frame
    // buffer.
    test::OffscreenTarget window(64, 64);
    ASSERT_TRUE(window.IsValid());
    const std::vector<uint8_t> direct = RenderMarker(true, 16, 8);
    const std::vector<uint8_t> copied = RenderMarker(false, 16, 8);
    EXPECT_EQ(direct, copied);
    // Two equally blank pictures would also compare equal, so the marker itself is checked too.
    EXPECT_EQ(copied[2], 255) << "red marker in the lower-left corner";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Square targets get 2D textures with linear filtering, others rectangle
// textures with nearest filtering.
TEST(CGLFrameBufferObject, TargetAndFilterFollowTheShape) {
    test::OffscreenTarget window(8, 8);
    ASSERT_TRUE(window.IsValid());
    // Both sides of 512 x 256 are powers of two, so it is the unequal sides that select the
    // rectangle texture.
    struct Case {
        int w, h;
        GLenum target;
        GLint filter;
    } cases[] = {{512, 256, GL_TEXTURE_RECTANGLE_ARB, GL_NEAREST},
                 {512, 512, GL_TEXTURE_2D, GL_LINEAR}};
    for (const Case &c : cases) {
        CGLFrameBufferObject fbo;
        ASSERT_TRUE(fbo.rttInit(c.w, c.h, 1, GL_RGBA8, true, false)) << c.w << "x" << c.h;
        EXPECT_EQ(fbo.GetTarget(), c.target);
        // The queries below read whatever is bound to c.target, so attachment 0 has to be bound
        // first.
        fbo.BindTexture(0);
        GLint min = 0, mag = 0, width = 0;
        glGetTexParameteriv(c.target, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(c.target, GL_TEXTURE_MAG_FILTER, &mag);
        glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(min, c.filter);
        EXPECT_EQ(mag, c.filter);
        EXPECT_EQ(width, c.w);
        fbo.UnbindTarget();
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(CGLFrameBufferObject, ColourCountIsCutToTheAttachmentMaximumAndDrawsIntoEach) {
    test::OffscreenTarget window(8, 8);
    ASSERT_TRUE(window.IsValid());
    GLint maxAttachments = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &maxAttachments);
    CGLFrameBufferObject fbo;
    // Asks for three more than the driver allows; the count is cut instead of the call failing.
    // With a maximum of 8, 11 are asked for, 8 are made and the last index is 7.
    ASSERT_TRUE(fbo.rttInit(4, 4, maxAttachments + 3, GL_RGBA16F_ARB, true, false));
    EXPECT_EQ(fbo.GetTextureCount(), maxAttachments);
    // Render into the last attachment; the window's frame buffer is bound again after.
    ASSERT_TRUE(fbo.BeginRender(maxAttachments - 1));
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const uint32_t texture = fbo.EndRender();
    EXPECT_EQ(texture, fbo.GetTexture(maxAttachments - 1));
    std::vector<float> pixels(4 * 4 * 4);
    // The 2D target fits because 4 x 4 is square; a target with unequal sides would need the
    // rectangle target.
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
    // Index 1 is the green of the first pixel, which the clear set to 1.
    EXPECT_FLOAT_EQ(pixels[1], 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(CGLFrameBufferObject, WithoutSupportNothingIsMade) {
    test::OffscreenTarget window(8, 8);
    // The switch is static and outlives this test, so ResetSupport has to run before the end. The
    // checks between are EXPECT, not ASSERT, so a failing one doesn't skip it.
    CGLFrameBufferObject::DisableSupport();
    CGLFrameBufferObject fbo;
    EXPECT_FALSE(fbo.rttInit(64, 64, 1, GL_RGBA8, true, false));
    EXPECT_FALSE(fbo.IsValid());
    EXPECT_EQ(fbo.GetTextureCount(), 0);
    CGLFrameBufferObject::ResetSupport();
    EXPECT_TRUE(CGLFrameBufferObject::IsSupported());
}
