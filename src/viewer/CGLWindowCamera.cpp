// Camera operations of the render window: the frame from the angles and
// back, the altitude limits, flight, look-at and orbit starts, walking, the
// interaction-mode switch, the cursor choice and the window/world picks.
#include "viewer/CGLWindow.h"

#include <cmath>

#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "models/CCharacter.h"
#include "models/CDynamicObject.h"
#include "models/CModelEditor.h"
#include "models/CTerrainRoute.h"
#include "platform/time/Clock.h"
#include "platform/window/Window.h"
#include "scene/ObjectRegistry.h"
#include "scenelayer/CSceneRoute.h"
#include "terrain/CImageryLayer.h"
#include "viewer/CameraMath.h"
#include "viewer/Hud.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"

using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kEarthRadius = CCoordSystem::kEarthRadius;

// Apex of an arc flight: 80 % of the way, lifted by the angular distance.
Vector3D ArcApex(const Vector3D &start, const Vector3D &target) {
    // Both points are geodetic here: x is the altitude, y the latitude, z the longitude.
    const double dLat = target.y - start.y;
    const double dLon = target.z - start.z;
    Vector3D apex;
    apex.y = 0.8 * target.y + 0.2 * start.y;
    apex.z = 0.8 * target.z + 0.2 * start.z;
    // From altitude 1000 to 2000 over an angular distance of 0.1, the weighted altitude 1800 gains
    // 318906.85 and the apex lies at about 320707. The cap of 1.0e7 takes over for very long
    // flights.
    apex.x = std::min(
        0.8 * target.x + 0.2 * start.x + 3189068.5 * std::sqrt(dLat * dLat + dLon * dLon), 1.0e7);
    return apex;
}

Vector3D Unit(Vector3D v) {
    v.Normalize();
    return v;
}

// The action code that places the camera on an object at once, without a
// flight.
constexpr uint8_t kActionPlaceAtOnce = 14;

// A camera tilt from an object's pitch (0 level): a quarter turn more, kept
// within a half turn.
double PoseTilt(double tilt) {
    // Values from 0 to pi pass through untouched, both ends included: fmod would turn pi itself
    // into 0. A tilt of 3.5 comes out as about 0.358.
    return tilt < 0.0 || tilt > kPi ? std::fmod(tilt, kPi) : tilt;
}

} // namespace

// Rebuilds the three axes from eye, tilt and heading, so it has to follow a change to one of them.
// It also raises the changed flag, without which ClampCameraAltitude returns at once.
void CGLWindow::ResetCameraFrame() {
    CameraFrame frame = CameraFrameFromAngles(m_scene.Eye(), m_scene.tilt, m_scene.heading);
    frame.CopyTo(m_scene.forward, m_scene.up, m_scene.right);
    m_bCameraChanged.Set();
}

// The way back from ResetCameraFrame, for code that sets the axes directly. It leaves the changed
// flag alone, so such code must raise the flag itself.
void CGLWindow::UpdateCameraAngles() {
    const Vector3D forward(m_scene.forward[0], m_scene.forward[1], m_scene.forward[2]);
    const Vector3D right(m_scene.right[0], m_scene.right[1], m_scene.right[2]);
    CameraAnglesFromFrame(m_scene.Eye(), forward, right, m_scene.tilt, m_scene.heading);
}

