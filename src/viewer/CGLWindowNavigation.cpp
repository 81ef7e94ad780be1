// Per-frame camera update of a render window: turns the recorded mouse
// input, the keys held, the joystick, the six-axis controller and the
// automatic motions into a new scene camera. Render thread, under the GL
// lock and the window's navigation lock.
#include "viewer/CGLWindow.h"

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "models/CDynamicObject.h"
#include "models/CTerrainRoute.h"
#include "picking/RayCollisionVistor.h"
#include "platform/window/Window.h"
#include "scenelayer/CSceneRoute.h"
#include "viewer/CameraMath.h"
#include "viewer/Joystick.h"
#include "viewer/Mouse3DDevice.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"

using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kHalfPi = kPi / 2.0;
// Every wheel step scales by the single-precision 0.001.
constexpr double kWheelFactor = static_cast<double>(0.001f);
// Centre of the HUD's compass and pan disc, from the top-right corner.
constexpr int32_t kHudInset = 64;
constexpr int kKeySpace = 32, kKeyPageUp = 33, kKeyPageDown = 34;
constexpr int kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40;

// The conversion works in place, so it runs on a copy. In the result x is the altitude, y the
// latitude and z the longitude, with angles in radians; all the altitude and pan steps in this
// file rely on that order.
Vector3D Geodetic(const Vector3D &world) {
    Vector3D g = world;
    WorldToGeodetic(g);
    return g;
}

// Inverse of Geodetic, with the same order of components.
Vector3D World(const Vector3D &geodetic) {
    Vector3D w = geodetic;
    GeodeticToWorld(w);
    return w;
}

// Latitude into [-pi/2, pi/2]; true when it had to be clamped.
bool ClampLatitude(double &latitude) {
    if (latitude > kHalfPi) {
        latitude = kHalfPi;
        return true;
    }
    if (latitude < -kHalfPi) {
        latitude = -kHalfPi;
        return true;
    }
    return false;
}

// One 2 pi step back into [0, 2 pi].
double WrapHeading(double heading) {
    // One step is enough as long as the caller adds at most a full turn to a heading already in
    // range: 6.2 + 0.3 = 6.5 becomes about 0.217.
    if (heading < 0.0)
        heading += kTwoPi;
    else if (heading > kTwoPi)
        heading -= kTwoPi;
    return heading;
}

Vector3D Unit(Vector3D v) {
    v.Normalize();
    return v;
}

// Angle of a window point about the HUD centre, y downwards.
double HudAngle(int32_t x, int32_t y, int32_t cx, int32_t cy) {
    Vector3D u(x - cx, y - cy, 0.0);
    // The centre itself has no direction. A fixed angle is returned so that a cursor passing over
    // it doesn't feed a zero vector to acos.
    if (u.Normalize() == 0.0)
        return kPi;
    // The angle grows anticlockwise from the top: left is pi/2, bottom pi, right 3 pi/2. Crossing
    // the top jumps by 2 pi, which WrapHeading takes out again after UpdateHudDrag has added the
    // difference.
    return u.x >= 0.0 ? kPi + std::acos(u.y) : kPi - std::acos(u.y);
}

} // namespace

// Called after keys or the six-axis controller have moved the eye. Without it a flight, route or
// glide still running would set the eye again in the next frame and undo the user's step.
void CGLWindow::EndMotionByUserMove() {
    m_nav.panVelocityLat = m_nav.panVelocityLon = 0.0;
    m_nav.autoAction = kMotionNone;
    g_hudAction = 0;
    m_scene.navTooltipVisible = false;
}

bool CGLWindow::KeyDown(int virtualKey) const {
    return (platform::GetAsyncKeyState(m_hWnd, virtualKey) & 0x8000) != 0;
}

// Moves along the ground at constant altitude, with dx to the right of the view and dy backwards.
// Only the passed eye changes; the caller stores it, often after a collision test, and renews the
// camera frame.
void CGLWindow::PanStep(Vector3D &eye, double dx, double dy, double speed) const {
    const double h = m_scene.heading;
    // The heading turns the step into north and east parts. With dy = -1, heading 0 gives a = -1
    // and the latitude grows; heading pi/2 gives b = 1 and the longitude grows.
    const double a = dy * std::cos(h) + dx * std::sin(h);
    const double b = dx * std::cos(h) - dy * std::sin(h);
    Vector3D g = Geodetic(eye);
    g.y -= speed * kLatitudeStep * a;
    ClampLatitude(g.y);
    g.z += speed * kLongitudeStep * b;
    eye = World(g);
}

// Changes the altitude and lets the tilt follow: going down near the ground raises it towards the
// horizon, going up draws it back to 0, straight down. The lowering flag picks the rule; the sign
// of amount is not looked at.
void CGLWindow::ZoomAltitude(double amount, bool lowering, bool middleDragRule) {
    Vector3D g = Geodetic(m_scene.Eye());
    g.x += amount;
    m_scene.SetEye(World(g));
    m_bCameraChanged.Set();
    // With underground support the tilt rules work on the altitude plus 1000, the offset the
    // callers use in their speeds.
    const double a = TerrainViewer_Camera::m_bSupportUnderGround ? g.x + 1000.0 : g.x;
    double &tilt = m_scene.tilt;
    if (lowering) {
        if (a < 2000.0) {
            // The wanted tilt rises from 0 at a = 2000 to pi/2 at a = 0. At a = 1000 it is pi/4,
            // and a camera looking straight down moves a tenth of the way, to about 0.079, in this
            // frame.
            const double desired = (0.5 - a * 0.00025) * kPi;
            // The tilt is raised here but never reduced. The middle-drag rule stops the blending
            // at pi/2, which matters just for a negative a, where the wanted tilt exceeds pi/2.
            if (desired > tilt && (!middleDragRule || tilt < kHalfPi)) {
                tilt = 0.9 * tilt + 0.1 * desired;
                ResetCameraFrame();
            }
        }
        return;
    }
    // Higher up the tilt shrinks faster: by 3 percent per call above 10000, 1 percent above 500.
    // At 500 or lower it stays as it is and the frame need not be renewed.
    const double factor = a > 10000.0 ? 0.97 : a > 1000.0 ? 0.98 : a > 500.0 ? 0.99 : 1.0;
    if (factor < 1.0) {
        tilt *= factor;
        ResetCameraFrame();
    }
}

