/*
 * Sets and reads the camera of a viewer window, along with the navigation, stereo and clipping
 * settings that the viewers share. Window calls run inside a guarded call that supplies the
 * CGLWindow; several of them first make their window the current viewer. Positions arrive in
 * source, world or geodetic coordinates and are brought to world coordinates before they reach the
 * window, and the readers convert the other way. The scene's pose is copied under the window's
 * navigation lock, so that eye, tilt and heading belong to the same moment.
 */
#include "viewer/TerrainViewer_Camera.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/CCoordSystem.h"
#include "scene/CLocation.h"
#include "viewer/CameraMath.h"
#include "viewer/GuardedViewerCall.h"
#include "viewer/NavigationState.h"
#include "viewer/RenderSettings.h"
#include "viewer/ViewLayout.h"
#include "viewer/WindowRegistry.h"

using kmt::Vector3D;

// One flag for the whole process, although the camera it constrains belongs to a window.
SharedValue<bool> TerrainViewer_Camera::m_bSupportUnderGround{false};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kRadiansPerDegree = kPi / 180.0;
// The failure value of GetCameraFOVY: a caller cannot tell it from a viewer that is really set to
// 45 degrees.
constexpr double kDefaultFovY = 45.0;
// GetCameraEx: z above the ground instead of above the sphere.
constexpr uint32_t kHeightAboveGround = 4096;

// The viewport mode is process-wide: stored for any handle, applied to the
// current viewer's layout.
std::atomic<uint8_t> g_viewportMode{0};

double PositiveModulo(double value, double period) {
    // fmod keeps the sign of the value: -30 with a period of 360 stays -30 and is then moved up to
    // 330.
    const double m = std::fmod(value, period);
    return m < 0.0 ? m + period : m;
}

double HeadingDegrees(double headingRadians) {
    return PositiveModulo(headingRadians / kRadiansPerDegree, 360.0);
}

// Tilt is counted in radians from straight down: 0 gives a pitch of -90, pi / 2 gives 0 (level)
// and pi gives 90.
double PitchDegrees(double tilt) {
    return (tilt - kPi / 2.0) / kRadiansPerDegree;
}

Vector3D Unit(Vector3D v) {
    v.Normalize();
    return v;
}

// v rotated about the unit axis by the angle (right-handed).
Vector3D Rotated(const Vector3D &v, const Vector3D &axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    // Rodrigues' formula, which holds only for an axis of length 1. The x axis turned by pi / 2
    // about z leaves just the cross product, the y axis.
    return v * c + (axis ^ v) * s + axis * (axis.Dot(v) * (1.0 - c));
}

// Infinity fails this test as well as NaN.
bool AllFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Members that first make their window the current viewer: an unknown
// handle is logged by the activation and the current window serves.
template <class Result, class Body>
Result ActivatedCall(const HWND &hWnd, Result failure, Body &&body,
                     SourceLocation where = SourceLocation::current()) {
    // The outer guard covers the activation, the inner one the work on the window. The default for
    // `where` is evaluated at the calling member, so both guards receive that place and not this
    // template's.
    return GuardedCall(
        failure,
        [&]() -> Result {
            WindowRegistry::Activate(hWnd);
            return GuardedViewerCall(WindowRegistry::CurrentHandle(), failure, body, where);
        },
        where);
}

// A camera pose ready for the window: the eye in world coordinates, the tilt in radians from
// straight down and the heading in radians. PlacementFromSource fills it on success and leaves it
// untouched when the position is refused.
struct CameraPlacement {
    Vector3D eye;
    double tilt = 0.0;
    double heading = 0.0;
};

