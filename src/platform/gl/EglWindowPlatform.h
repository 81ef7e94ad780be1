#pragma once

#include <EGL/egl.h>

#include "platform/gl/GLWindowPlatform.h"

namespace platform::gl {

// What the X11 and off-screen platforms share: configs, contexts, the
// make-current rules. Subclasses create and keep the surface.
class EglWindowPlatform : public GLWindowPlatform {
public:
    int ChoosePixelFormat(const PixelFormatRequest &request) override;
    bool SetPixelFormat(int format) override;
    int PixelFormat() const override { return m_format; }
    int SamplesOf(int format) const override;
    GLContextHandle CreateContext(GLContextHandle shareWith) override;
    bool MakeCurrent(GLContextHandle context) override;
    bool MakeCurrentWithoutSurface(GLContextHandle context) override;
    void DeleteContext(GLContextHandle context) override;
    bool SwapBuffers() override;
    std::string PixelFormatExtensions() const override;
    ~EglWindowPlatform() override;

protected:
    EglWindowPlatform(HWND hWnd, EGLDisplay display, EGLint surfaceBit);
    virtual EGLSurface CreateSurface(EGLConfig config) = 0;
    // Called after each swap, on the thread that has the surface current.
    virtual void AfterSwap() {}
    void ReplaceSurface(EGLSurface surface);

    HWND m_hWnd;
    EGLDisplay m_display;
    EGLint m_surfaceBit;
    EGLConfig m_config = nullptr;
    EGLSurface m_surface = EGL_NO_SURFACE;
    int m_format = 0;
};

} // namespace platform::gl