// Keeps the eye between its lowest and highest altitude and refreshes heightAboveGround in every
// branch. The lower bound depends on the setting: the underground floor, the terrain under the
// eye, or the sphere. The flag is read but not cleared here.
void CGLWindow::ClampCameraAltitude() {
    if (!m_bCameraChanged.IsSet())
        return;
    const NavigationSettings &settings = GetNavigationSettings();
    const double c = settings.minAltitude.load();
    Vector3D eye = m_scene.Eye();
    m_scene.altitude = eye.Length() - kEarthRadius;
    // Moves the eye along its radial to the altitude.
    const auto moveRadially = [&](double altitude) {
        // Only the altitude is replaced in geodetic form, so longitude and latitude stay as they
        // were.
        Vector3D g = m_scene.Eye();
        WorldToGeodetic(g);
        g.x = altitude;
        GeodeticToWorld(g);
        m_scene.SetEye(g);
        m_scene.altitude = altitude;
        m_bCameraChanged.Set();
    };
    const bool terrainOpen = IsTerrainGroundShown();
    const auto groundHeight = [&] {
        Vector3D g = m_scene.Eye();
        WorldToGeodetic(g);
        return GetGroundHeight(g.z, g.y, GroundHeightCoarse);
    };
    if (m_scene.altitude > kMaxCameraAltitude) {
        moveRadially(kMaxCameraAltitude);
        m_scene.heightAboveGround = kMaxCameraAltitude;
    } else if (TerrainViewer_Camera::m_bSupportUnderGround) {
        // With underground travel allowed, the ground no longer stops the camera; the minimum
        // altitude c is counted from the underground floor instead.
        const double floor = kUndergroundFloor + c;
        if (m_scene.altitude < floor) {
            const double before = m_scene.altitude;
            moveRadially(floor);
            m_scene.heightAboveGround = terrainOpen ? before - groundHeight() : floor;
        } else {
            m_scene.heightAboveGround =
                terrainOpen ? m_scene.altitude - groundHeight() : m_scene.altitude;
        }
    } else if (terrainOpen) {
        const double h = groundHeight();
        m_scene.heightAboveGround = m_scene.altitude - h;
        // With ground at 300 and a minimum of 10, an eye at 305 has a height of 5, so it is lifted
        // to 310 and its height is stored as 10.
        if (m_scene.heightAboveGround < c) {
            moveRadially(h + c);
            m_scene.heightAboveGround = c;
        }
    } else if (m_scene.altitude < c) {
        moveRadially(c);
        m_scene.heightAboveGround = c;
    } else {
        m_scene.heightAboveGround = m_scene.altitude;
    }
    // Looking too far over the horizon of a high camera shows only sky.
    const double limit = 1.8 * std::asin(kEarthRadius / (m_scene.altitude + kEarthRadius));
    if (m_scene.tilt > limit) {
        m_scene.tilt = limit;
        ResetCameraFrame();
    }
}

// When one of these conditions fails, the camera code measures heights from the sphere instead of
// the terrain.
bool CGLWindow::IsTerrainGroundShown() const {
    return g_renderSettings.showDEM && m_scene.ConnectedTerrainId() != 0 &&
           m_scene.GetTerrainManager() != nullptr;
}

void CGLWindow::FollowGroundUnderRestingCamera() {
    // A camera that has moved gets its height from ClampCameraAltitude, so this method handles
    // only the resting one.
    if (m_bCameraChanged.IsSet() || !IsTerrainGroundShown())
        return;
    // Tiles arriving under a camera at rest change the ground under it: a
    // look-at that lands before its place's tiles took its height above the
    // sphere, and the near plane (a share of that height) would then lie
    // beyond the terrain it looks at. Above the highest altitude the clamp's
    // height stands.
    Vector3D g = m_scene.Eye();
    WorldToGeodetic(g);
    if (g.x > kMaxCameraAltitude)
        return;
    const double ground = GetGroundHeight(g.z, g.y, GroundHeightCoarse);
    m_scene.heightAboveGround = g.x - ground;
    // Ground risen above the camera's minimum height: the clamp runs as if
    // the camera had moved.
    if (!TerrainViewer_Camera::m_bSupportUnderGround &&
        m_scene.heightAboveGround < GetNavigationSettings().minAltitude.load())
        m_bCameraChanged.Set();
}

