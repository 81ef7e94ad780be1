/*
 * Makes, uses and destroys an OpenGL context that has no surface, on the process's surfaceless
 * display. Both constructors go through Impl::Create, which reports failure only by leaving the
 * context empty, so callers check IsValid or the result of MakeCurrent. MakeCurrent also loads the
 * GL entry points, so GL calls belong after it has succeeded.
 */
#include "platform/gl/HeadlessGLContext.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <mutex>

#include "platform/gl/EglDisplays.h"
#include "platform/gl/ShareGroups.h"

namespace platform::gl {

struct HeadlessGLContext::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;

    // share: the context to share with; anchored: the display's anchor
    // instead.
    void Create(EGLContext share, bool anchored) {
        EGLDisplay surfaceless = SurfacelessDisplay();
        if (surfaceless == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API))
            return;
        // The surface type is named because EGL otherwise asks for configs that can draw to
        // windows. No pbuffer is ever made here.
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                           EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24,
                                           EGL_STENCIL_SIZE, 8, EGL_NONE};
        EGLConfig config;
        EGLint count = 0;
        if (!eglChooseConfig(surfaceless, configAttributes, &config, 1, &count) || count < 1)
            return;
        const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        if (anchored) {
            context = CreateAnchoredContext(surfaceless, config, contextAttributes);
        } else {
            context = eglCreateContext(surfaceless, config, share, contextAttributes);
            if (context != EGL_NO_CONTEXT)
                RegisterContext(context, share);
        }
        // Set only on success, so a failed creation leaves both members empty.
        if (context != EGL_NO_CONTEXT)
            display = surfaceless;
    }
};

HeadlessGLContext::HeadlessGLContext(const HeadlessGLContext* shareWith)
    : m_impl(std::make_unique<Impl>()) {
    // A null or invalid partner is not an error: the context then starts a share group of its own.
    m_impl->Create(shareWith && shareWith->IsValid() ? shareWith->m_impl->context : EGL_NO_CONTEXT,
                   false);
}

HeadlessGLContext::HeadlessGLContext(ShareGroup group) : m_impl(std::make_unique<Impl>()) {
    m_impl->Create(EGL_NO_CONTEXT, group == ShareGroup::Anchored);
}

HeadlessGLContext::~HeadlessGLContext() {
    if (!IsValid())
        return;
    // Released first, as EGL would keep a current context alive past its destruction.
    if (eglGetCurrentContext() == m_impl->context)
        ReleaseCurrent();
    UnregisterContext(m_impl->context);
    // The display stays initialised: terminating it unloads the driver.
    eglDestroyContext(m_impl->display, m_impl->context);
}

bool HeadlessGLContext::IsValid() const { return m_impl->context != EGL_NO_CONTEXT; }

bool HeadlessGLContext::MakeCurrent() {
    if (!IsValid())
        return false;
    if (!eglMakeCurrent(m_impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_impl->context))
        return false;
    return InitGlewForCurrentContext();
}

void HeadlessGLContext::ReleaseCurrent() {
    // Works on the calling thread's current display, so it releases whatever context is current
    // there, whichever object made it.
    EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool InitGlewForCurrentContext() {
    // GLEW keeps its entry points and its switches in process-wide variables
    // that every context's start-up writes: one thread at a time.
    static std::mutex glewMutex;
    std::lock_guard lock(glewMutex);
    // Makes GLEW load entry points even where the driver's extension string does not list them.
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    constexpr GLenum kNoGlxDisplay = 4;
    if (result == GLEW_OK)
        return true;
    // With this result the entry points may still be loaded, so a non-null glGenFramebuffers
    // decides; other errors fail.
    return result == kNoGlxDisplay && glGenFramebuffers != nullptr;
}

} // namespace platform::gl
