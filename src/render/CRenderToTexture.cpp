#include "render/CRenderToTexture.h"

#include <GL/glew.h>

CRenderToTexture::~CRenderToTexture() {
    Release();
}

void CRenderToTexture::SetTarget(uint32_t texture, int32_t width, int32_t height) {
    m_texture = texture;
    m_width = width;
    m_height = height;
}

void CRenderToTexture::Release() {
    if (m_framebuffer && glDeleteFramebuffers)
        glDeleteFramebuffers(1, &m_framebuffer);
    if (m_depth && glDeleteRenderbuffers)
        glDeleteRenderbuffers(1, &m_depth);
    m_framebuffer = m_depth = 0;
    m_depthWidth = m_depthHeight = 0;
}

bool CRenderToTexture::Begin() {
    m_boundFramebuffer = false;
    glGetIntegerv(GL_VIEWPORT, m_previousViewport);
    if (!glGenFramebuffers || m_texture == 0 || m_width <= 0 || m_height <= 0)
        return false;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_previousFramebuffer);
    if (!m_framebuffer)
        glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    if (m_depthWidth < m_width || m_depthHeight < m_height) {
        // The depth buffer only has to cover the target; keep a larger one.
        if (!m_depth)
            glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        m_depthWidth = m_depthWidth > m_width ? m_depthWidth : m_width;
        m_depthHeight = m_depthHeight > m_height ? m_depthHeight : m_height;
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, m_depthWidth, m_depthHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              m_depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, m_previousFramebuffer);
        return false;
    }
    m_boundFramebuffer = true;
    glViewport(0, 0, m_width, m_height);
    return true;
}

void CRenderToTexture::End() {
    if (m_boundFramebuffer) {
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, m_previousFramebuffer);
        m_boundFramebuffer = false;
    } else if (m_texture) {
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, m_width, m_height);
    }
    glViewport(m_previousViewport[0], m_previousViewport[1], m_previousViewport[2],
               m_previousViewport[3]);
}
