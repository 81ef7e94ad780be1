/*
 * Chooses a window's GL implementation by its kind: X11 windows get the X11 one, other kinds the
 * off-screen one, unknown handles null.
 */
#include "platform/gl/GLWindowPlatform.h"

#include "platform/gl/OffscreenGLPlatform.h"
#include "platform/gl/X11GLPlatform.h"
#include "platform/window/Window.h"

namespace platform::gl {

std::unique_ptr<GLWindowPlatform> GLWindowPlatform::Create(HWND hWnd) {
    if (!IsWindow(hWnd))
        return nullptr;
    if (GetWindowKind(hWnd) == WindowKind::X11)
        return X11GLPlatform::Create(hWnd);
    return OffscreenGLPlatform::Create(hWnd);
}

} // namespace platform::gl
