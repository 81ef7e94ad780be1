/*
 * Lets passes draw into textures instead of the window. rttInit builds the frame buffer with its
 * attachments and keeps it only if the GL calls it complete; BeginRender and EndRender then
 * bracket each pass, with m_active marking an open one. Whether the GL has frame-buffer objects is
 * probed once and shared by all objects of the class. Apart from the static switches and plain
 * getters, the methods need the GL context current.
 */
#include "render/CGLFrameBufferObject.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/LogFile.h"
#include "platform/gl/HeadlessGLContext.h"

namespace {

enum SupportState : int { kUnknown = 0, kSupported = 1, kUnsupported = 2 };
// Kept for the whole process. The separate unknown state lets a negative probe be remembered as
// well as a positive one.
std::atomic<int> g_fboSupport{kUnknown};

} // namespace

// The texts bring their own tab and line end, because fputs adds none.
const char *FramebufferStatusText(uint32_t status) {
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT:
        return "\tGL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT:
        return "\tGL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
        return "\tGL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
        return "\tGL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT:
        return "\tGL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT\n";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT:
        return "\tGL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT\n";
    case GL_FRAMEBUFFER_UNSUPPORTED_EXT:
        return "\tGL_FRAMEBUFFER_UNSUPPORTED_EXT\n";
    default:
        return "Unknown ERROR\n";
    }
}

bool CGLFrameBufferObject::IsSupported() {
    int state = g_fboSupport.load();
    if (state == kUnknown) {
        // GLEW fills its extension flags during initialisation, so the flag is read after it. A
        // failed probe is stored too and stands until ResetSupport.
        state = platform::gl::InitGlewForCurrentContext() && GLEW_EXT_framebuffer_object
                    ? kSupported
                    : kUnsupported;
        g_fboSupport.store(state);
    }
    return state == kSupported;
}

void CGLFrameBufferObject::ResetSupport() {
    g_fboSupport.store(kUnknown);
}

void CGLFrameBufferObject::DisableSupport() {
    g_fboSupport.store(kUnsupported);
}

CGLFrameBufferObject::CGLFrameBufferObject() {
    IsSupported();
}

CGLFrameBufferObject::~CGLFrameBufferObject() {
    Release();
}

bool CGLFrameBufferObject::rttInit(int width, int height, int colourCount, int internalFormat,
                                   bool depth, bool stencil) {
    // Lets a second call replace the old target, and means a refused call leaves no GL objects
    // behind.
    Release();
    if (!IsSupported() || width <= 0 || height <= 0 || colourCount <= 0) {
        m_valid = false;
        return false;
    }
    m_width = width;
    m_height = height;
    m_internalFormat = internalFormat;
    // 512 × 512 gives a 2D texture, 1024 × 768 a rectangle texture. Rectangle textures are
    // addressed in texels, here 0 to 1024 and 0 to 768, not 0 to 1, so drawing code has to ask
    // GetTarget.
    m_target = width == height ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
    m_filter = width == height ? GL_LINEAR : GL_NEAREST;

    GLint previous = 0;
    // The caller may be drawing into another frame buffer, so its binding is remembered and put
    // back on success and failure alike.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous);
    // Empties the queue of older errors, so that the check below reports what the two calls after
    // it raised.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenFramebuffersEXT(1, &m_framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
    const GLenum error = glGetError();
    // An error here is logged and the build goes on; the completeness check at the end decides.
    // GL_INVALID_ENUM is passed over without a log line.
    if (error != GL_NO_ERROR && error != GL_INVALID_ENUM)
        g_reportLog.ErrorA("OpenGL ERROR in CGLFrameBufferObject::rttInit() pos 1: '%s'.",
                           reinterpret_cast<const char *>(gluErrorString(error)));
    // The EXT extension wants all attachments of one size, so the renderbuffers take the same
    // width and height as the colour textures.
    if (depth) {
        glGenRenderbuffersEXT(1, &m_depth);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_depth);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, width, height);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                     GL_RENDERBUFFER_EXT, m_depth);
    }
    if (stencil) {
        glGenRenderbuffersEXT(1, &m_stencil);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_stencil);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_STENCIL_INDEX8_EXT, width, height);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT,
                                     GL_RENDERBUFFER_EXT, m_stencil);
    }
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);

    GLint maxAttachments = 1;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &maxAttachments);
    // Asking for 16 textures where the GL allows 8 gives 8. The methods that take an index check
    // it against this cut count, so callers should read GetTextureCount.
    m_textures.assign(static_cast<size_t>(std::min(colourCount, int(maxAttachments))), 0);
    glGenTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
    for (size_t i = 0; i < m_textures.size(); ++i) {
        glBindTexture(m_target, m_textures[i]);
        glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, m_filter);
        // Level 0 is the one level allocated, and the default minifying filter expects mipmaps;
        // without this line the texture would be incomplete.
        glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, m_filter);
        glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The null pointer reserves storage with undefined contents, which BeginRender clears
        // before drawing. The storage follows internalFormat; GL_RGB and the byte type describe
        // source data that is not there.
        glTexImage2D(m_target, 0, internalFormat, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     nullptr);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GLenum(GL_COLOR_ATTACHMENT0_EXT + i),
                                  m_target, m_textures[i], 0);
    }
    glBindTexture(m_target, 0);
    // The status is that of the bound frame buffer, so it is asked before the caller's binding
    // returns.
    m_valid = _checkFboStatus();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(previous));
    if (!m_valid)
        Release();
    return m_valid;
}

