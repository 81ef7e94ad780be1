#include "viewer/TerrainViewer_Camera.h"

#include <atomic>

#include "viewer/GuardedViewerCall.h"

bool TerrainViewer_Camera::m_bSupportUnderGround = false;

namespace {

// The viewport mode is process-wide: stored for any handle, applied to the
// current viewer's layout.
std::atomic<uint8_t> g_viewportMode{0};

} // namespace

void TerrainViewer_Camera::SetViewportMode(const HWND &hWnd, uint8_t mode) {
    g_viewportMode = mode;
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetViewportMode(mode); });
}

uint8_t TerrainViewer_Camera::GetViewportMode() const {
    return g_viewportMode;
}

void TerrainViewer_Camera::SetSubViewPosition(const HWND &hWnd, float x, float y, float width,
                                              float height) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) {
        window.SetSubViewPosition(x, 1.0f - y - height, width, height);
    });
}