// The order is the contract: discarded routes go first, then the cursor is read, then one mode
// handles the input, and the ground and altitude limits come last so that they bind whatever moved
// the eye.
void CGLWindow::UpdateNavigation() {
    ScopedLock lock(&m_navigationLock);
    // Edge scrolling sets it again while the cursor stays at an edge.
    m_edgeCursor = 0;
    NavigationState &n = m_nav;
    // Must come before anything that reads the route pointers or steps a route motion.
    LetGoOfDiscardedRoute();
    platform::Point cursor;
    // The cursor is polled, so a drag works from its place at this frame and not at the last mouse
    // message. If the call fails the last known position stands.
    if (platform::GetCursorPos(m_hWnd, &cursor)) {
        n.mouseX = cursor.x;
        n.mouseY = cursor.y;
    }
    // Input meant for the sub view must not move the main camera as well, so the frame's
    // navigation ends here.
    if (UpdateSubView())
        return;
    const uint8_t mode = m_interactionMode;
    if (mode == 1) {
        UpdateMapMode();
    } else if (mode == 10) {
        // False means following has just ended or has no object; the rest of this frame is
        // skipped.
        if (!UpdateFollowMode())
            return;
    } else {
        if (mode == 2 && m_bHasFocus)
            UpdateEdgeScrolling();
        // Runs before the drags because it may cancel a drag flag or hand the motion back to the
        // route, which the lines below then act on.
        AttachPlayingRoute();
        // A right drag excludes the left, middle and control drags of the same frame. The
        // automatic motion still steps afterwards, which is how the view can be turned during a
        // flight.
        const bool turned = mode != 2 && n.bRightDrag && UpdateRightDrag();
        if (!turned) {
            if (mode != 2 && n.bLeftDrag)
                UpdateLeftDrag(false);
            if (mode != 2 && mode != 13 && n.bMiddleDrag)
                UpdateMiddleDrag(false);
            if (n.bHudDrag)
                UpdateHudDrag();
        }
        StepCameraMotion();
        // Asked after the motion step, since that step may have ended the route. A playing route
        // owns the eye, so wheel and keys wait until it stops.
        const bool routePlays = PlayingTerrainRoute() || PlayingSceneRoute();
        if (!routePlays)
            UpdateWheel(false);
        if (KeyDown(platform::VK_LBUTTON) && KeyDown(platform::VK_RBUTTON))
            UpdateDriveForward();
        // Keys are polled and not received as messages, so the focus has to be tested here.
        if (!routePlays && m_bHasFocus)
            UpdateKeysAndJoystick();
        UpdateSixAxisController();
    }
    // The snapped point was found with the old camera and no longer lies under the cursor once the
    // camera has changed.
    if (m_bCameraChanged.IsSet())
        TerrainViewer::instance().render.m_snapPointValid = 0;
    FollowGroundUnderRestingCamera();
    ClampCameraAltitude();
}

CTerrainRoute *CGLWindow::PlayingTerrainRoute() const {
    CTerrainRoute *route = m_nav.currentTerrainRoute;
    return route && route->GetPlayStatus() == CTerrainRoute::kPlaying ? route : nullptr;
}

void CGLWindow::LetGoOfDiscardedRoute() {
    // Letting go may delete a route: its owner has already let go.
    if (CSceneRoute *route = m_nav.currentSceneRoute; route && route->IsDiscarded()) {
        // Only the motion that belongs to this route is ended; a flight started meanwhile goes on.
        // It is cleared before the pointer, because the route may be gone after the next
        // assignment.
        if (m_nav.autoAction == kMotionSceneRoute)
            m_nav.autoAction = kMotionNone;
        m_nav.currentSceneRoute = nullptr;
    }
    if (CTerrainRoute *route = m_nav.currentTerrainRoute; route && route->IsDiscarded()) {
        // Its recording ends first, closing the video file.
        route->UpdateCamera();
        if (m_nav.autoAction == kMotionTerrainRoute)
            m_nav.autoAction = kMotionNone;
        m_nav.currentTerrainRoute = nullptr;
    }
}

CSceneRoute *CGLWindow::PlayingSceneRoute() const {
    CSceneRoute *route = m_nav.currentSceneRoute;
    return route && route->GetPlayStatus() == CSceneRoute::kPlaying ? route : nullptr;
}

void CGLWindow::AttachPlayingRoute() {
    NavigationState &n = m_nav;
    // A playing camera route takes precedence, so at most one of the two pointers is set from here
    // on and each choice below can test just cameraRoute.
    CTerrainRoute *cameraRoute = PlayingTerrainRoute();
    CSceneRoute *sceneRoute = cameraRoute ? nullptr : PlayingSceneRoute();
    if (!cameraRoute && !sceneRoute)
        return;
    const int32_t routeMotion = cameraRoute ? kMotionTerrainRoute : kMotionSceneRoute;
    // A route that plays while no motion runs (a wheel or a press ended it)
    // takes the camera back on the next middle or HUD drag; a left drag
    // means the user wants the camera: the route stops.
    if (n.autoAction == kMotionNone) {
        if (n.bLeftDrag) {
            if (cameraRoute)
                cameraRoute->Stop();
            else
                sceneRoute->Stop();
        } else if (n.bMiddleDrag || n.bHudDrag) {
            // The drag is used up as the signal to resume. Left set, it would move the camera
            // against the route in this same frame.
            n.autoAction = routeMotion;
            n.bMiddleDrag = n.bHudDrag = false;
        }
    }
    // A right drag turns the view while the route keeps moving the eye,
    // except along a camera route that sets the view itself at every
    // waypoint: that drag ends.
    if (n.bRightDrag) {
        // Set whatever motion ran before, so a right drag also hands a paused camera back to the
        // route. OnRightRelease later withdraws the user orbit set here.
        n.autoAction = routeMotion;
        if (!cameraRoute)
            sceneRoute->SetUserOrbit(true);
        else if (cameraRoute->GetUseCameraOffset())
            n.bRightDrag = false;
        else
            cameraRoute->SetUserOrbit(true);
    }
}

