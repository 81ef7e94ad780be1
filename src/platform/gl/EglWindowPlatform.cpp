/*
 * Maps a window's pixel formats, contexts and surface onto EGL, with the EGL config id as the
 * format number. Control runs in a fixed order: ChoosePixelFormat finds an id, SetPixelFormat
 * turns it into a config and a surface, and only then can CreateContext and MakeCurrent succeed.
 * Contexts are entered in their share group when made and taken out before they are destroyed. The
 * multisample switch and the count of live contexts are shared by the windows of the process.
 */
#include "platform/gl/EglWindowPlatform.h"

#include <atomic>
#include <vector>

#include "platform/gl/EglDisplays.h"
#include "platform/gl/ShareGroups.h"

namespace platform::gl {
namespace {

std::atomic<bool> g_multisampleAvailable{true};
std::atomic<int> g_liveContexts{0};

// EGL treats the colour, depth, stencil and sample sizes as minimums, so 4 samples may also match
// a config with 8. Zero samples asks for no sample buffers explicitly.
std::vector<EGLint> ConfigAttributes(EGLint surfaceBit, int samples) {
    std::vector<EGLint> a = {EGL_SURFACE_TYPE, surfaceBit, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE,     8,          EGL_GREEN_SIZE,      8,
                             EGL_BLUE_SIZE,    8,          EGL_ALPHA_SIZE,      8,
                             EGL_DEPTH_SIZE,   24,         EGL_STENCIL_SIZE,    8};
    if (samples > 0) {
        a.insert(a.end(), {EGL_SAMPLE_BUFFERS, 1, EGL_SAMPLES, samples});
    } else {
        a.insert(a.end(), {EGL_SAMPLE_BUFFERS, 0});
    }
    a.push_back(EGL_NONE);
    return a;
}

} // namespace

void GLWindowPlatform::SetMultisampleAvailable(bool available) {
    g_multisampleAvailable = available;
}

GLContextHandle GLWindowPlatform::CurrentContext() {
    EGLContext c = eglGetCurrentContext();
    return c == EGL_NO_CONTEXT ? nullptr : c;
}

int GLWindowPlatform::LiveContextCount() {
    return g_liveContexts.load();
}

EglWindowPlatform::EglWindowPlatform(HWND hWnd, EGLDisplay display, EGLint surfaceBit)
    : m_hWnd(hWnd), m_display(display), m_surfaceBit(surfaceBit) {}

EglWindowPlatform::~EglWindowPlatform() {
    if (m_surface != EGL_NO_SURFACE) {
        // Released only if this thread draws to it, since EGL keeps a current surface alive after
        // its destruction. The window's contexts are not deleted here; that is DeleteContext's
        // part.
        if (eglGetCurrentSurface(EGL_DRAW) == m_surface)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(m_display, m_surface);
    }
}

int EglWindowPlatform::ChoosePixelFormat(const PixelFormatRequest &request) {
    if (request.samples > 0 && !g_multisampleAvailable)
        return 0;
    const std::vector<EGLint> attributes = ConfigAttributes(m_surfaceBit, request.samples);
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Takes the first config in EGL's own sort order. Only the sample count of the request is
    // looked at.
    if (!eglChooseConfig(m_display, attributes.data(), &config, 1, &count) || count < 1)
        return 0;
    EGLint id = 0;
    eglGetConfigAttrib(m_display, config, EGL_CONFIG_ID, &id);
    return id;
}

int EglWindowPlatform::SamplesOf(int format) const {
    // With a config id in the list EGL ignores other attributes, so this finds that one config or
    // nothing.
    const EGLint attributes[] = {EGL_CONFIG_ID, format, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(m_display, attributes, &config, 1, &count) || count < 1)
        return 0;
    EGLint samples = 0;
    eglGetConfigAttrib(m_display, config, EGL_SAMPLES, &samples);
    return samples;
}

bool EglWindowPlatform::SetPixelFormat(int format) {
    // A bound config also marks the format as set, so a second call is refused.
    if (m_config || format <= 0)
        return false;
    const EGLint attributes[] = {EGL_CONFIG_ID, format, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(m_display, attributes, &config, 1, &count) || count < 1)
        return false;
    EGLSurface surface = CreateSurface(config);
    if (surface == EGL_NO_SURFACE)
        return false;
    // Stored only once the surface exists: after a failed call the window is unchanged and another
    // format can be tried.
    m_config = config;
    m_surface = surface;
    m_format = format;
    return true;
}

GLContextHandle EglWindowPlatform::CreateContext(GLContextHandle shareWith) {
    // The bound API is per thread and starts as OpenGL ES, so it is bound before each creation,
    // whichever thread calls.
    if (!m_config || !eglBindAPI(EGL_OPENGL_API))
        return nullptr;
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    // A window's first context joins the display's share group; the others
    // share with one of its contexts and so join it too.
    EGLContext context = EGL_NO_CONTEXT;
    if (shareWith) {
        context = eglCreateContext(m_display, m_config, static_cast<EGLContext>(shareWith),
                                   attributes);
        if (context != EGL_NO_CONTEXT)
            RegisterContext(context, shareWith);
    } else {
        // CreateAnchoredContext registers the context itself; only the branch above has to do so.
        context = CreateAnchoredContext(m_display, m_config, attributes);
    }
    if (context == EGL_NO_CONTEXT)
        return nullptr;
    ++g_liveContexts;
    return context;
}

bool EglWindowPlatform::MakeCurrent(GLContextHandle context) {
    if (!context)
        return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Without a surface this fails instead of quietly making the context current with nothing to
    // draw to; MakeCurrentWithoutSurface is the way to ask for that.
    if (m_surface == EGL_NO_SURFACE)
        return false;
    return eglMakeCurrent(m_display, m_surface, m_surface, static_cast<EGLContext>(context));
}

bool EglWindowPlatform::MakeCurrentWithoutSurface(GLContextHandle context) {
    return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                          context ? static_cast<EGLContext>(context) : EGL_NO_CONTEXT);
}

