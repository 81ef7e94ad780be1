/*
 * Runs a drawing pass whose result ends up in a texture. SetTarget comes first; Begin saves the
 * viewport and tries to bind a frame-buffer object, and End finishes by the way Begin found
 * possible, remembered in m_boundFramebuffer. Begin and End must therefore come in pairs, with the
 * target unchanged between them.
 */
#include "render/CRenderToTexture.h"

#include <GL/glew.h>

#include <cstdio>

#include "render/CGLFrameBufferObject.h"

CRenderToTexture::~CRenderToTexture() {
    Release();
}

void CRenderToTexture::SetTarget(uint32_t texture, int32_t width, int32_t height) {
    m_texture = texture;
    m_width = width;
    m_height = height;
}

void CRenderToTexture::Release() {
    // GLEW leaves function pointers null until they are loaded, so both are tested before the
    // call.
    if (m_framebuffer && glDeleteFramebuffers)
        glDeleteFramebuffers(1, &m_framebuffer);
    if (m_depth && glDeleteRenderbuffers)
        glDeleteRenderbuffers(1, &m_depth);
    m_framebuffer = m_depth = 0;
    // Sizes of 0 make the next BindFramebuffer allocate depth storage again.
    m_depthWidth = m_depthHeight = 0;
}

bool CRenderToTexture::_checkFboStatus() {
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    std::fputs("CRenderToTexture::_checkFboStatus() ERROR: \n", stderr);
    std::fputs(FramebufferStatusText(status), stderr);
    return false;
}

bool CRenderToTexture::BindFramebuffer() {
    if (!m_useFramebuffer || !CGLFrameBufferObject::IsSupported() || !glGenFramebuffers ||
        m_texture == 0 || m_width <= 0 || m_height <= 0)
        return false;
    // Saved so that a pass begun while another frame buffer is bound can return to it.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_previousFramebuffer);
    if (!m_framebuffer)
        glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    // Attached on each pass, since SetTarget may have named another texture.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    if (m_depthWidth < m_width || m_depthHeight < m_height) {
        // The depth buffer only has to cover the target; keep a larger one.
        if (!m_depth)
            glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        // Each side grows on its own: after targets of 512 x 256 and 256 x 512 the buffer is 512 x
        // 512.
        m_depthWidth = m_depthWidth > m_width ? m_depthWidth : m_width;
        m_depthHeight = m_depthHeight > m_height ? m_depthHeight : m_height;
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, m_depthWidth, m_depthHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              m_depth);
    if (!_checkFboStatus()) {
        // The fallback pass draws into the caller's frame buffer, and End copies from there.
        glBindFramebuffer(GL_FRAMEBUFFER, m_previousFramebuffer);
        // The next pass builds them afresh rather than reuse what failed.
        Release();
        return false;
    }
    return true;
}

bool CRenderToTexture::Begin() {
    glGetIntegerv(GL_VIEWPORT, m_previousViewport);
    m_boundFramebuffer = BindFramebuffer();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glViewport(0, 0, m_width, m_height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_active = true;
    return m_boundFramebuffer;
}

void CRenderToTexture::End() {
    if (m_boundFramebuffer) {
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, m_previousFramebuffer);
        m_boundFramebuffer = false;
    } else if (m_texture) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        // Copies from the lower left corner into level 0, whose storage must already cover the
        // target size.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, m_width, m_height);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glViewport(m_previousViewport[0], m_previousViewport[1], m_previousViewport[2],
               m_previousViewport[3]);
    m_active = false;
}