// Returns true when the last press went to view 1 of layout 5, even if nothing moves in this
// frame. The wheel goes there too, since a wheel message does not choose a view itself.
bool CGLWindow::UpdateSubView() {
    NavigationState &n = m_nav;
    if (m_views->GetLayoutMode() != 5 || g_inputView != &m_views->GetView(1))
        return false;
    if (n.bLeftDrag || n.bRightDrag) {
        // The request is filled in before it is marked pending. Its first argument is 0 for a drag
        // and 2 for the wheel, and the last one carries the wheel step.
        m_scene.subViewRequest =
            CameraTrackTarget(0, n.lastMouseX, n.lastMouseY, n.mouseX, n.mouseY, 0.0f);
        n.autoAction = kMotionNone;
        m_scene.subViewRequestPending = true;
        m_scene.UpdateSubViewCamera();
    } else if (n.wheelDelta != 0.0f) {
        m_scene.subViewRequest =
            CameraTrackTarget(2, n.lastMouseX, n.lastMouseY, n.mouseX, n.mouseY, n.wheelDelta);
        m_scene.subViewRequestPending = true;
        m_scene.UpdateSubViewCamera();
        n.wheelDelta = 0.0f;
    }
    // Kept up to date without a drag as well, so the next one starts with no jump.
    n.lastMouseX = n.mouseX;
    n.lastMouseY = n.mouseY;
    return true;
}

// The map takes one drag at a time and, of the navigation control, just the pan disc (action 4).
// Automatic motions, keys and controllers are not stepped in this mode.
void CGLWindow::UpdateMapMode() {
    NavigationState &n = m_nav;
    if (n.bLeftDrag) {
        UpdateLeftDrag(true);
    } else if (n.bMiddleDrag) {
        UpdateMiddleDrag(true);
    } else if (n.bHudDrag && g_hudAction == 4) {
        UpdateHudDrag();
    }
    UpdateWheel(true);
}

bool CGLWindow::UpdateFollowMode() {
    NavigationState &n = m_nav;
    // Grabbing the ground with the left button leaves the follow mode; the drag itself begins with
    // the next frame.
    if (n.bLeftDrag) {
        SetInteractiveMode(0);
        return false;
    }
    CLocation *object = m_scene.followedObject;
    if (!object)
        return false;
    Vector3D point;
    double chase = 0.01;
    double yaw = 0.0, pitch = 0.0;
    {
        // Held while centre and orientation are read, so both belong to the same moment of the
        // moving object. The camera is placed after the lock is released.
        ScopedLock lock(*object);
        auto *moving = dynamic_cast<CDynamicObject *>(object);
        if (n.wheelDelta != 0.0f) {
            if (m_scene.followAction != 11 && moving) {
                // The near limit is at most 3, and the far one at most 20 radii of the object.
                // Near the ground one notch forward changes the distance by 120 * 0.001 * 1000 =
                // 120 before these limits apply.
                const double nearest = std::min(3.0, m_views->Near());
                const double farthest = std::min(moving->GetMaxVisibilityDistance(),
                                                 20.0 * double(moving->GetBSRadius()));
                const double distance =
                    m_scene.followDistance -
                    n.wheelDelta * kWheelFactor * (m_scene.heightAboveGround + 1000.0);
                // The far limit wins over the near one for a tiny object.
                m_scene.followDistance = std::min(std::max(distance, nearest), farthest);
            }
            // Used up even when the action or the kind of object ignores it, so no old wheel step
            // is applied later.
            n.wheelDelta = 0.0f;
        }
        if (moving) {
            point = moving->GetCenter();
            // Share of the remaining turn made per frame; an object that is not a CDynamicObject
            // keeps the 0.01 set above.
            chase = moving->GetTurnSpeed() * 0.0002;
        } else {
            point = object->GetPosition();
        }
        const Vector3D orientation = object->GetOritation();
        yaw = orientation.x;
        pitch = orientation.y;
    }
    const double y0 = std::fmod(yaw + kTwoPi, kTwoPi);
    const double h0 = std::fmod(m_scene.heading + kTwoPi, kTwoPi);
    // Takes the short way round. From heading 350 to yaw 10 degrees the plain difference is -340,
    // which becomes +20.
    double d = y0 - h0;
    if (d > kPi)
        d -= kTwoPi;
    else if (d < -kPi)
        d += kTwoPi;
    // The camera swings after the object by a fraction of the gap, so it slows down as it closes
    // in. The cap of 1 prevents overshoot, and a gap of 0.0001 or less is closed at once.
    double heading = std::fabs(d) > 0.0001 ? h0 + std::min(chase, 1.0) * d : y0;
    const CameraAngles current{m_scene.Eye(), m_scene.heading, m_scene.tilt};
    // The first, third and fourth arguments are changed in place: point goes in as the object's
    // position and comes out as the eye, and heading and pitch become those of the camera.
    PlaceCameraByActionCode(point, m_scene.followDistance, heading, pitch, m_scene.followAction,
                            current);
    m_scene.SetEye(point);
    // The inner remainder may be negative; adding a full turn and taking it again brings any
    // heading into [0, 2 pi).
    m_scene.heading = std::fmod(std::fmod(heading, kTwoPi) + kTwoPi, kTwoPi);
    m_scene.tilt = pitch;
    ResetCameraFrame();
    m_bCameraChanged.Set();
    return true;
}

