/*
 * Adapts one CGLWindow to the interface its captures use. Calls reach straight into the window's
 * own fields, so a capture shares the GL lock, contexts, layout and scene with normal drawing, and
 * a size or suspension set here changes the window itself. The host holds no state besides the
 * reference.
 */
#include "viewer/GLWindowCaptureHost.h"

#include "platform/window/Window.h"
#include "viewer/CGLWindow.h"

platform::CriticalSection &GLWindowCaptureHost::GLLock() {
    return m_window.m_glLock;
}

bool GLWindowCaptureHost::MakeCaptureContextCurrent() {
    return m_window.MakeCaptureContextCurrent();
}

void GLWindowCaptureHost::ReleaseCaptureContext() {
    m_window.ReleaseCaptureContext();
}

// Returns false without a device or a render context. If the render context is already current the
// switch is skipped, which still counts as success.
bool GLWindowCaptureHost::MakeRenderContextCurrent() {
    platform::gl::GLWindowPlatform *device = m_window.Device();
    if (!device || !m_window.m_hRC)
        return false;
    if (platform::gl::GLWindowPlatform::CurrentContext() == m_window.m_hRC)
        return true;
    return device->MakeCurrent(m_window.m_hRC);
}

void GLWindowCaptureHost::GetClientSize(int32_t &width, int32_t &height) {
    platform::Rect client;
    if (platform::GetClientRect(m_window.m_hWnd, &client)) {
        width = client.right - client.left;
        height = client.bottom - client.top;
    } else {
        // A failed query gives 0 x 0, so the outputs are set on both paths.
        width = height = 0;
    }
}

void GLWindowCaptureHost::GetSizeFields(int32_t &width, int32_t &height) {
    const CGLWindow::ClientExtent size = m_window.ClientSize();
    width = size.width;
    height = size.height;
}

// The window's stored size and the scene's view size must change together, or the scene would work
// with a different size than GetSizeFields reports.
void GLWindowCaptureHost::SetSizeFields(int32_t width, int32_t height) {
    m_window.StoreClientSize(width, height);
    m_window.m_scene.SetViewSize(width, height);
}

bool GLWindowCaptureHost::NpotTextures() const {
    return m_window.m_bNpotTextures;
}

uint8_t GLWindowCaptureHost::InteractionMode() const {
    return m_window.m_interactionMode;
}

void GLWindowCaptureHost::SetSceneSuspended(bool suspended) {
    m_window.m_sceneSuspended = suspended;
}

ViewLayout &GLWindowCaptureHost::Layout() {
    return *m_window.m_views;
}

ViewScene &GLWindowCaptureHost::Scene() {
    return m_window.m_scene;
}

FrameContext *GLWindowCaptureHost::Frame() {
    return &m_window.GetFrameContext();
}

void GLWindowCaptureHost::DrawOverlayLabels(int32_t left, int32_t bottom, int32_t width,
                                            int32_t height) {
    m_window.RunTextPass(CGLWindow::OverlayArea{left, bottom, width, height});
}
