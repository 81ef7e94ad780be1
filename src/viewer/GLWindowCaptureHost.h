/*
 * Lets window captures work on a CGLWindow through the CaptureWindow interface; a forward
 * declaration of the window is enough here, because the class stores just a reference and leaves
 * the member access to its source file.
 */
#pragma once

#include "viewer/WindowCapture.h"

class CGLWindow;

// The render window as its captures see it: GL lock and contexts, size
// fields, layout and scene.
class GLWindowCaptureHost final : public CaptureWindow {
public:
    explicit GLWindowCaptureHost(CGLWindow &window) : m_window(window) {}

    platform::CriticalSection &GLLock() override;
    bool MakeCaptureContextCurrent() override;
    void ReleaseCaptureContext() override;
    bool MakeRenderContextCurrent() override;
    void GetClientSize(int32_t &width, int32_t &height) override;
    void GetSizeFields(int32_t &width, int32_t &height) override;
    void SetSizeFields(int32_t width, int32_t height) override;
    bool NpotTextures() const override;
    uint8_t InteractionMode() const override;
    void SetSceneSuspended(bool suspended) override;
    ViewLayout &Layout() override;
    ViewScene &Scene() override;
    FrameContext *Frame() override;
    void DrawOverlayLabels(int32_t left, int32_t bottom, int32_t width, int32_t height) override;

private:
    // Not owned: the window must outlive this host, which stays bound to it for life.
    CGLWindow &m_window;
};
