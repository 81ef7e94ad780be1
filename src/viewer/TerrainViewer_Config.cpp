#include "viewer/TerrainViewer_Config.h"

#include "viewer/GuardedViewerCall.h"
#include "viewer/NavigationState.h"

void TerrainViewer_Config::SetMinAltitude(double metres) {
    // Written so that NaN is stored as 2 as well.
    GetNavigationSettings().minAltitude = metres >= 2.0 ? metres : 2.0;
}

void TerrainViewer_Config::EnableJoystick(const HWND &hWnd, bool enable) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.EnableJoystick(enable); });
}

void TerrainViewer_Config::EnableRender(const HWND &hWnd, bool enable) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.EnableRender(enable); });
}

bool TerrainViewer_Config::GetRenderEnabled(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, false,
                             [](CGLWindow &window) { return window.IsRenderEnabled(); });
}

void TerrainViewer_Config::Reset(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [](CGLWindow &window) { window.RequestReset(); });
}
