/*
 * Puts a window's GL output on its X11 window. Create gets the X connection and window id from the
 * window and the EGL display from that connection, giving null if any step fails; CreateSurface
 * later uses the stored id.
 */
#include "platform/gl/X11GLPlatform.h"

#include <EGL/eglext.h>

#include "platform/gl/EglDisplays.h"
#include "platform/window/Window.h"

namespace platform::gl {

std::unique_ptr<GLWindowPlatform> X11GLPlatform::Create(HWND hWnd) {
    NativeWindow native;
    if (!GetNativeWindow(hWnd, &native) || !native.display)
        return nullptr;
    EGLDisplay display = X11Display(native.display);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    return std::unique_ptr<GLWindowPlatform>(new X11GLPlatform(hWnd, display, native.window));
}

X11GLPlatform::X11GLPlatform(HWND hWnd, EGLDisplay display, unsigned long xwindow)
    : EglWindowPlatform(hWnd, display, EGL_WINDOW_BIT), m_xwindow(xwindow) {}

EGLSurface X11GLPlatform::CreateSurface(EGLConfig config) {
    // An extension entry point, so it is looked up at run time; without it no surface is made.
    auto createSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
        eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    if (!createSurface)
        return EGL_NO_SURFACE;
    // The platform call takes a pointer to the X window id.
    return createSurface(m_display, config, &m_xwindow, nullptr);
}

} // namespace platform::gl