void CGLWindow::UpdateEdgeScrolling() {
    const NavigationState &n = m_nav;
    const int32_t x = n.mouseX, y = n.mouseY;
    const auto [width, height] = ClientSize();
    // A cursor on the outermost pixel or beyond doesn't scroll, so leaving the window stops the
    // movement.
    if (x <= 0 || x >= width || y <= 0 || y >= height)
        return;
    // The outer 5 percent on each side scroll. In a window 1000 wide these are x from 1 to 49 and
    // from 951 to 999.
    const double dx = x < 0.05 * width ? -1.0 : x > 0.95 * width ? 1.0 : 0.0;
    const double dy = y < 0.05 * height ? -1.0 : y > 0.95 * height ? 1.0 : 0.0;
    // In a corner both tests hold and the later one wins, so the cursor shows the vertical
    // direction while the pan runs diagonally.
    if (dx != 0.0)
        m_edgeCursor = 2;
    if (dy != 0.0)
        m_edgeCursor = 1;
    if (dx == 0.0 && dy == 0.0)
        return;
    Vector3D eye = m_scene.Eye();
    // The speed grows with the height, but the height counts as at least 30 so that scrolling
    // doesn't stall at the ground.
    PanStep(eye, dx, dy, std::max(30.0, m_scene.heightAboveGround) * 0.8);
    m_scene.SetEye(eye);
    ResetCameraFrame();
    // Has to follow the assignment of m_edgeCursor, which UpdateNavigation resets at the start of
    // each frame.
    ChooseCursor();
}

// Two axes are turned and the third is rebuilt as their cross product, so rounding can't skew the
// frame. StepOrbit passes the axes saved at its start, UpdateRightDrag those of the last frame.
// The angles are left alone; both callers update them next.
void CGLWindow::RotateAxesAboutOrbit(const Quat &q, const Vector3D &forward, const Vector3D &right,
                                     const Vector3D &up) {
    Vector3D f, r, u;
    // The tilt picks which axis is turned directly and which is derived: forward from 0.7 upwards,
    // up below that.
    if (m_scene.tilt >= 0.7) {
        f = Unit(q.Rotate(forward));
        r = Unit(q.Rotate(right));
        u = Unit(r ^ f);
    } else {
        r = Unit(q.Rotate(right));
        u = Unit(q.Rotate(up));
        f = Unit(u ^ r);
    }
    const CameraFrame frame{f, u, r};
    frame.CopyTo(m_scene.forward, m_scene.up, m_scene.right);
}

// With a picked point the camera circles it, otherwise it turns on the spot. It returns true even
// without movement, so the other drags stay blocked while the button is held.
bool CGLWindow::UpdateRightDrag() {
    NavigationState &n = m_nav;
    if (n.bOrbitPointPicked) {
        // Within 3 pixels of the press point the direction to the cursor is too coarse to give a
        // steady angle.
        const auto far = [&](int32_t x, int32_t y) {
            return std::abs(x - n.pressX) > 3 || std::abs(y - n.pressY) > 3;
        };
        if (far(n.lastMouseX, n.lastMouseY) && far(n.mouseX, n.mouseY)) {
            const Vector3D a = Unit(Vector3D(n.lastMouseX - n.pressX, n.lastMouseY - n.pressY, 0));
            const Vector3D b = Unit(Vector3D(n.mouseX - n.pressX, n.mouseY - n.pressY, 0));
            // A jump of 90 degrees or more about the press point in one frame is dropped.
            if (a.Dot(b) > 0.0) {
                Quat between;
                between.MakeRotateBetween(a, b);
                double angle = 0.0;
                Vector3D axis;
                between.GetRotate(angle, axis);
                if (angle > kPi)
                    angle -= kTwoPi;
                // Both vectors lie in the window plane, so the axis points along plus or minus z,
                // and its sign tells which way the cursor went round.
                if (axis.z < 0.0)
                    angle = -angle;
                // The cursor's turn is limited to 1 radian and damped: 0.2 becomes 0.06, and no
                // frame turns the camera by more than 0.3.
                angle = std::clamp(angle, -1.0, 1.0) * 0.3;
                // The axis runs from the earth's centre through the picked point, its local
                // vertical, so the orbit keeps the eye's height relative to that point.
                const Quat q(angle, Unit(n.orbitPoint));
                Vector3D offset = m_scene.Eye() - n.orbitPoint;
                // Measured from the press point, so it repeats in each frame: 200 pixels below
                // gives 0.98 and draws closer, 200 above gives 1.02. Within 10 m of the point only
                // moving away is allowed.
                const double f = 1.0 - (n.mouseY - n.pressY) * 0.0001;
                if (f > 1.0 || offset.LengthSquared() > 100.0)
                    offset *= f;
                m_scene.SetEye(n.orbitPoint + q.Rotate(offset));
                const Vector3D forward(m_scene.forward[0], m_scene.forward[1], m_scene.forward[2]);
                const Vector3D right(m_scene.right[0], m_scene.right[1], m_scene.right[2]);
                const Vector3D up(m_scene.up[0], m_scene.up[1], m_scene.up[2]);
                RotateAxesAboutOrbit(q, forward, right, up);
                UpdateCameraAngles();
                m_bCameraChanged.Set();
            }
        }
    } else {
        const int32_t dx = n.mouseX - n.lastMouseX;
        const int32_t dy = n.mouseY - n.lastMouseY;
        if (dx != 0 || dy != 0) {
            // Moving the mouse up 100 pixels raises the tilt by 0.2. The limits are straight down
            // and straight up.
            m_scene.tilt = std::clamp(m_scene.tilt - dy * 0.002, 0.0, kPi);
            m_scene.heading = WrapHeading(m_scene.heading + dx * 0.003);
            ResetCameraFrame();
            // From here on StepFlight leaves heading and tilt alone and moves just the eye.
            n.bUserTurned = true;
        }
    }
    n.lastMouseX = n.mouseX;
    n.lastMouseY = n.mouseY;
    return true;
}