// The pose a source position and angles (degrees) give, with the flags of
// CLocation::SetPosition deciding what comes from the current camera.
bool PlacementFromSource(CGLWindow &window, double x, double y, double z, double yaw, double pitch,
                         double roll, uint32_t flags, CameraPlacement &placement) {
    CLocation location;
    location.SetHeightStyle(HeightAbsolute);
    {
        // The location starts from the current pose, so that whatever the flags keep has a value
        // to come from. The lock covers just this copy; the conversion below runs without it.
        ScopedLock lock(&window.NavigationLock());
        const CScene &scene = window.Scene();
        location.SetPosition(scene.Eye());
        // The location holds heading, pitch and roll in that order, with pitch counted from level.
        // Hence pi / 2 is taken off the tilt here and added again after SetPosition.
        location.SetOritation(Vector3D(scene.heading, scene.tilt - kPi / 2.0, 0.0));
    }
    if (!location.SetPosition(x, y, z, yaw, pitch, roll, flags))
        return false;
    const Vector3D angles = location.GetOritation();
    placement.eye = location.GetPosition();
    placement.heading = PositiveModulo(angles.x, kTwoPi);
    placement.tilt = kPi / 2.0 + angles.y;
    if (placement.tilt < 0.0 || placement.tilt > kPi)
        placement.tilt = std::fmod(placement.tilt, kPi);
    return true;
}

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
        // The window measures y from the opposite edge: y = 0.1 with height 0.3 becomes 0.6. The
        // same formula applied to 0.6 gives 0.1 back.
        window.SetSubViewPosition(x, 1.0f - y - height, width, height);
    });
}

void TerrainViewer_Camera::SetOrtho(const HWND &hWnd, double left, double right, double bottom,
                                    double top) {
    GuardedViewerCall(hWnd,
                      [&](CGLWindow &window) { window.SetOrtho(left, right, bottom, top); });
}

bool TerrainViewer_Camera::GetSupportUnderGround() {
    return m_bSupportUnderGround;
}

void TerrainViewer_Camera::SetSupportUnderGround(bool support) {
    GuardedCall([&] {
        // Stored before the clamp below, so that the current camera is checked under the new rule.
        // Other viewers are not clamped by this call.
        m_bSupportUnderGround = support;
        GuardedViewerCall(WindowRegistry::CurrentHandle(), [](CGLWindow &window) {
            ScopedLock lock(&window.NavigationLock());
            window.MarkCameraChanged();
            window.ClampCameraAltitude();
        });
    });
}

// The speed, height, inertia and collision settings from here on take no window handle: they live
// in the shared navigation settings and are stored as given, without a range check.
void TerrainViewer_Camera::SetFlySpeed(double speed) {
    GetNavigationSettings().flySpeed = speed;
}
double TerrainViewer_Camera::GetFlySpeed() const {
    return GetNavigationSettings().flySpeed;
}
void TerrainViewer_Camera::SetWalkSpeed(double speed) {
    GetNavigationSettings().walkSpeed = speed;
}
double TerrainViewer_Camera::GetWalkSpeed() const {
    return GetNavigationSettings().walkSpeed;
}
void TerrainViewer_Camera::SetWalkHeight(double height) {
    GetNavigationSettings().walkHeight = height;
}
double TerrainViewer_Camera::GetWalkHeight() const {
    return GetNavigationSettings().walkHeight;
}
void TerrainViewer_Camera::SetRotateSpeed(double speed) {
    GetNavigationSettings().rotateSpeed = speed;
}
double TerrainViewer_Camera::GetRotateSpeed() const {
    return GetNavigationSettings().rotateSpeed;
}
void TerrainViewer_Camera::SetUpDownSpeed(double speed) {
    GetNavigationSettings().upDownSpeed = speed;
}
double TerrainViewer_Camera::GetUpDownSpeed() const {
    return GetNavigationSettings().upDownSpeed;
}
void TerrainViewer_Camera::SetPanInertia(bool inertia) {
    GetNavigationSettings().panInertia = inertia;
}
bool TerrainViewer_Camera::GetPanInertia() const {
    return GetNavigationSettings().panInertia;
}
void TerrainViewer_Camera::SetCollisionDetectMode(uint8_t mode) {
    GetNavigationSettings().collisionDetectMode = mode;
}
uint8_t TerrainViewer_Camera::GetCollisionDetectMode() const {
    return GetNavigationSettings().collisionDetectMode;
}

void TerrainViewer_Camera::SetEyeSeparation(double metres) {
    g_renderSettings.eyeSeparation = metres;
}
double TerrainViewer_Camera::GetEyeSeparation() const {
    return g_renderSettings.eyeSeparation;
}
void TerrainViewer_Camera::SetFusionDistance(double distance) {
    // Written so that NaN is stored as 1 as well.
    g_renderSettings.fusionDistance = distance > 1.0 ? distance : 1.0;
}
double TerrainViewer_Camera::GetFusionDistance() const {
    return g_renderSettings.fusionDistance;
}
void TerrainViewer_Camera::SetStereoDepth(uint32_t depth) {
    // Clamped while still unsigned: 0 becomes 1 and 4000000000 becomes 100, where casting first
    // could have made the large value negative.
    g_renderSettings.stereoDepth = static_cast<int32_t>(std::clamp<uint32_t>(depth, 1, 100));
}
uint32_t TerrainViewer_Camera::GetStereoDepth() const {
    return static_cast<uint32_t>(g_renderSettings.stereoDepth.load());
}

