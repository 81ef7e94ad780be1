#include "viewer/TerrainViewer_Camera.h"

#include <atomic>
#include <cmath>

#include "core/CCoordSystem.h"
#include "viewer/GuardedViewerCall.h"
#include "viewer/NavigationState.h"

SharedValue<bool> TerrainViewer_Camera::m_bSupportUnderGround{false};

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

void TerrainViewer_Camera::SetFlySpeed(double speed) {
    GetNavigationSettings().flySpeed = speed;
}

void TerrainViewer_Camera::SetWalkSpeed(double speed) {
    GetNavigationSettings().walkSpeed = speed;
}

void TerrainViewer_Camera::SetWalkHeight(double height) {
    GetNavigationSettings().walkHeight = height;
}

void TerrainViewer_Camera::SetRotateSpeed(double speed) {
    GetNavigationSettings().rotateSpeed = speed;
}

void TerrainViewer_Camera::SetUpDownSpeed(double speed) {
    GetNavigationSettings().upDownSpeed = speed;
}

void TerrainViewer_Camera::SetPanInertia(bool inertia) {
    GetNavigationSettings().panInertia = inertia;
}

void TerrainViewer_Camera::SetCollisionDetectMode(uint8_t mode) {
    GetNavigationSettings().collisionDetectMode = mode;
}

void TerrainViewer_Camera::SetFlyMode(const HWND &hWnd, uint8_t mode) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetFlyMode(mode); });
}

void TerrainViewer_Camera::SetFlyTime(const HWND &hWnd, uint32_t milliseconds) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetFlyTime(milliseconds); });
}

void TerrainViewer_Camera::SetFlyUpDistance(const HWND &hWnd, double metres) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetFlyUpDistance(metres); });
}

bool TerrainViewer_Camera::SetInteractiveMode(const HWND &hWnd, uint8_t mode) {
    // Following and the ignored input are the engine's own modes.
    constexpr uint8_t kFollowing = 10, kInputIgnored = 11;
    if (mode == kFollowing || mode == kInputIgnored)
        return false;
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        window.SetInteractiveMode(mode);
        return true;
    });
}

uint8_t TerrainViewer_Camera::GetInteractiveMode(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, uint8_t{0}, [&](CGLWindow &window) -> uint8_t {
        return window.GetInteractiveMode();
    });
}

void TerrainViewer_Camera::StopCamera(const HWND &hWnd) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.ResetInteraction(); });
}

bool TerrainViewer_Camera::SetLookAt(const HWND &hWnd, double x, double y, double z,
                                     double distance, double tilt, double heading) {
    // A non-finite value would fly the camera to NaN and leave every later
    // frame of the window without a view.
    for (const double value : {x, y, z, distance, tilt, heading})
        if (!std::isfinite(value))
            return false;
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        kmt::Vector3D point(x, y, z);
        CCoordSystem::SourceToWorld(point);
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
            return false;
        window.SetLookAtWorld(point.x, point.y, point.z, distance, tilt, heading);
        return true;
    });
}

bool TerrainViewer_Camera::GetCameraPosition(const HWND &hWnd, double &x, double &y, double &z,
                                             double &tilt, double &heading) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        ScopedLock lock(&window.NavigationLock());
        const CScene &scene = window.Scene();
        kmt::Vector3D eye = scene.Eye();
        CCoordSystem::WorldToSource(eye);
        x = eye.x;
        y = eye.y;
        z = eye.z;
        tilt = scene.tilt;
        heading = scene.heading;
        return true;
    });
}
