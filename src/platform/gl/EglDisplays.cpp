#include "platform/gl/EglDisplays.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/gl/DriverLock.h"
#include "platform/gl/ShareGroups.h"

namespace platform::gl {
namespace {

PFNEGLGETPLATFORMDISPLAYEXTPROC PlatformDisplayEntry() {
    static auto entry = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    return entry;
}

EGLDisplay InitialisedDisplay(EGLenum platform, void *nativeDisplay) {
    auto getPlatformDisplay = PlatformDisplayEntry();
    if (!getPlatformDisplay)
        return EGL_NO_DISPLAY;
    EGLDisplay d = getPlatformDisplay(platform, nativeDisplay, nullptr);
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr))
        return EGL_NO_DISPLAY;
    return d;
}

bool HasDisplayExtension(EGLDisplay display, const char *name) {
    const char *extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!extensions)
        return false;
    const size_t length = std::strlen(name);
    for (const char *at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name))
        if ((at == extensions || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

} // namespace

namespace {

// The anchors of the displays, made on first use. Held while a context is
// made sharing with one, so that an anchor is never released between being
// handed out and being shared with.
struct Anchors {
    std::mutex mutex;
    std::map<EGLDisplay, EGLContext> byDisplay;
};

// Never destroyed: contexts may end after static objects at process exit.
Anchors &TheAnchors() {
    static Anchors *anchors = new Anchors;
    return *anchors;
}

EGLContext AnchorLocked(Anchors &anchors, EGLDisplay display, EGLConfig config) {
    auto it = anchors.byDisplay.find(display);
    if (it != anchors.byDisplay.end())
        return it->second;
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    // Windows of one display may choose different configs (multisampled or
    // not): an anchor of no config suits them all.
    EGLConfig anchorConfig =
        HasDisplayExtension(display, "EGL_KHR_no_config_context") ? EGL_NO_CONFIG_KHR : config;
    EGLContext anchor = eglCreateContext(display, anchorConfig, EGL_NO_CONTEXT, attributes);
    if (anchor == EGL_NO_CONTEXT)
        return EGL_NO_CONTEXT;
    anchors.byDisplay.emplace(display, anchor);
    RegisterContext(anchor, nullptr);
    return anchor;
}

} // namespace

EGLContext CreateAnchoredContext(EGLDisplay display, EGLConfig config, const int32_t *attributes) {
    if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API))
        return EGL_NO_CONTEXT;
    Anchors &anchors = TheAnchors();
    std::lock_guard lock(anchors.mutex);
    EGLContext anchor = AnchorLocked(anchors, display, config);
    if (anchor == EGL_NO_CONTEXT)
        return EGL_NO_CONTEXT;
    EGLContext context = eglCreateContext(display, config, anchor, attributes);
    if (context != EGL_NO_CONTEXT)
        RegisterContext(context, anchor);
    return context;
}

size_t ReleaseLoneShareGroupAnchors() {
    // The driver frees a context's state while other contexts of the display
    // may walk it; the windows' drawing takes this lock before the anchors'
    // (a render thread makes its context under it).
    DriverLock driver;
    Anchors &anchors = TheAnchors();
    std::lock_guard lock(anchors.mutex);
    size_t released = 0;
    for (auto it = anchors.byDisplay.begin(); it != anchors.byDisplay.end();) {
        const auto [display, anchor] = *it;
        // The anchor is never made current: with no other context of its
        // group left, destroying it ends the group at once.
        if (ContextsInGroupOf(anchor) != 1) {
            ++it;
            continue;
        }
        UnregisterContext(anchor);
        eglDestroyContext(display, anchor);
        it = anchors.byDisplay.erase(it);
        ++released;
    }
    return released;
}

EGLDisplay SurfacelessDisplay() {
    static EGLDisplay display =
        InitialisedDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
    return display;
}

EGLDisplay X11Display(void *xDisplay) {
    // EGL hands back the same display for the same native connection; the
    // map only spares repeated initialisation.
    static std::mutex mutex;
    static std::map<void *, EGLDisplay> displays;
    std::lock_guard lock(mutex);
    auto it = displays.find(xDisplay);
    if (it != displays.end())
        return it->second;
    EGLDisplay d = InitialisedDisplay(EGL_PLATFORM_X11_KHR, xDisplay);
    displays.emplace(xDisplay, d);
    return d;
}

} // namespace platform::gl