void TerrainViewer_Camera::SetFlyMode(const HWND &hWnd, uint8_t mode) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetFlyMode(mode); });
}

uint8_t TerrainViewer_Camera::GetFlyMode(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, uint8_t{0}, [](CGLWindow &window) { return window.FlyMode(); });
}

void TerrainViewer_Camera::SetFlyTime(const HWND &hWnd, uint32_t milliseconds) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetFlyTime(milliseconds); });
}

uint32_t TerrainViewer_Camera::GetFlyTime(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, uint32_t{0}, [](CGLWindow &window) { return window.FlyTime(); });
}

void TerrainViewer_Camera::SetFlyUpDistance(const HWND &hWnd, double metres) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) { window.SetFlyUpDistance(metres); });
}

bool TerrainViewer_Camera::SetInteractiveMode(const HWND &hWnd, uint8_t mode) {
    // Following and the ignored input are the engine's own modes.
    constexpr uint8_t kFollowing = 10, kInputIgnored = 11;
    // Refused before the window is looked up, so false can mean a reserved mode as well as a call
    // that did not reach a viewer.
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

// The caller's variable is changed to the angle really used: 3 comes back as 5 and 120 as 90. It
// keeps its value when the call finds no viewer to work on.
void TerrainViewer_Camera::SetCameraFOVY(const HWND &hWnd, double &degrees) {
    GuardedViewerCall(hWnd, [&](CGLWindow &window) {
        // NaN becomes the narrowest view.
        degrees = degrees <= 90.0 ? std::max(degrees, 5.0) : (degrees > 90.0 ? 90.0 : 5.0);
        window.Views().SetFovY(degrees);
        window.MarkCameraChanged();
    });
}

double TerrainViewer_Camera::GetCameraFOVY(const HWND &hWnd) {
    return GuardedViewerCall(hWnd, kDefaultFovY,
                             [](CGLWindow &window) { return window.Views().FovY(); });
}

void TerrainViewer_Camera::SetClipRange(const HWND &hWnd, bool automatic, double zNear,
                                        double ratio) {
    constexpr double kNearest = 0.01, kLargestRatio = 5e7;
    GuardedViewerCall(hWnd, [&](CGLWindow &window) {
        g_renderSettings.autoClipRange = automatic;
        // The fixed range is left as it was, and zNear and ratio are ignored.
        if (automatic)
            return;
        // The far plane is stored as a distance, not as the ratio: zNear 0.001 with ratio 1e9 is
        // limited to 0.01 and 5e7, which puts it at 500000. Both comparisons are false for NaN, so
        // a NaN zNear becomes 0.01 and a NaN ratio 1.
        const double nearClip = zNear > kNearest ? zNear : kNearest;
        const double farRatio = ratio >= 1.0 ? std::min(ratio, kLargestRatio) : 1.0;
        g_renderSettings.fixedNear = nearClip;
        g_renderSettings.fixedFar = nearClip * farRatio;
        window.MarkCameraChanged();
    });
}

void TerrainViewer_Camera::GetClipRange(const HWND &hWnd, bool &automatic, double &zNear,
                                        double &ratio) {
    GuardedViewerCall(hWnd, [&](CGLWindow &) {
        automatic = g_renderSettings.autoClipRange;
        // In automatic mode zNear and ratio keep the values the caller had in them, so the flag
        // has to be tested before they are used.
        if (automatic)
            return;
        zNear = g_renderSettings.fixedNear;
        // This is the ratio after the limits of SetClipRange, which may differ from the one asked
        // for.
        ratio = g_renderSettings.fixedFar / zNear;
    });
}

bool TerrainViewer_Camera::SetLookAtWorld(const HWND &hWnd, double x, double y, double z,
                                          double distance, double tilt, double heading) {
    // A non-finite value would fly the camera to NaN and leave every later
    // frame of the window without a view.
    if (!AllFinite({x, y, z, distance, tilt, heading}))
        return false;
    return ActivatedCall(hWnd, false, [&](CGLWindow &window) {
        window.SetInteractiveMode(0);
        // The window takes tilt and heading in radians, tilt counted from straight down; they pass
        // through unconverted, unlike the degrees of SetLookAt.
        window.SetLookAtWorld(x, y, z, distance, tilt, heading);
        return true;
    });
}

bool TerrainViewer_Camera::SetLookAtSphere(const HWND &hWnd, double longitude, double latitude,
                                           double altitude, double distance, double tilt,
                                           double heading) {
    if (!AllFinite({longitude, latitude, altitude, distance, tilt, heading}))
        return false;
    return ActivatedCall(hWnd, false, [&](CGLWindow &window) {
        window.SetInteractiveMode(0);
        // Units are mixed here: longitude and latitude come in degrees, tilt and heading in
        // radians. GetCameraSphere reports in the same units, so its angles can be passed back as
        // they are.
        window.SetLookAtSphere(longitude * kRadiansPerDegree, latitude * kRadiansPerDegree,
                               altitude, distance, tilt, heading);
        return true;
    });
}

bool TerrainViewer_Camera::SetLookAt(const HWND &hWnd, double x, double y, double z,
                                     double distance, double heading, double pitch) {
    if (!AllFinite({x, y, z, distance, heading, pitch}))
        return false;
    return ActivatedCall(hWnd, false, [&](CGLWindow &window) {
        Vector3D target(x, y, z);
        CCoordSystem::SourceToWorld(target);
        // Finite source coordinates can still convert to a point that is not finite. Testing
        // before the interactive mode is reset leaves the camera and its mode alone on refusal.
        if (!AllFinite({target.x, target.y, target.z}))
            return false;
        // The heading wraps while the pitch stops at its ends: a heading of -90 becomes 270
        // degrees, but a pitch of -120 becomes -90 and so a tilt of 0, straight down.
        const double h = PositiveModulo(heading * kRadiansPerDegree, kTwoPi);
        const double p = std::clamp(pitch * kRadiansPerDegree, -kPi / 2.0, kPi / 2.0);
        window.SetInteractiveMode(0);
        window.SetLookAtWorld(target.x, target.y, target.z, distance, kPi / 2.0 + p, h);
        return true;
    });
}

void TerrainViewer_Camera::SetCamera(const HWND &hWnd, double x, double y, double z, double yaw,
                                     double pitch, double roll, uint32_t flags) {
    // Only a NaN position is refused here. Infinite values and the angles go on to
    // CLocation::SetPosition, which can refuse the pose itself.
    if (std::isnan(x) || std::isnan(y) || std::isnan(z))
        return;
    ActivatedCall(hWnd, false, [&](CGLWindow &window) {
        CameraPlacement placement;
        if (!PlacementFromSource(window, x, y, z, yaw, pitch, roll, flags, placement))
            return false;
        // The pose is worked out first, so a refused position does not interrupt a drag or a
        // motion in progress.
        window.EndDragAndMotion();
        window.SetInteractiveMode(0);
        window.FlyToPose(placement.eye, placement.tilt, placement.heading);
        window.ChooseCursor();
        return true;
    });
}

void TerrainViewer_Camera::SetCamera2(const HWND &hWnd, double x, double y, double z, double yaw,
                                      double pitch, double roll, uint32_t flags) {
    if (std::isnan(x) || std::isnan(y) || std::isnan(z))
        return;
    ActivatedCall(hWnd, false, [&](CGLWindow &window) {
        CameraPlacement placement;
        if (!PlacementFromSource(window, x, y, z, yaw, pitch, roll, flags, placement))
            return false;
        window.EndDragAndMotion();
        // Unlike SetCamera, this sets the pose through PlaceCamera instead of a flight, and leaves
        // the interactive mode and the cursor as they are.
        window.PlaceCamera(placement.eye, placement.tilt, placement.heading);
        return true;
    });
}

void TerrainViewer_Camera::SetCameraWorld(const HWND &hWnd, double x, double y, double z, double dx,
                                          double dy, double dz) {
    if (!AllFinite({x, y, z, dx, dy, dz}))
        return;
    ActivatedCall(hWnd, false, [&](CGLWindow &window) {
        window.SetInteractiveMode(0);
        // Point and direction are already in world coordinates, so no conversion is made, and the
        // direction is handed on without being normalized.
        window.FlyToPoint(Vector3D(x, y, z), Vector3D(dx, dy, dz));
        return true;
    });
}

void TerrainViewer_Camera::GetCamera(const HWND &hWnd, double &x, double &y, double &z,
                                     double &heading, double &pitch, double &roll) {
    GetCameraEx(hWnd, x, y, z, heading, pitch, roll, 0);
}

void TerrainViewer_Camera::GetCameraEx(const HWND &hWnd, double &x, double &y, double &z,
                                       double &heading, double &pitch, double &roll,
                                       uint32_t flags) {
    ActivatedCall(hWnd, false, [&](CGLWindow &window) {
        Vector3D eye;
        double tilt = 0.0, headingRadians = 0.0;
        {
            // Held for the copy alone: the height lookup and the coordinate conversions below work
            // on local values.
            ScopedLock lock(&window.NavigationLock());
            eye = window.Scene().Eye();
            tilt = window.Scene().tilt;
            headingRadians = window.Scene().heading;
        }
        // The flags are compared as a whole, so 4096 combined with another bit does not select the
        // height above ground.
        if (flags == kHeightAboveGround) {
            Vector3D geodetic = eye;
            WorldToGeodetic(geodetic);
            // Geodetic vectors hold altitude, latitude and longitude in x, y and z. An eye at 500
            // m over ground of 120 m is reported at 380 m; with the terrain switched off the
            // altitude stays 500 m.
            if (g_renderSettings.showDEM)
                geodetic.x -=
                    window.Scene().GetGroundHeight(geodetic.z, geodetic.y, GroundHeightFinest);
            // Turned back into a world point, so that both height modes share the conversion to
            // source coordinates below.
            GeodeticToWorld(geodetic);
            eye = geodetic;
        }
        CCoordSystem::WorldToSource(eye);
        x = eye.x;
        y = eye.y;
        z = eye.z;
        heading = HeadingDegrees(headingRadians);
        pitch = PitchDegrees(tilt);
        // Roll is reported as 0 whatever roll SetCamera was given.
        roll = 0.0;
        return true;
    });
}

bool TerrainViewer_Camera::GetCameraWorld(const HWND &hWnd, double &x, double &y, double &z,
                                          double &dx, double &dy, double &dz) {
    // No activation here or in GetCameraSphere: unlike GetCamera, asking does not change which
    // viewer is current.
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        ScopedLock lock(&window.NavigationLock());
        const CScene &scene = window.Scene();
        const Vector3D eye = scene.Eye();
        x = eye.x;
        y = eye.y;
        z = eye.z;
        dx = scene.forward[0];
        dy = scene.forward[1];
        dz = scene.forward[2];
        return true;
    });
}