// Finds latitude and longitude under the last and the present cursor position and shifts the eye
// by the difference, so the ground seems held by the mouse. The shift is also kept as the pan
// velocity, which StepPanInertia uses after the release.
void CGLWindow::UpdateLeftDrag(bool mapMode) {
    NavigationState &n = m_nav;
    // A frame without movement must leave zero here, so that a release from rest doesn't glide.
    n.panVelocityLat = n.panVelocityLon = 0.0;
    const bool moved = n.mouseX != n.lastMouseX || n.mouseY != n.lastMouseY;
    const bool sameView =
        m_views->ViewAt(n.lastMouseX, n.lastMouseY) == m_views->ViewAt(n.mouseX, n.mouseY);
    const bool vertical = n.mouseX == n.lastMouseX;
    // In map mode both positions must lie in the same view. Otherwise that is asked only of a
    // purely vertical move.
    if (moved && (mapMode ? sameView : (!vertical || sameView))) {
        const Vector3D eye = m_scene.Eye();
        const double h = m_scene.heading;
        const double H = m_scene.heightAboveGround;
        Vector3D p0, p1;
        if (m_views->GetLayoutMode() == 6) {
            if (PickScreenPoint(n.lastMouseX, n.lastMouseY, p0) &&
                PickScreenPoint(n.mouseX, n.mouseY, p1)) {
                Vector3D g = Geodetic(eye - (p1 - p0));
                // Shifting by a straight world difference would also change the altitude; it is
                // put back to that of the first view's pose.
                g.x = Geodetic(m_views->GetView(0).pose.eye).x;
                m_scene.SetEye(World(g));
                ResetCameraFrame();
            }
        } else if (PickScreenPoint(n.lastMouseX, n.lastMouseY, p0)) {
            const Vector3D r0 = Unit(p0 - eye);
            const bool below = !mapMode && TerrainViewer_Camera::m_bSupportUnderGround && H < 0.0;
            double lat0 = 0, lon0 = 0, lat1 = 0, lon1 = 0;
            bool found = false;
            bool grazingRule = false;
            if (!below) {
                // The picks give only the directions. The angles come from where those rays meet
                // the globe, so both ends of the shift are measured on one smooth surface even
                // where the terrain is uneven.
                if (m_scene.IntersectGlobe(r0, lat0, lon0)) {
                    if (PickScreenPoint(n.mouseX, n.mouseY, p1) &&
                        m_scene.IntersectGlobe(Unit(p1 - eye), lat1, lon1)) {
                        found = true;
                        grazingRule = !mapMode && H >= 0.0;
                    }
                } else if (m_scene.altitude > 0.0 && m_scene.altitude < 1000.0) {
                    // Off the globe near the ground: pan by pixels.
                    const double s = m_scene.altitude * 0.8;
                    const double ex = n.lastMouseX - n.mouseX;
                    const double ey = n.lastMouseY - n.mouseY;
                    // The same turn by the heading as in PanStep with the signs folded in, but
                    // kept as a velocity so that this kind of pan can glide too.
                    n.panVelocityLat = kLatitudeStep * s * (ey * std::cos(h) + ex * std::sin(h));
                    n.panVelocityLon = s * kLongitudeStep * (ey * std::sin(h) - ex * std::cos(h));
                    Vector3D g = Geodetic(eye);
                    g.y -= n.panVelocityLat;
                    ClampLatitude(g.y);
                    g.z -= n.panVelocityLon;
                    m_scene.SetEye(World(g));
                    ResetCameraFrame();
                }
            } else {
                // From below, the ground shows its back faces. The setting lasts until the end of
                // this branch and so covers the picks of the present cursor position.
                ScopedDoubleSidedPick pick(true);
                // The inner globe is tried first and the outer one is the fallback. Both ends must
                // meet the same globe, or their difference would contain the gap between the two.
                if (m_scene.IntersectInnerGlobe(r0, lat0, lon0)) {
                    found = PickScreenPoint(n.mouseX, n.mouseY, p1) &&
                            m_scene.IntersectInnerGlobe(Unit(p1 - eye), lat1, lon1);
                    grazingRule = found;
                } else if (m_scene.IntersectGlobe(r0, lat0, lon0)) {
                    found = PickScreenPoint(n.mouseX, n.mouseY, p1) &&
                            m_scene.IntersectGlobe(Unit(p1 - eye), lat1, lon1);
                }
            }
            if (found) {
                n.panVelocityLat = lat1 - lat0;
                n.panVelocityLon = lon1 - lon0;
                // At flat angles a small mouse move spans a long stretch of ground. The tangent
                // slows the pan, to about a tenth at 0.1 radians, and reaches 1 at pi/4, so the
                // rule sets in without a jump.
                if (grazingRule && m_scene.globeHitGrazing < kPi / 4.0) {
                    const double k = std::fabs(std::tan(m_scene.globeHitGrazing));
                    n.panVelocityLat *= k;
                    n.panVelocityLon *= k;
                }
                Vector3D g = Geodetic(eye);
                g.y -= n.panVelocityLat;
                ClampLatitude(g.y);
                g.z -= n.panVelocityLon;
                m_scene.SetEye(World(g));
                ResetCameraFrame();
            }
        }
    }
    n.lastMouseX = n.mouseX;
    n.lastMouseY = n.mouseY;
}

