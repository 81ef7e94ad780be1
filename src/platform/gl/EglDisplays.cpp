#include "platform/gl/EglDisplays.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <map>
#include <mutex>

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

} // namespace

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