bool TerrainViewer_Camera::GetCameraSphere(const HWND &hWnd, double &longitude, double &latitude,
                                           double &altitude, double &tilt, double &heading) {
    return GuardedViewerCall(hWnd, false, [&](CGLWindow &window) {
        ScopedLock lock(&window.NavigationLock());
        const CScene &scene = window.Scene();
        Vector3D geodetic = scene.Eye();
        WorldToGeodetic(geodetic);
        longitude = geodetic.z / kRadiansPerDegree;
        latitude = geodetic.y / kRadiansPerDegree;
        altitude = geodetic.x;
        tilt = scene.tilt;
        heading = scene.heading;
        return true;
    });
}

void TerrainViewer_Camera::GetAimingAngles(const HWND &hWnd, double x1, double y1, double z1,
                                           double x2, double y2, double z2, double &heading,
                                           double &pitch) {
    // The angles depend on the two points alone, not on the camera, but the call still needs a
    // viewer: without one, heading and pitch are not written.
    ActivatedCall(hWnd, false, [&](CGLWindow &) {
        Vector3D observer(x1, y1, z1), target(x2, y2, z2);
        CCoordSystem::SourceToWorld(observer);
        CCoordSystem::SourceToWorld(target);
        const Vector3D d = Unit(target - observer);
        const Vector3D up = Unit(observer);
        const Vector3D down = up * -1.0;
        const double cosine = d.Dot(down);
        // Rounding can carry the dot product of two unit vectors just past 1 or -1, where acos
        // gives NaN. The angle is counted from straight down, so 90 degrees is taken off it below
        // to make the pitch.
        const double pitchAngle = cosine > 1.0 ? 0.0 : (cosine < -1.0 ? kPi : std::acos(cosine));
        // The local compass at the observer: on the world x axis this gives east (0, 1, 0) and
        // north (0, 0, 1).
        const Vector3D east = Unit(down ^ Vector3D(0.0, 0.0, 1.0));
        const Vector3D north = Unit(east ^ down);
        // A target straight below or above has no heading; the rounding of
        // the conversions would otherwise make one of nothing.
        constexpr double kVertical = 1e-9;
        // Its length is the sine of the angle between the line of sight and the vertical, which is
        // what makes it a test for a vertical aim.
        const Vector3D across = d ^ up;
        const Vector3D right = Unit(across);
        // The line of sight with its vertical part removed, so that it can be compared with north.
        const Vector3D horizontal = Unit(right ^ down);
        double headingAngle = 0.0;
        if (across.Length() > kVertical && horizontal.Dot(north) < 1.0) {
            // acos covers only half a turn and gives 90 degrees for east and west alike. For a
            // target due west the cross product below points up, and 360 - 90 makes the heading
            // 270.
            headingAngle = std::acos(std::clamp(horizontal.Dot(north), -1.0, 1.0));
            // Clockwise seen from above is a turn about the downward axis.
            if ((north ^ horizontal).Dot(down) < 0.0)
                headingAngle = kTwoPi - headingAngle;
        }
        heading = HeadingDegrees(headingAngle);
        pitch = pitchAngle / kRadiansPerDegree - 90.0;
        return true;
    });
}

