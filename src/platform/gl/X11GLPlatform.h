#pragma once

#include "platform/gl/EglWindowPlatform.h"

namespace platform::gl {

// X11 windows: an EGL window surface on the window's X connection.
class X11GLPlatform final : public EglWindowPlatform {
public:
    static std::unique_ptr<GLWindowPlatform> Create(HWND hWnd);

private:
    X11GLPlatform(HWND hWnd, EGLDisplay display, unsigned long xwindow);
    EGLSurface CreateSurface(EGLConfig config) override;

    unsigned long m_xwindow;
};

} // namespace platform::gl
