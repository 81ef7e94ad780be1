#pragma once

#include "platform/gl/EglWindowPlatform.h"

namespace platform::gl {

// Off-screen windows: a pbuffer of the window's client size on Mesa's
// surfaceless display. A swap finishes the frame; when the host changed
// the client size the pbuffer is remade at that size.
class OffscreenGLPlatform final : public EglWindowPlatform {
public:
    static std::unique_ptr<GLWindowPlatform> Create(HWND hWnd);

private:
    OffscreenGLPlatform(HWND hWnd, EGLDisplay display);
    EGLSurface CreateSurface(EGLConfig config) override;
    void AfterSwap() override;

    int m_surfaceWidth = 0;
    int m_surfaceHeight = 0;
};

} // namespace platform::gl
