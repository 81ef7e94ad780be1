// The render window as camera routes see it: the camera they place, the
// window's route state, the recording capture and the video file.
#include "viewer/CGLWindow.h"

#include "core/CLockable.h"
#include "models/CTerrainRoute.h"
#include "platform/window/Window.h"
#include "scene/ResPacker.h"
#include "scenelayer/CSceneRoute.h"
#include "viewer/AviWriter.h"

using kmt::Vector3D;

namespace {
// Upper limit of the camera tilt, in radians.
constexpr double kPi = 3.14159265358979323846;

// Taking the array by reference makes the compiler reject any length other than three.
Vector3D FromArray(const double (&v)[3]) {
    return {v[0], v[1], v[2]};
}
} // namespace

RouteCamera CGLWindow::GetRouteCamera() const {
    // One lock spans the eye and all three axes, so the returned camera is a single pose and not a
    // mix of two.
    ScopedLock lock(&m_navigationLock);
    return {m_scene.Eye(), FromArray(m_scene.forward), FromArray(m_scene.right),
            FromArray(m_scene.up)};
}

// With eyeOnly the camera moves but keeps its present orientation. SetCameraAxes takes up before
// right, the reverse of the order in which GetRouteCamera fills its result, so keep the arguments
// in step when editing.
void CGLWindow::SetRouteCamera(const RouteCamera &camera, bool eyeOnly) {
    ScopedLock lock(&m_navigationLock);
    m_scene.SetEye(camera.eye);
    if (!eyeOnly)
        m_scene.SetCameraAxes(camera.direction, camera.up, camera.right);
    m_bCameraChanged.Set();
}

// Brings tilt into 0 to pi after a route has moved the camera. The angles are updated first
// because the range test reads tilt. A clamp forces the frame to be rebuilt even if the caller
// passed false, since the axes would otherwise not match the new tilt: -0.1 becomes 0 and
// rebuilds, while 1.2 leaves the caller's choice alone. The altitude clamp runs last, in every
// case.
void CGLWindow::SettleRouteCamera(bool rebuildFrame) {
    ScopedLock lock(&m_navigationLock);
    UpdateCameraAngles();
    if (m_scene.tilt < 0.0) {
        m_scene.tilt = 0.0;
        rebuildFrame = true;
    } else if (m_scene.tilt > kPi) {
        m_scene.tilt = kPi;
        rebuildFrame = true;
    }
    if (rebuildFrame)
        ResetCameraFrame();
    ClampCameraAltitude();
}

// The angle update and the start share one lock, so no other holder of the navigation lock can act
// between them.
void CGLWindow::PlaceRouteCamera(const Vector3D &eye, const Vector3D &direction) {
    ScopedLock lock(&m_navigationLock);
    UpdateCameraAngles();
    StartRouteCamera(eye, direction);
}

CTerrainRoute *CGLWindow::GetCurrentCameraRoute() const {
    ScopedLock lock(&m_navigationLock);
    // A route the tree ended is gone for the host; the window lets go of it
    // on its next frame.
    CTerrainRoute *route = m_nav.currentTerrainRoute;
    return route && !route->IsDiscarded() ? route : nullptr;
}

// Only replaces the pointer; a route stored earlier is not stopped. Null clears it.
void CGLWindow::SetCurrentCameraRoute(CTerrainRoute *route) {
    ScopedLock lock(&m_navigationLock);
    m_nav.currentTerrainRoute = route;
}

// Stops the route that PlayingSceneRoute reports, if there is one, but clears the stored pointer
// either way.
void CGLWindow::StopSceneRoute() {
    ScopedLock lock(&m_navigationLock);
    if (CSceneRoute *route = PlayingSceneRoute())
        route->Stop();
    m_nav.currentSceneRoute = nullptr;
}

CSceneRoute *CGLWindow::GetCurrentSceneRoute() const {
    ScopedLock lock(&m_navigationLock);
    // A route its layer ended is gone for the host; the window lets go of it
    // on its next frame.
    CSceneRoute *route = m_nav.currentSceneRoute;
    return route && !route->IsDiscarded() ? route : nullptr;
}

void CGLWindow::SetCurrentSceneRoute(CSceneRoute *route) {
    ScopedLock lock(&m_navigationLock);
    m_nav.currentSceneRoute = route;
}

// Stop runs with the lock held and the pointer is cleared after it, so other threads using the
// lock see the route or none, not a half-finished stop.
void CGLWindow::StopCameraRoute() {
    ScopedLock lock(&m_navigationLock);
    if (CTerrainRoute *route = m_nav.currentTerrainRoute)
        route->Stop();
    m_nav.currentTerrainRoute = nullptr;
}

void CGLWindow::SetCameraMotion(int32_t motion) {
    ScopedLock lock(&m_navigationLock);
    m_nav.autoAction = motion;
}

void CGLWindow::PostRouteNotification(uint32_t wParam, long lParam) {
    platform::PostMessage(m_hWnd, kViewerNotifyMessage, wParam, lParam);
}

// Route video uses the window's own AVI export, so the order is begin, add frames, end.
bool CGLWindow::BeginRouteVideo(const std::wstring &fileName, int32_t framesPerSecond,
                                int32_t width, int32_t height, int32_t codecType) {
    return BeginExportingAvi(fileName, framesPerSecond, width, height, codecType);
}

bool CGLWindow::AddRouteVideoFrame(const uint8_t *pixels, int32_t length) {
    return AddAviFrame(pixels, length);
}

void CGLWindow::EndRouteVideo() {
    EndExportingAvi();
}

// True for any AVI export open on this window, whether or not BeginRouteVideo started it.
bool CGLWindow::IsRouteVideoOpen() const {
    return IsExportingAvi();
}