// Switches the mode and ends what belongs to the old one. It is also called by methods that
// already hold the navigation lock, so that lock must allow the same thread to enter again.
void CGLWindow::SetInteractiveMode(uint8_t mode) {
    ScopedLock lock(&m_navigationLock);
    const uint8_t previous = m_interactionMode;
    // Asking for mode 13 again is let through on purpose: it marks the walk camera dirty once
    // more, so that it is placed on the ground anew.
    if (mode == previous && mode != 13)
        return;
    uint8_t change[2] = {previous, mode};
    // The callback runs before the switch and under the navigation lock: while it runs,
    // m_interactionMode still holds the previous mode.
    TerrainViewer::instance().callback(PELLUCOR_INTERACTION_MODE_CHANGED, change);
    switch (mode) {
    case 0:
        m_interactionMode = 0;
        m_nav.panVelocityLat = m_nav.panVelocityLon = 0.0;
        m_nav.autoAction = kMotionNone;
        ResetCameraFrame();
        break;
    case 1:
        m_interactionMode = 1;
        m_nav.panVelocityLat = m_nav.panVelocityLon = 0.0;
        m_nav.autoAction = kMotionNone;
        // Mode 1 looks straight down with heading 0, so both angles are zeroed before the axes are
        // rebuilt from them.
        m_scene.tilt = m_scene.heading = 0.0;
        ResetCameraFrame();
        m_scene.altitude = m_scene.Eye().Length() - kEarthRadius;
        break;
    case 2:
        m_interactionMode = 2;
        m_nav.panVelocityLat = m_nav.panVelocityLon = 0.0;
        m_nav.autoAction = kMotionNone;
        break;
    case 10:
        m_interactionMode = 10;
        m_nav.autoAction = kMotionNone;
        break;
    case 11:
        // Unlike the other modes, this one leaves a running automatic motion and the pan
        // velocities untouched.
        m_interactionMode = 11;
        break;
    case 12:
        m_nav.autoAction = kMotionNone;
        m_nav.panVelocityLat = m_nav.panVelocityLon = 0.0;
        // The mode must be stored before the cursor is chosen, because ChooseCursor shows the
        // measuring cursor only when it finds 12 here.
        m_interactionMode = 12;
        ChooseCursor();
        break;
    case 13:
        m_nav.autoAction = kMotionNone;
        m_walkCameraDirty = true;
        m_interactionMode = 13;
        break;
    case 14:
        m_interactionMode = 14;
        m_scene.m_registry.AddTask(
            new CModelEditor(m_scene.m_registry.GetFocusedRenderables(), &m_scene.m_registry));
        break;
    default:
        break;
    }
    // The test uses the stored mode, not the argument, so an unlisted code keeps whatever the
    // current mode owns. Followed objects survive only in mode 10.
    if (m_interactionMode != 10)
        m_scene.followedObject = nullptr;
    if (m_interactionMode != 14)
        m_scene.m_registry.ClearTasks();
}

void CGLWindow::ResetInteraction() {
    ScopedLock lock(&m_navigationLock);
    // This returns early when the mode is already 0, which is why the motion and the pan
    // velocities are cleared again below.
    SetInteractiveMode(0);
    m_nav.autoAction = kMotionNone;
    ChooseCursor();
    m_nav.panVelocityLat = m_nav.panVelocityLon = 0.0;
}

