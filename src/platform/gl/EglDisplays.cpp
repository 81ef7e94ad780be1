#include "platform/gl/EglDisplays.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <map>
#include <mutex>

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

EGLContext ShareGroupAnchor(EGLDisplay display, EGLConfig config) {
    if (display == EGL_NO_DISPLAY)
        return EGL_NO_CONTEXT;
    static std::mutex mutex;
    static std::map<EGLDisplay, EGLContext> anchors;
    std::lock_guard lock(mutex);
    auto it = anchors.find(display);
    if (it != anchors.end())
        return it->second;
    if (!eglBindAPI(EGL_OPENGL_API))
        return EGL_NO_CONTEXT;
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    // Windows of one display may choose different configs (multisampled or
    // not): an anchor of no config suits them all.
    EGLConfig anchorConfig =
        HasDisplayExtension(display, "EGL_KHR_no_config_context") ? EGL_NO_CONFIG_KHR : config;
    EGLContext anchor = eglCreateContext(display, anchorConfig, EGL_NO_CONTEXT, attributes);
    if (anchor == EGL_NO_CONTEXT)
        return EGL_NO_CONTEXT;
    anchors.emplace(display, anchor);
    RegisterContext(anchor, nullptr);
    return anchor;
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
