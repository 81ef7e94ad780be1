/*
 * Gives tests somewhere to draw without a window and reads the result back as RGBA.
 * OffscreenTarget makes its own context current and leaves its frame buffer bound; its read
 * methods use whatever frame buffer is bound at that moment, so they see another target while a
 * ScopedColourTarget is alive. The scoped target borrows the current context and puts the earlier
 * binding and viewport back.
 */
#include "support/OffscreenTarget.h"

#include <GL/glew.h>

namespace test {

namespace {

// A new frame-buffer object with an RGBA8 colour buffer of the size, bound.
void BindColourFramebuffer(int width, int height, unsigned &framebuffer, unsigned &colour) {
    glGenFramebuffers(1, &framebuffer);
    // Both objects stay bound on return, so the caller can attach more buffers and check
    // completeness straight away.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
}

} // namespace

OffscreenTarget::OffscreenTarget(int width, int height,
                                 platform::gl::HeadlessGLContext::ShareGroup group)
    : m_context(std::make_unique<platform::gl::HeadlessGLContext>(group)), m_width(width),
      m_height(height) {
    // Without a context no GL call is made: m_valid stays false and the names stay 0, which the
    // destructor relies on to skip its clean-up.
    if (!m_context->MakeCurrent())
        return;
    BindColourFramebuffer(width, height, m_framebuffer, m_colour);
    glGenRenderbuffers(1, &m_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              m_depth);
    m_valid = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // A new frame buffer does not change the viewport, so it is set to the target's size here.
    glViewport(0, 0, width, height);
}

OffscreenTarget::~OffscreenTarget() {
    // The context member is destroyed after this body, so it still exists while the names are
    // deleted.
    if (m_framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteRenderbuffers(1, &m_colour);
        glDeleteRenderbuffers(1, &m_depth);
    }
}

std::vector<uint8_t> OffscreenTarget::ReadRGBA() const {
    std::vector<uint8_t> pixels(static_cast<size_t>(m_width) * m_height * 4);
    // Rows are packed without padding to match the vector's size. The bottom row comes first, so
    // pixel (x, y) starts at byte (y * width + x) * 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

uint32_t OffscreenTarget::PixelRGBA(int x, int y) const {
    uint8_t p[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    // Red lands in the highest byte whatever the machine's byte order: opaque red is 0xFF0000FF.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t TexturePixelRGBA(unsigned texture, int x, int y) {
    GLint previous = 0, width = 0, height = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    uint32_t rgba = 0;
    // A texture with no level 0 reports size 0, so every coordinate fails this test and the result
    // is 0.
    if (x >= 0 && y >= 0 && x < width && y < height) {
        // glGetTexImage copies the whole level, so the buffer must hold all of it even for one
        // texel. In a texture 4 wide, texel (1, 2) starts at byte 36.
        std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        const uint8_t *p = &texels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        rgba = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return rgba;
}

ScopedColourTarget::ScopedColourTarget(int width, int height) {
    // Binding and viewport are saved first, because the next steps overwrite both.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, m_previousViewport);
    BindColourFramebuffer(width, height, m_framebuffer, m_colour);
    m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, width, height);
}

ScopedColourTarget::~ScopedColourTarget() {
    // The earlier frame buffer is bound before the deletion, since deleting a bound one would
    // switch to frame buffer 0. Nested targets must end in reverse order.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_previousFramebuffer));
    glViewport(m_previousViewport[0], m_previousViewport[1], m_previousViewport[2],
               m_previousViewport[3]);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteFramebuffers(1, &m_framebuffer);
}

int OffscreenTarget::CountPixelsOtherThan(uint32_t background) const {
    glFinish();
    int painted = 0;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            painted += PixelRGBA(x, y) != background;
    return painted;
}

} // namespace test