// The first matching case wins: mouse drags, then a window edge, then a drag on the navigation
// control, and only then what the pointer rests on. Code that changes one of these states calls
// this afterwards.
void CGLWindow::ChooseCursor() {
    HCURSOR cursor = nullptr;
    const NavigationState &n = m_nav;
    const bool overNavigationControl = m_scene.HitHudArea(n.mouseX, n.mouseY);
    if (n.bLeftDrag) {
        cursor = n.bRightDrag ? m_hCursorMoving : m_hCursorLeftDrag;
    } else if (n.bRightDrag) {
        cursor = m_hCursorRightDrag;
    } else if (n.bMiddleDrag) {
        cursor = m_hCursorMiddleDrag;
    } else if (const int32_t edge = m_edgeCursor; edge == 1 || edge == 2) {
        cursor = platform::LoadCursorResource(edge == 1 ? platform::kCursorSizeNS
                                                        : platform::kCursorSizeWE);
    } else if (n.bHudDrag) {
        cursor = m_hCursorHud;
    } else if (!overNavigationControl) {
        const int32_t motion = n.autoAction;
        // Pick mode outranks a running flight, orbit or route, and those outrank the measuring
        // cursor. The user's cursor replaces only the idle one.
        if (g_bMousePickMode)
            cursor = m_hCursorPick;
        else if (motion == kMotionFlight || motion == kMotionOrbit || motion == kMotionSceneRoute ||
                 motion == kMotionTerrainRoute)
            cursor = m_hCursorMoving;
        else if (m_interactionMode == 12)
            cursor = m_hCursorMeasure;
        else
            cursor = m_hUserCursor ? m_hUserCursor : m_hCursorIdle;
    } else {
        // Over the navigation control: the hand over its parts only.
        cursor = hud::NavigationActionAt(ClientWidth(), n.mouseX, n.mouseY) != 0
                     ? m_hCursorHud
                     : m_hCursorIdle;
    }
    platform::SetCursor(m_hWnd, cursor);
}

void CGLWindow::SetUserCursor(HCURSOR cursor) {
    ScopedLock lock(&m_navigationLock);
    m_hUserCursor = cursor;
    ChooseCursor();
}

// Callers clear their drag flags first; while one of the three button flags is still set, the
// capture is kept. A drag on the navigation control does not count.
void CGLWindow::ReleaseMouseCapture() {
    if (!m_nav.bLeftDrag && !m_nav.bRightDrag && !m_nav.bMiddleDrag)
        platform::ReleaseCapture();
}

// First step of a flight: it records the start pose and the target in geodetic form. The caller
// then fills in the target angles and ends with LaunchFlight. A default apex stands for a flight
// without an arc.
void CGLWindow::BeginFlight(const Vector3D &targetEye, bool arc) {
    FlightState &f = m_nav.flight;
    f.start = m_scene.Eye();
    WorldToGeodetic(f.start);
    f.startHeading = m_scene.heading;
    f.startTilt = m_scene.tilt;
    f.target = targetEye;
    WorldToGeodetic(f.target);
    f.apex = arc ? ArcApex(f.start, f.target) : Vector3D();
}

void CGLWindow::LaunchFlight(bool chooseCursor) {
    m_bCameraChanged.Set();
    m_nav.flight.startTime = platform::timeGetTime();
    m_nav.bUserTurned = false;
    // Set before the cursor is chosen, since ChooseCursor shows the moving cursor for this motion.
    m_nav.autoAction = kMotionFlight;
    if (chooseCursor)
        ChooseCursor();
}

void CGLWindow::FlyTo(const Vector3D &targetEye, const Vector3D &direction, bool arc) {
    ScopedLock lock(&m_navigationLock);
    if (m_interactionMode != 0)
        return;
    BeginFlight(targetEye, arc);
    FlightState &f = m_nav.flight;
    const Vector3D nadir = Unit(-targetEye);
    const double x = nadir.Dot(direction);
    // The direction must have unit length for the dot product to be a cosine. The two guards keep
    // rounding slightly past 1 or -1 from making acos return NaN.
    f.targetTilt = x > 1.0 ? 0.0 : x < -1.0 ? kPi : std::acos(x);
    // Near the vertical, a small change of direction swings the heading widely, so the present one
    // is kept. A dot product of 0.9 is about 26 degrees from straight down.
    const bool keepHeading = m_scene.tilt < 0.5 || x > 0.9;
    f.targetHeading =
        keepHeading ? m_scene.heading : HeadingFromRight(nadir, Unit(nadir ^ direction));
    // A low target without an arc gets a tilt halfway to the horizon: 0.5 becomes about 1.035. The
    // x tested here is an altitude because BeginFlight has already converted the target.
    if (!arc && f.target.x < 1000.0)
        f.targetTilt = (f.targetTilt + kPi / 2.0) / 2.0;
    TurnTheShortWay(f.startHeading, f.targetHeading);
    LaunchFlight(true);
}