void TerrainViewer_Camera::GetAimingPoint(const HWND &hWnd, double x, double y, double z,
                                          double heading, double pitch, double distance,
                                          double &xOut, double &yOut, double &zOut) {
    // The counterpart of GetAimingAngles, with the same angle conventions. The camera is not read,
    // but a viewer is still needed for the outputs to be written.
    ActivatedCall(hWnd, false, [&](CGLWindow &) {
        Vector3D p(x, y, z);
        CCoordSystem::SourceToWorld(p);
        const Vector3D up = Unit(p);
        const Vector3D east = Unit(Vector3D(0.0, 0.0, 1.0) ^ up);
        const Vector3D north = up ^ east;
        // A heading grows clockwise seen from above, while a right-handed turn about up goes the
        // other way, hence the minus sign. A heading of 90 takes north to east.
        const Vector3D forward = Rotated(north, up, -heading * kRadiansPerDegree);
        // This axis points to the right of the forward direction, so a positive pitch lifts the
        // aim: 90 degrees turns it straight up.
        const Vector3D axis = Unit(forward ^ up);
        const Vector3D direction = Unit(Rotated(forward, axis, pitch * kRadiansPerDegree));
        // The distance is measured along the straight line of sight and does not follow the curve
        // of the globe.
        Vector3D point = p + direction * distance;
        CCoordSystem::WorldToSource(point);
        xOut = point.x;
        yOut = point.y;
        zOut = point.z;
        return true;
    });
}