void CGLWindow::UpdateMiddleDrag(bool mapMode) {
    NavigationState &n = m_nav;
    const bool underground = TerrainViewer_Camera::m_bSupportUnderGround;
    const double dy = n.mouseY - n.lastMouseY;
    // The picked point comes from the last Ctrl right press and outlives its release. Here the eye
    // only moves towards or away from it, by the factor UpdateRightDrag uses, without turning.
    if (!mapMode && n.bOrbitPointPicked) {
        const auto far = [&](int32_t x, int32_t y) {
            return std::abs(x - n.pressX) > 3 || std::abs(y - n.pressY) > 3;
        };
        const Vector3D a = Unit(Vector3D(n.lastMouseX - n.pressX, n.lastMouseY - n.pressY, 0));
        const Vector3D b = Unit(Vector3D(n.mouseX - n.pressX, n.mouseY - n.pressY, 0));
        if (far(n.lastMouseX, n.lastMouseY) && far(n.mouseX, n.mouseY) && a.Dot(b) > 0.0) {
            Vector3D offset = m_scene.Eye() - n.orbitPoint;
            const double f = 1.0 - (n.mouseY - n.pressY) * 0.0001;
            if (f > 1.0 || offset.LengthSquared() > 100.0) {
                offset *= f;
                m_scene.SetEye(n.orbitPoint + offset);
                UpdateCameraAngles();
                m_bCameraChanged.Set();
            }
        }
        n.lastMouseX = n.mouseX;
        n.lastMouseY = n.mouseY;
        return;
    }
    // A rate control: the reference stays at the press point.
    const double base = underground ? m_scene.altitude + 1000.0 : m_scene.heightAboveGround;
    // Cursor below the anchor lowers the camera, above it raises it. At 100 pixels with a base of
    // 1000 that is 30 per frame for as long as the button is held.
    if (dy > 0.0) {
        if (mapMode) {
            // Lowering over the map leaves the tilt untouched, so ZoomAltitude is not used for it.
            Vector3D g = Geodetic(m_scene.Eye());
            g.x -= dy * 0.0003 * base;
            m_scene.SetEye(World(g));
        } else {
            ZoomAltitude(-dy * 0.0003 * base, true, true);
        }
    } else if (dy < 0.0) {
        ZoomAltitude(-dy * 0.0003 * base, false, false);
    }
    m_bCameraChanged.Set();
}

// Repeats the part that OnLeftPress stored in g_hudAction in every frame while the button is held,
// so the steps below are speeds per frame and not single moves.
void CGLWindow::UpdateHudDrag() {
    NavigationState &n = m_nav;
    const bool underground = TerrainViewer_Camera::m_bSupportUnderGround;
    const int32_t cx = ClientWidth() - kHudInset, cy = kHudInset;
    const double base = underground ? m_scene.altitude + 1000.0 : m_scene.altitude;
    switch (g_hudAction.load()) {
    case 3:
        // The ring turns by the angle the cursor went round the centre since the last frame, so it
        // follows the mouse wherever it was gripped.
        m_scene.heading +=
            HudAngle(n.mouseX, n.mouseY, cx, cy) - HudAngle(n.lastMouseX, n.lastMouseY, cx, cy);
        m_scene.heading = WrapHeading(m_scene.heading);
        ResetCameraFrame();
        break;
    case 4: {
        double dx = n.mouseX - cx, dy = n.mouseY - cy;
        const double r = std::sqrt(dx * dx + dy * dy);
        double s = std::max(100.0, m_scene.heightAboveGround) * 0.8;
        // Within 25 pixels of the centre the speed grows with the distance: 10 pixels right gives
        // dx = 0.4. Further out the direction has length 1 and the speed doubles, whatever the
        // distance.
        if (r <= 25.0) {
            dx /= 25.0;
            dy /= 25.0;
        } else {
            dx /= r;
            dy /= r;
            s *= 2.0;
        }
        Vector3D eye = m_scene.Eye();
        PanStep(eye, dx, dy, s);
        m_scene.SetEye(eye);
        ResetCameraFrame();
        break;
    }
    case 5:
        if (m_interactionMode != 13) {
            const double v = m_scene.zoomSliderDeflection;
            // A negative deflection both lowers the camera and selects the lowering tilt rule.
            // Mode 13 leaves the altitude to the walking code.
            ZoomAltitude(v * base, v < 0.0, false);
        }
        break;
    case 6: {
        const double v = m_scene.tiltSliderDeflection;
        m_scene.tilt -= 0.1 * v;
        // Only the limit in the direction of travel is applied, so a tilt already beyond 0.8 pi is
        // not pulled back in one jump when the slider moves it down.
        if (v >= 0.0)
            m_scene.tilt = std::max(m_scene.tilt, 0.0);
        else
            m_scene.tilt = std::min(m_scene.tilt, 0.8 * kPi);
        ResetCameraFrame();
        break;
    }
    case 7:
        if (m_interactionMode != 13)
            ZoomAltitude(-0.04 * base, true, false);
        break;
    case 8:
        if (m_interactionMode != 13)
            ZoomAltitude(0.04 * base, false, false);
        break;
    case 9:
        m_scene.tilt = std::min(m_scene.tilt + 0.004, 0.8 * kPi);
        ResetCameraFrame();
        break;
    case 10:
        m_scene.tilt = std::max(m_scene.tilt - 0.004, 0.0);
        ResetCameraFrame();
        break;
    default:
        break;
    }
    m_bCameraChanged.Set();
    n.lastMouseX = n.mouseX;
    n.lastMouseY = n.mouseY;
}