void CGLWindow::FlyToPoint(const Vector3D &targetEye, const Vector3D &direction) {
    ScopedLock lock(&m_navigationLock);
    if (m_interactionMode != 0)
        return;
    // A flight time of 0 rules out the arc, the heading adjustment and the cursor change;
    // otherwise fly mode 0 selects the arc.
    BeginFlight(targetEye, m_flyTime != 0 && m_flyMode == 0);
    FlightState &f = m_nav.flight;
    const Vector3D nadir = Unit(-targetEye);
    const double x = nadir.Dot(direction);
    // Within about 8 degrees of the vertical the tilt snaps to exactly down or up, and the same
    // threshold keeps the heading below. A dot product of 0.5 gives a tilt of pi/3.
    f.targetTilt = x > 0.99 ? 0.0 : x < -0.99 ? kPi : std::acos(x);
    const bool keepHeading = std::fabs(x) > 0.99;
    f.targetHeading =
        keepHeading ? m_scene.heading : HeadingFromRight(nadir, Unit(nadir ^ direction));
    if (m_flyTime != 0)
        TurnTheShortWay(f.startHeading, f.targetHeading);
    LaunchFlight(m_flyTime != 0);
}

void CGLWindow::FlyToPose(const Vector3D &targetEye, double tilt, double heading) {
    ScopedLock lock(&m_navigationLock);
    if (m_interactionMode != 0)
        return;
    BeginFlight(targetEye, m_flyTime != 0 && m_flyMode == 0);
    FlightState &f = m_nav.flight;
    f.targetTilt = tilt;
    f.targetHeading = heading;
    if (m_flyTime != 0)
        TurnTheShortWay(f.startHeading, f.targetHeading);
    LaunchFlight(m_flyTime != 0);
}

void CGLWindow::FlyToLookAt(const Vector3D &point, double distance, double tilt, double heading) {
    // The eye whose frame (north-up construction turned by heading and
    // tilted by tilt) looks at the point from the distance; the same frame
    // the flight rebuilds at its end, so the camera arrives looking at it.
    const CameraFrame frame = CameraFrameFromAngles(point, tilt, heading);
    FlyToPose(point - frame.forward * distance, tilt, heading);
}

void CGLWindow::SetLookAtWorld(double x, double y, double z, double distance, double tilt,
                               double heading) {
    ScopedLock lock(&m_navigationLock);
    // Drags and motion end even when the interaction mode is not 0 and the flight itself is then
    // refused.
    EndDragAndMotion();
    FlyToLookAt(Vector3D(x, y, z), distance, tilt, heading);
    g_hudAction = 1;
    ChooseCursor();
}

void CGLWindow::SetLookAtSphere(double longitude, double latitude, double altitude, double distance,
                                double tilt, double heading) {
    // Angles are in radians and the altitude counts from the sphere. Latitude 0 with longitude
    // pi/2 lands on the y axis at distance r.
    const double r = kEarthRadius + altitude;
    SetLookAtWorld(r * std::cos(latitude) * std::cos(longitude),
                   r * std::cos(latitude) * std::sin(longitude), r * std::sin(latitude), distance,
                   tilt, heading);
}

void CGLWindow::EndDragAndMotion() {
    ScopedLock lock(&m_navigationLock);
    // The flags must fall before ReleaseMouseCapture, which keeps the capture as long as a button
    // flag is set.
    m_nav.bLeftDrag = m_nav.bMiddleDrag = m_nav.bRightDrag = m_nav.bHudDrag = false;
    ReleaseMouseCapture();
    m_nav.autoAction = kMotionNone;
}

