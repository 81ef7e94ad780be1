#include "viewer/TerrainViewer_Camera.h"

#include <atomic>

#include "viewer/CGLWindow.h"
#include "viewer/WindowRegistry.h"

bool TerrainViewer_Camera::m_bSupportUnderGround = false;

namespace {

// The viewport mode is process-wide: stored for any handle, applied to the
// current viewer's layout.
std::atomic<uint8_t> g_viewportMode{0};

} // namespace

void TerrainViewer_Camera::SetViewportMode(const HWND &hWnd, uint8_t mode) {
    try {
        g_viewportMode = mode;
        if (WindowRegistry::IsCurrentViewer(hWnd))
            WindowRegistry::CurrentWindow()->SetViewportMode(mode);
    } catch (...) {
    }
}

uint8_t TerrainViewer_Camera::GetViewportMode() const {
    return g_viewportMode;
}

void TerrainViewer_Camera::SetSubViewPosition(const HWND &hWnd, float x, float y, float width,
                                              float height) {
    try {
        if (WindowRegistry::IsCurrentViewer(hWnd))
            WindowRegistry::CurrentWindow()->SetSubViewPosition(x, 1.0f - y - height, width,
                                                                height);
    } catch (...) {
    }
}