void CGLWindow::UpdateWheel(bool mapMode) {
    NavigationState &n = m_nav;
    // In mode 13 the wheel moves nothing and the step is not used up.
    if (n.wheelDelta == 0.0f || (!mapMode && m_interactionMode == 13))
        return;
    const bool orthographic = m_views->GetLayoutMode() == 6;
    if (orthographic) {
        RenderView &view = m_views->GetView(0);
        // Just the sign counts: any step forward shrinks the bounds to 0.9 and any step back
        // widens them to 1.1. One factor for all four keeps the aspect ratio; a bound of 105.7 is
        // first cut to 105 and becomes 94.5.
        const double k = 1.0 - 0.1 * (n.wheelDelta > 0.0f ? 1.0 : -1.0);
        for (double *bound : {&view.left, &view.right, &view.top, &view.bottom})
            *bound = std::trunc(*bound) * k;
    }
    // The map's orthographic view zooms by its bounds alone: moving the eye
    // as well would zoom twice.
    if (!(mapMode && orthographic)) {
        double height = m_scene.heightAboveGround;
        // Low or under the ground the height would make the steps tiny or turn them round, so the
        // altitude plus 1000 sets the step size instead.
        if (!mapMode && TerrainViewer_Camera::m_bSupportUnderGround &&
            height < GetNavigationSettings().minAltitude)
            height = m_scene.altitude + 1000.0;
        const Vector3D forward(m_scene.forward[0], m_scene.forward[1], m_scene.forward[2]);
        // Moves along the view direction by 12 percent of the height per notch: at 1000, one step
        // of 120 goes 120 forward.
        m_scene.SetEye(m_scene.Eye() + forward * (n.wheelDelta * kWheelFactor * height));
    }
    UpdateCameraAngles();
    n.wheelDelta = 0.0f;
    m_bCameraChanged.Set();
}

// Runs while both mouse buttons are held, after drags and motion have had their turn in this
// frame. The step comes from the walk speed in mode 13, else from the fly speed if one is set,
// else from the height.
void CGLWindow::UpdateDriveForward() {
    NavigationState &n = m_nav;
    const NavigationSettings &settings = GetNavigationSettings();
    const Vector3D eye = m_scene.Eye();
    const Vector3D forward(m_scene.forward[0], m_scene.forward[1], m_scene.forward[2]);
    const double H = m_scene.heightAboveGround;
    if (m_interactionMode == 13) {
        const double walk = settings.walkSpeed;
        // A walk speed outside the accepted range falls back to 0.12 per frame; a setting of 1.5
        // gives 0.06.
        const double step = walk > -0.1 && walk < 80.0 ? 0.04 * walk : 0.12;
        MoveCamera(eye, eye + forward * step, !KeyDown(kKeySpace));
    } else if (settings.flySpeed > 0.0) {
        m_scene.SetEye(eye + forward * (0.04 * settings.flySpeed));
    } else if (H > 0.0) {
        m_scene.SetEye(eye + forward * (H * 0.04));
    } else if (TerrainViewer_Camera::m_bSupportUnderGround) {
        ScopedDoubleSidedPick pick(true);
        Vector3D point;
        // Below the ground the step depends on the squared distance to the terrain under the
        // cursor, capped at 1000: 10 away gives 4 per frame, and no step exceeds 40. Without a hit
        // the eye stays.
        if (PickTerrainPoint(n.mouseX, n.mouseY, point))
            m_scene.SetEye(eye + forward * (0.04 * std::min(DistanceSquared(eye, point), 1000.0)));
    }
    UpdateCameraAngles();
    n.panVelocityLat = n.panVelocityLon = 0.0;
    n.autoAction = kMotionNone;
    g_hudAction = 0;
    m_bCameraChanged.Set();
}

