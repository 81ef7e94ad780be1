/*
 * Gives a window without a screen an EGL pbuffer to draw into. Create yields null when there is no
 * surfaceless display. CreateSurface records the size it used, and AfterSwap compares that record
 * with the current client size to decide whether to remake the surface.
 */
#include "platform/gl/OffscreenGLPlatform.h"

#include <GL/gl.h>

#include "platform/gl/EglDisplays.h"
#include "platform/window/Window.h"

namespace platform::gl {

std::unique_ptr<GLWindowPlatform> OffscreenGLPlatform::Create(HWND hWnd) {
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    return std::unique_ptr<GLWindowPlatform>(new OffscreenGLPlatform(hWnd, display));
}

// eglCreatePbufferSurface accepts only a config that supports pbuffers, hence this surface bit.
OffscreenGLPlatform::OffscreenGLPlatform(HWND hWnd, EGLDisplay display)
    : EglWindowPlatform(hWnd, display, EGL_PBUFFER_BIT) {}

EGLSurface OffscreenGLPlatform::CreateSurface(EGLConfig config) {
    Rect client;
    if (!GetClientRect(m_hWnd, &client))
        return EGL_NO_SURFACE;
    // A pbuffer cannot be empty; a zero-sized client still gets one pixel.
    m_surfaceWidth = client.right > 0 ? client.right : 1;
    m_surfaceHeight = client.bottom > 0 ? client.bottom : 1;
    const EGLint attributes[] = {EGL_WIDTH, m_surfaceWidth, EGL_HEIGHT, m_surfaceHeight, EGL_NONE};
    return eglCreatePbufferSurface(m_display, config, attributes);
}

void OffscreenGLPlatform::AfterSwap() {
    // Nothing presents a pbuffer: finishing makes the frame's cost real, as
    // presenting a window would.
    glFinish();
    Rect client;
    if (!GetClientRect(m_hWnd, &client))
        return;
    // Clamped exactly as in CreateSurface: a 0 x 0 client compared unclamped with the recorded 1 x
    // 1 would remake the pbuffer after each swap.
    const int width = client.right > 0 ? client.right : 1;
    const int height = client.bottom > 0 ? client.bottom : 1;
    if (width == m_surfaceWidth && height == m_surfaceHeight)
        return;
    EGLSurface surface = CreateSurface(m_config);
    if (surface != EGL_NO_SURFACE)
        ReplaceSurface(surface);
}

} // namespace platform::gl