void EglWindowPlatform::DeleteContext(GLContextHandle context) {
    if (!context)
        return;
    // EGL puts off destroying a context while it is current. This releases it on the calling
    // thread only; one current on another thread lives on until released there.
    if (eglGetCurrentContext() == context)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Taken out first, because EGL may give the same handle value to a new context once this one
    // is destroyed.
    UnregisterContext(context);
    if (eglDestroyContext(m_display, static_cast<EGLContext>(context)))
        --g_liveContexts;
}

bool EglWindowPlatform::SwapBuffers() {
    if (m_surface == EGL_NO_SURFACE || !eglSwapBuffers(m_display, m_surface))
        return false;
    AfterSwap();
    return true;
}

void EglWindowPlatform::ReplaceSurface(EGLSurface surface) {
    // Read before the release below, which would lose it; the same context is made current again
    // on the new surface.
    EGLContext current = eglGetCurrentContext();
    const bool wasCurrent = eglGetCurrentSurface(EGL_DRAW) == m_surface;
    if (wasCurrent)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(m_display, m_surface);
    m_surface = surface;
    if (wasCurrent)
        eglMakeCurrent(m_display, m_surface, m_surface, current);
}

std::string EglWindowPlatform::PixelFormatExtensions() const {
    std::string extensions = "WGL_ARB_extensions_string WGL_ARB_pixel_format";
    if (g_multisampleAvailable) {
        // Two is the lowest sample count that means multisampling, and as a minimum it matches the
        // higher ones too.
        const std::vector<EGLint> attributes = ConfigAttributes(m_surfaceBit, 2);
        EGLint count = 0;
        // A null array of size 0 asks EGL just for the number of matches.
        if (eglChooseConfig(m_display, attributes.data(), nullptr, 0, &count) && count > 0)
            extensions += " WGL_ARB_multisample";
    }
    return extensions;
}

} // namespace platform::gl