// Joystick and keys feed the same branches, each beside its key. Moving and climbing end the
// automatic motion; turning does not. Speeds are per frame while the key is held.
void CGLWindow::UpdateKeysAndJoystick() {
    NavigationState &n = m_nav;
    const NavigationSettings &settings = GetNavigationSettings();
    const uint8_t mode = m_interactionMode;
    const double H = m_scene.heightAboveGround;
    JoystickControls joystick;
    if (m_bJoystickEnabled && m_bJoystickFound) {
        DIJOYSTATE2 state{};
        // Zero is success. After a failed poll all controls count as centred, so the keys alone
        // decide.
        if (PollJoystick(state) == 0) {
            if (EvaluateJoystickMapping(joystick, state, g_joystickMapping, 200.0, 50.0, 30.0,
                                        3.0)) {
                // The band of 0.01 around the centre keeps a resting stick from creeping.
                if (joystick.pitch > 0.01) {
                    m_scene.tilt = std::min(m_scene.tilt + 0.004, 0.8 * kPi);
                    ResetCameraFrame();
                    n.lastMouseX = n.mouseX;
                    n.lastMouseY = n.mouseY;
                } else if (joystick.pitch < -0.01) {
                    m_scene.tilt = std::max(m_scene.tilt - 0.004, 0.0);
                    ResetCameraFrame();
                    n.lastMouseX = n.mouseX;
                    n.lastMouseY = n.mouseY;
                }
            }
        } else {
            joystick = JoystickControls();
        }
    }
    CameraCollision &collision = m_cameraCollision;
    const auto setDirection = [&](int32_t direction) {
        // The previous direction is shifted down first. With W and A held this runs twice in a
        // frame and leaves forward as previous and left as current.
        collision.m_previousKeyDirection = collision.m_keyDirection;
        collision.m_keyDirection = direction;
    };
    double dx = 0.0, dy = 0.0;
    // The first match wins, so W and S together move forward, as A and D together move left.
    if (KeyDown('W') || KeyDown(kKeyUp) || joystick.forward > 50.0) {
        dy = -1.0;
        setDirection(CameraCollision::kForward);
    } else if (KeyDown('S') || KeyDown(kKeyDown) || joystick.forward < -50.0) {
        dy = 1.0;
        setDirection(CameraCollision::kBackward);
    }
    if (KeyDown('A') || joystick.strafe > 50.0) {
        dx = -1.0;
        setDirection(CameraCollision::kLeft);
    } else if (KeyDown('D') || joystick.strafe < -50.0) {
        dx = 1.0;
        setDirection(CameraCollision::kRight);
    }
    if (dx != 0.0 || dy != 0.0) {
        double speed;
        if (mode == 13) {
            const double walk = settings.walkSpeed;
            // Accepted walk speeds are multiplied by 4, others give 120. In the other modes an
            // unset fly speed uses the height, taken as at least 30, which again gives 120 near
            // the ground.
            speed = walk > -0.1 && walk < 80.0 ? 4.0 * walk : 120.0;
        } else {
            const double fly = settings.flySpeed;
            speed = fly > 0.0 ? 4.0 * fly : 4.0 * std::max(30.0, H);
        }
        const Vector3D oldEye = m_scene.Eye();
        Vector3D newEye = oldEye;
        // The walker's near plane is half a metre: the collision ray keeps
        // that far from walls.
        if (mode == 13)
            m_views->SetNear(0.5);
        PanStep(newEye, dx, dy, speed);
        // Reads the near plane, so it has to follow SetNear above, and must be given the old eye
        // before the new one is tested against it.
        collision.Prepare(oldEye, m_views->Near(), settings.EffectiveWalkHeight());
        if (mode == 13) {
            // Space lets the walker leave the ground: the proposed eye is then taken without the
            // slide.
            if (!KeyDown(kKeySpace))
                newEye = collision.SlideOnGround(newEye);
        } else if (settings.collisionDetectMode == 1) {
            newEye = collision.Slide(newEye);
        }
        m_scene.SetEye(newEye);
        ResetCameraFrame();
        EndMotionByUserMove();
    }
    const double rotate = settings.rotateSpeed > 0.0 ? 0.04 * settings.rotateSpeed : 0.02;
    if (KeyDown('Q') || KeyDown(kKeyLeft) || joystick.turn > 0.01) {
        m_scene.heading -= rotate;
        if (m_scene.heading < 0.0)
            m_scene.heading += kTwoPi;
        ResetCameraFrame();
        m_scene.navTooltipVisible = false;
    } else if (KeyDown('E') || KeyDown(kKeyRight) || joystick.turn < -0.01) {
        m_scene.heading += rotate;
        if (m_scene.heading > kTwoPi)
            m_scene.heading -= kTwoPi;
        ResetCameraFrame();
        m_scene.navTooltipVisible = false;
    }
    // Space climbs in all modes that get here, Page Up not in mode 13. With both directions
    // pressed, up wins.
    const bool up =
        KeyDown(kKeySpace) || (mode != 13 && KeyDown(kKeyPageUp)) || joystick.climb > 50.0;
    const bool down = !up && (KeyDown(kKeyPageDown) || joystick.climb < -50.0);
    if (up || down) {
        double amount;
        if (up && mode == 13) {
            amount = 0.2;
        } else {
            const double upDown = settings.upDownSpeed;
            // The set speed comes first, then the height, then 100 for a camera within 10 of the
            // ground. At a height of 500 that is 20 per frame, at 5 it is 4.
            amount = 0.04 * (upDown > 0.0 ? upDown : H > 10.0 ? H : 100.0);
            if (down)
                amount = -amount;
        }
        // The axes stay: a climb keeps the view direction.
        Vector3D g = Geodetic(m_scene.Eye());
        g.x += amount;
        m_scene.SetEye(World(g));
        EndMotionByUserMove();
        // This branch does not renew the camera frame, so it reports the change itself.
        m_bCameraChanged.Set();
    }
}

// Uses the values OnRawInput last stored in the device, so a held cap goes on moving the camera
// without new messages. Each axis has a dead band of 0.1.
void CGLWindow::UpdateSixAxisController() {
    Mouse3DDevice &device = Mouse3DDevice::Instance();
    if (!m_bJoystickEnabled || !m_b3DMouseFound || !device.DeviceFound())
        return;
    const NavigationSettings &settings = GetNavigationSettings();
    double t[3], r[3];
    device.GetTranslation(t);
    device.GetRotation(r);
    const double H = m_scene.heightAboveGround;
    if (std::fabs(static_cast<float>(t[0])) > 0.1f || std::fabs(static_cast<float>(t[1])) > 0.1f) {
        const double speed =
            settings.flySpeed > 0.0 ? 4.0 * settings.flySpeed : std::max(30.0, H) * 0.8;
        const Vector3D oldEye = m_scene.Eye();
        Vector3D newEye = oldEye;
        // The deflection enters unscaled, so pushing the cap further pans faster, unlike the keys
        // with their fixed steps of 1.
        PanStep(newEye, t[0], t[1], speed);
        m_cameraCollision.Prepare(oldEye, m_views->Near(), settings.EffectiveWalkHeight());
        // Slides along the ground where the key movement in flight uses the plain slide, and only
        // when collision detection is switched on.
        if (settings.collisionDetectMode == 1)
            newEye = m_cameraCollision.SlideOnGround(newEye);
        m_scene.SetEye(newEye);
        ResetCameraFrame();
        EndMotionByUserMove();
    }
    if (std::fabs(r[2]) > 0.1) {
        m_scene.heading = WrapHeading(m_scene.heading + r[2] * 0.002);
        ResetCameraFrame();
        m_scene.navTooltipVisible = false;
    }
    if (std::fabs(r[0]) > 0.1) {
        m_scene.tilt = std::clamp(m_scene.tilt + r[0] * 0.0008, 0.0, kPi);
        ResetCameraFrame();
    }
    if (std::fabs(t[2]) > 0.1) {
        Vector3D g = Geodetic(m_scene.Eye());
        // The third axis changes the altitude in proportion to the height: a value of 2 at a
        // height of 500 lowers the eye by 4 per frame.
        g.x -= t[2] * 0.1 * H * 0.04;
        m_scene.SetEye(World(g));
        EndMotionByUserMove();
        m_bCameraChanged.Set();
    }
}