bool CGLFrameBufferObject::_checkFboStatus() {
    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT)
        return true;
    std::fputs("CRenderImageEffect::_checkFboStatus() ERROR: \n", stderr);
    std::fputs(FramebufferStatusText(status), stderr);
    return false;
}

void CGLFrameBufferObject::BindTexture(int n) {
    if (n >= 0 && n < GetTextureCount())
        glBindTexture(m_target, m_textures[static_cast<size_t>(n)]);
}

// The target is 0 until an rttInit has got past its checks, and there is nothing to unbind then.
void CGLFrameBufferObject::UnbindTarget() {
    if (m_target)
        glBindTexture(m_target, 0);
}

uint32_t CGLFrameBufferObject::GetTexture(int n) const {
    return n >= 0 && n < GetTextureCount() ? m_textures[static_cast<size_t>(n)] : 0;
}

// Zeroed names and the emptied list make a repeated call delete nothing. A pass must be ended
// first: with m_active at -1, EndRender returns 0 and neither restores the binding nor pops the
// attributes.
void CGLFrameBufferObject::Release() {
    if (m_framebuffer)
        glDeleteFramebuffersEXT(1, &m_framebuffer);
    if (m_depth)
        glDeleteRenderbuffersEXT(1, &m_depth);
    if (m_stencil)
        glDeleteRenderbuffersEXT(1, &m_stencil);
    if (!m_textures.empty())
        glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
    m_textures.clear();
    m_framebuffer = m_depth = m_stencil = 0;
    m_active = -1;
    m_valid = false;
}

bool CGLFrameBufferObject::BeginRender(int n) {
    if (!m_valid || n < 0 || n >= GetTextureCount())
        return false;
    // There is one slot for the previous binding, so passes of the same object must not be nested.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &m_previousFramebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
    glPushAttrib(GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT);
    // glClear leaves depth untouched while the depth mask is off, so the mask is set first; the
    // pushed depth attributes bring the caller's mask back.
    glDepthMask(GL_TRUE);
    glViewport(0, 0, m_width, m_height);
    glDrawBuffer(GLenum(GL_COLOR_ATTACHMENT0_EXT + n));
    // Uses the clear colour in force, which the caller sets beforehand.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_active = n;
    return true;
}

uint32_t CGLFrameBufferObject::EndRender() {
    // Without an open pass nothing was pushed, so popping would disturb the caller's attribute
    // stack. A refused BeginRender may therefore still be followed by EndRender.
    if (m_active < 0)
        return 0;
    // Waits until the GL has finished the pass before the texture is handed out.
    glFinish();
    // Back on the previous frame buffer first, so the restored draw buffer
    // is one that frame buffer accepts.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(m_previousFramebuffer));
    glPopAttrib();
    // Read before m_active is reset, since GetTexture(-1) gives 0.
    const uint32_t texture = GetTexture(m_active);
    m_active = -1;
    return texture;
}