void CGLWindow::PlaceCamera(const Vector3D &eye, double tilt, double heading) {
    ScopedLock lock(&m_navigationLock);
    m_scene.SetEye(eye);
    m_scene.tilt = tilt;
    m_scene.heading = heading;
    // This raises the changed flag that the clamp on the next line depends on; in the opposite
    // order the new eye could stay outside the altitude limits.
    ResetCameraFrame();
    ClampCameraAltitude();
    ChooseCursor();
}

void CGLWindow::StartRouteCamera(const Vector3D &point, const Vector3D &direction) {
    ScopedLock lock(&m_navigationLock);
    if (m_interactionMode != 0)
        return;
    const uint8_t flyMode = m_flyMode;
    // FlyToPoint reads the fly mode from the member, so it is swapped for this one call and
    // restored right after.
    m_flyMode = 1; // no apex
    FlyToPoint(point, direction);
    m_flyMode = flyMode;
    m_nav.flight.apex = Vector3D();
    // Lands on the next frame.
    m_nav.flight.startTime = platform::timeGetTime() - m_flyTime + 1;
    m_nav.autoAction = kMotionFlight;
}

void CGLWindow::StartOrbit(const Vector3D &point) {
    ScopedLock lock(&m_navigationLock);
    const Vector3D eye = m_scene.Eye();
    Vector3D fromPoint = eye - point;
    fromPoint.Normalize();
    Vector3D radial = eye;
    radial.Normalize();
    // Straight above the point there is nothing to circle.
    if (fromPoint.Dot(radial) >= 0.999)
        return;
    m_nav.orbitPoint = point;
    // Offset and axes are a snapshot of the pose at the start of the orbit. The start time shares
    // the flight's field, which works because autoAction holds one motion at a time.
    m_orbitOffset = eye - point;
    m_orbitForward = Vector3D(m_scene.forward[0], m_scene.forward[1], m_scene.forward[2]);
    m_orbitRight = Vector3D(m_scene.right[0], m_scene.right[1], m_scene.right[2]);
    m_orbitUp = Vector3D(m_scene.up[0], m_scene.up[1], m_scene.up[2]);
    m_nav.flight.startTime = platform::timeGetTime();
    m_nav.autoAction = kMotionOrbit;
    ChooseCursor();
}

void CGLWindow::PlaceWalkCamera() {
    // The single-precision value of pi/2: the walker looks at the horizon.
    m_scene.tilt = static_cast<double>(static_cast<float>(kPi / 2.0));
    ResetCameraFrame();
    m_cameraCollision.m_walkHeight = GetNavigationSettings().EffectiveWalkHeight();
    m_scene.SetEye(m_cameraCollision.PlaceOnGround(m_scene.Eye()));
    // The axes depend on the eye's position, so they are rebuilt once more after the eye has been
    // set on the ground.
    ResetCameraFrame();
    m_walkCameraDirty = false;
}

// Moves the eye while tilt and heading stay the same; the axes are rebuilt because the local
// vertical changes with the position. With collision detection off, the requested eye is taken as
// it is.
void CGLWindow::MoveCamera(const Vector3D &oldEye, Vector3D newEye, bool followGround) {
    const NavigationSettings &settings = GetNavigationSettings();
    m_cameraCollision.Prepare(oldEye, m_views->Near(), settings.EffectiveWalkHeight());
    if (settings.collisionDetectMode == 1) {
        if (m_interactionMode == 13 && followGround)
            newEye = m_cameraCollision.SlideOnGround(newEye);
        else
            newEye = m_cameraCollision.Slide(newEye);
        m_cameraCollision.m_lastPosition = newEye;
    }
    m_scene.SetEye(newEye);
    ResetCameraFrame();
}