bool TerrainViewer_Camera::FlyToObject(const HWND &hWnd, const std::string &id, uint8_t code) {
    return GuardedViewerCall(hWnd, false,
                             [&](CGLWindow &window) { return window.FlyToObject(id, code); });
}

void TerrainViewer_Camera::ComputeTargetByCode(Vector3D &target, double &distance, double &heading,
                                               double &tilt, uint8_t code) {
    // The current viewer is used because no handle is passed. Without one the four references keep
    // what the caller put in them.
    GuardedViewerCall(WindowRegistry::CurrentHandle(), [&](CGLWindow &window) {
        CameraAngles current;
        {
            // The pose is copied under the lock and the placement is worked out after it is
            // released.
            ScopedLock lock(&window.NavigationLock());
            current.eye = window.Scene().Eye();
            current.heading = window.Scene().heading;
            current.tilt = window.Scene().tilt;
        }
        PlaceCameraByActionCode(target, distance, heading, tilt, code, current);
    });
}

Vector3D TerrainViewer_Camera::ComputeRealTarget(const Vector3D &target, double distance,
                                                 double heading, double tilt) {
    // Steps back from the target against the viewing direction, which gives the point the camera
    // has to stand at. The frame is built at the target, so tilt and heading refer to the vertical
    // there and not at the eye. A distance of 0 returns the target itself.
    return target - CameraFrameFromAngles(target, tilt, heading).forward * distance;
}