bool CGLWindow::IsInsideClient(int32_t x, int32_t y) const {
    const auto [width, height] = ClientSize();
    // The far edges count as inside: in a client area 800 wide, x = 800 passes and 801 does not.
    return x >= 0 && x <= width && y >= 0 && y <= height;
}

bool CGLWindow::PickScreenPoint(int32_t x, int32_t y, Vector3D &world) {
    if (!IsInsideClient(x, y))
        return false;
    return m_views->UnProjectAt(x, y, world);
}

RenderView &CGLWindow::MainView() {
    return m_views->GetView(0);
}

// Turns a window pixel into a unit vector from the eye towards the point seen there. On failure
// the direction is left as the caller had it.
bool CGLWindow::EyeRayThroughPixel(int32_t x, int32_t y, Vector3D &direction) {
    Vector3D far;
    if (!PickScreenPoint(x, y, far))
        return false;
    direction = far - m_scene.Eye();
    direction.Normalize();
    return true;
}

bool CGLWindow::PickTerrainPoint(int32_t x, int32_t y, Vector3D &world) {
    Vector3D direction, hit;
    // The hit goes into a local first, so a miss leaves the caller's point unchanged.
    if (!EyeRayThroughPixel(x, y, direction) || !m_scene.IntersectTerrainFromEye(direction, hit))
        return false;
    world = hit;
    return true;
}

bool CGLWindow::ScreenToTerrain(int32_t x, int32_t y, Vector3D &world) {
    Vector3D direction, hit;
    if (!EyeRayThroughPixel(x, y, direction) || !m_scene.IntersectRayFromEye(direction, hit))
        return false;
    world = hit;
    return true;
}

bool CGLWindow::WorldToScreen(const Vector3D &world, int32_t &x, int32_t &y) {
    int32_t px = 0, py = 0;
    if (!m_views->ProjectToWindow(world, px, py, 0))
        return false;
    // The pixel is handed out even when it lies outside the client area and the result is false;
    // only a failed projection leaves x and y alone.
    x = px;
    y = py;
    return IsInsideClient(px, py);
}

void CGLWindow::FlyToSpot(const Vector3D &eye, const Vector3D &direction) {
    // Must come first, since FlyToPoint does nothing in another mode.
    SetInteractiveMode(0);
    ScopedLock lock(&m_navigationLock);
    NavigationState &n = m_nav;
    n.bLeftDrag = n.bMiddleDrag = n.bRightDrag = n.bHudDrag = false;
    ReleaseMouseCapture();
    n.autoAction = kMotionNone;
    if (CTerrainRoute *route = n.currentTerrainRoute)
        route->Stop();
    if (CSceneRoute *route = n.currentSceneRoute)
        route->Stop();
    n.currentTerrainRoute = nullptr;
    n.currentSceneRoute = nullptr;
    FlyToPoint(eye, direction);
    n.autoAction = kMotionFlight;
    ChooseCursor();
}

// Returns false for an unknown id, for an object without a place to look at and for a zero centre.
// The routes are stopped even then.
bool CGLWindow::FlyToObject(const std::string &id, uint8_t code) {
    ScopedLock lock(&m_navigationLock);
    NavigationState &n = m_nav;
    // A flight to an object takes the camera from the routes.
    if (CSceneRoute *route = n.currentSceneRoute)
        route->Stop();
    if (CTerrainRoute *route = n.currentTerrainRoute)
        route->Stop();
    n.currentSceneRoute = nullptr;
    n.currentTerrainRoute = nullptr;
    Object *object = m_scene.m_registry.Find(id);
    if (!object)
        return false;
    m_scene.followedObject = nullptr;

    Vector3D centre;
    double distance = 500.0, heading = 0.0, tilt = 0.0;
    const uint8_t type = object->GetType();
    auto *location = dynamic_cast<CLocation *>(object);
    if (type == CLocation::kType && location) {
        // A plain location is a camera pose: its position and angles.
        const Vector3D angles = location->GetOritation();
        const Vector3D eye = location->GetPosition();
        n.bLeftDrag = n.bMiddleDrag = n.bRightDrag = n.bHudDrag = false;
        ReleaseMouseCapture();
        n.autoAction = kMotionNone;
        SetInteractiveMode(0);
        // A level pitch of 0 becomes a tilt of pi/2, the horizon. Adding a full turn before fmod
        // brings a small negative heading into range: -0.5 becomes about 5.783.
        FlyToPose(eye, PoseTilt(kPi / 2.0 + angles.y), std::fmod(angles.x + kTwoPi, kTwoPi));
        ChooseCursor();
        return true;
    }
    if (auto *imagery = dynamic_cast<CImageryLayer *>(object)) {
        centre = imagery->GetCenterEP();
        distance = imagery->GetViewingDistance();
    } else if (location) {
        // Position, distance and angles are read under the object's own lock so that they belong
        // to the same moment.
        ScopedLock objectLock(*location);
        centre = location->GetViewingPosition();
        distance = location->GetViewingDistance();
        const Vector3D angles = location->GetOritation();
        heading = angles.x;
        tilt = angles.y;
    } else {
        // Routes, scene and feature layers and their proxies have no place
        // to look at yet: nothing moves.
        return false;
    }
    if (centre.LengthSquared() == 0.0)
        return false;

    n.bLeftDrag = n.bMiddleDrag = n.bRightDrag = n.bHudDrag = false;
    ReleaseMouseCapture();
    n.autoAction = kMotionNone;
    const Vector3D currentForward(m_scene.forward[0], m_scene.forward[1], m_scene.forward[2]);
    if (code == kActionPlaceAtOnce) {
        // The heading is mirrored, 0.5 becoming about 5.783, and the object's own tilt gives way
        // to a fixed 40 degrees from straight down.
        heading = std::fmod(kTwoPi - heading + kTwoPi, kTwoPi);
        tilt = kPi / 2.0 - 50.0 * kPi / 180.0;
        const Vector3D eye = centre - CameraFrameFromAngles(centre, tilt, heading).forward * distance;
        m_scene.SetEye(eye);
        Vector3D forward = centre - eye;
        if (forward.Normalize() == 0.0)
            forward = currentForward;
        // Crossing with the z axis keeps the right axis level. The angles are then derived from
        // these axes, the reverse of the usual direction.
        const Vector3D right = Unit(forward ^ Vector3D(0.0, 0.0, 1.0));
        const Vector3D up = Unit(right ^ forward);
        m_scene.SetCameraAxes(forward, up, right);
        m_bCameraChanged.Set();
        UpdateCameraAngles();
        ClampCameraAltitude();
        ChooseCursor();
        return true;
    }
    // Starts at the centre and comes back as the eye to fly to; the viewing direction below is
    // taken from it to the centre.
    Vector3D target = centre;
    const CameraAngles current{m_scene.Eye(), m_scene.heading, m_scene.tilt};
    PlaceCameraByActionCode(target, distance, heading, tilt, code, current);
    // Mode 0 first: leaving another mode forgets the followed object.
    SetInteractiveMode(0);
    // Following is set up after the switch to mode 0, which would have cleared it. Action code 0
    // is stored as 10.
    if (type == CDynamicObject::kType || type == CCharacter::kType) {
        m_scene.followAction = code == 0 ? 10 : code;
        m_scene.followDistance = distance;
        m_scene.followedObject = location;
    }
    Vector3D direction = centre - target;
    // If the eye coincides with the centre there is no direction to normalise, so the camera keeps
    // looking the way it does now.
    if (direction.Normalize() == 0.0)
        direction = currentForward;
    FlyToPoint(target, direction);
    return true;
}

bool CGLWindow::AllowsCameraUnderground() const {
    return TerrainViewer_Camera::m_bSupportUnderGround;
}
