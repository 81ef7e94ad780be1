// The automatic camera motions of a render window: timed flights, the orbit
// animation, route playback, pan inertia and the return to north, advanced
// once per frame by navigation on the render thread.
#include "viewer/CGLWindow.h"

#include <cmath>

#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/FrameValues.h"
#include "models/CTerrainRoute.h"
#include "platform/window/Window.h"
#include "scene/CLocation.h"
#include "scenelayer/CSceneRoute.h"
#include "viewer/CameraMath.h"
#include "viewer/ViewerGlobals.h"

using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr uint32_t kOrbitMs = 20000;

// Milliseconds since a start taken on another thread: a start stamped after
// this frame's time counts as just begun, not as four billion ms ago.
uint32_t ElapsedSince(uint32_t start) {
    const int32_t elapsed = static_cast<int32_t>(g_frameTime().load() - start);
    return elapsed < 0 ? 0u : static_cast<uint32_t>(elapsed);
}

double Cube(double v) {
    return v * v * v;
}

} // namespace

void CGLWindow::StepCameraMotion() {
    switch (m_nav.autoAction) {
    case kMotionFlight:
        StepFlight();
        break;
    case kMotionOrbit:
        StepOrbit();
        break;
    case kMotionSceneRoute:
        // The route moves the eye and the axes; the angles follow them.
        if (CSceneRoute *route = m_nav.currentSceneRoute)
            route->UpdateCamera();
        UpdateCameraAngles();
        m_bCameraChanged.Set();
        break;
    case kMotionTerrainRoute:
        if (CTerrainRoute *route = m_nav.currentTerrainRoute)
            route->UpdateCamera();
        m_bCameraChanged.Set();
        break;
    case kMotionPanInertia:
        StepPanInertia();
        break;
    case kMotionNorthUp:
        StepReturnToNorth();
        break;
    default:
        break;
    }
}

void CGLWindow::RetargetFlightOnFollowedObject(CLocation &object) {
    FlightState &f = m_nav.flight;
    Vector3D position;
    double yaw = 0.0, pitch = 0.0;
    {
        ScopedLock lock(object);
        position = object.GetPosition();
        const Vector3D orientation = object.GetOritation();
        yaw = orientation.x;
        pitch = orientation.y;
    }
    const double followDistance = m_scene.followDistance;
    const float distance = static_cast<float>((m_scene.Eye() - position).Length());
    // Within a metre of the following distance the flight has caught up:
    // following takes over from the next frame.
    if (distance > followDistance - 1.0 && distance < followDistance + 1.0)
        SetInteractiveMode(10);
    // The object moves on while the camera flies: the target is taken again
    // in every step.
    const CameraAngles current{m_scene.Eye(), m_scene.heading, m_scene.tilt};
    Vector3D eye = position;
    double heading = yaw, tilt = pitch;
    PlaceCameraByActionCode(eye, followDistance, heading, tilt, m_scene.followAction, current);
    f.targetHeading = heading + kTwoPi;
    if (f.targetHeading - f.startHeading > kPi)
        f.targetHeading -= kTwoPi;
    f.targetTilt = tilt;
    f.target = eye;
    WorldToGeodetic(f.target);
}

void CGLWindow::StepFlight() {
    NavigationState &n = m_nav;
    CLocation *followed = m_scene.followedObject;
    if (followed)
        RetargetFlightOnFollowedObject(*followed);
    const FlightState &f = n.flight;
    const uint32_t elapsed = ElapsedSince(f.startTime);
    if (elapsed < m_flyTime) {
        const double t = static_cast<double>(elapsed) / m_flyTime;
        const double s = 1.0 - t;
        const double e = 1.0 - Cube(s);
        const double u = 2.0 * t;
        const bool arc = f.apex.x >= m_flyUpDistance;
        Vector3D position;
        if (m_flyMode == 1) {
            position = f.start * s + f.target * t;
        } else if (arc) {
            if (u < 1.0) {
                const double k = Cube(u);
                position = f.start * (1.0 - k) + f.apex * k;
            } else {
                const double e2 = 1.0 - Cube(2.0 - u);
                position = f.apex * (1.0 - e2) + f.target * e2;
            }
        } else {
            position = f.start * (1.0 - e) + f.target * e;
        }
        GeodeticToWorld(position);
        m_scene.SetEye(position);
        if (!n.bUserTurned) {
            m_scene.heading = f.startHeading * (1.0 - e) + f.targetHeading * e;
            if (m_flyUpDistance > f.apex.x)
                m_scene.tilt = f.startTilt * s + f.targetTilt * t;
            else
                m_scene.tilt = u < 1.0 ? (1.0 - u) * f.startTilt : (u - 1.0) * f.targetTilt;
            ResetCameraFrame();
        }
        m_bCameraChanged.Set();
        return;
    }
    // Arrived (at once for a flight time of 0). A followed object is
    // followed from here on (the mode switch ends the motion).
    if (followed) {
        SetInteractiveMode(10);
        m_bCameraChanged.Set();
        return;
    }
    n.autoAction = kMotionNone;
    g_hudAction = 0;
    Vector3D target = f.target;
    GeodeticToWorld(target);
    m_scene.SetEye(target);
    if (!n.bUserTurned) {
        // The short-way turn may have left the target below 0.
        m_scene.heading = std::fmod(f.targetHeading + kTwoPi, kTwoPi);
        m_scene.tilt = f.targetTilt;
        ResetCameraFrame();
    }
    platform::PostMessage(m_scene.sceneWindowHandle, kCameraEventMessage, kFlightEndedParam, 0);
    m_bCameraChanged.Set();
}

void CGLWindow::StepOrbit() {
    NavigationState &n = m_nav;
    const uint32_t elapsed = ElapsedSince(n.flight.startTime);
    Vector3D axis = n.orbitPoint;
    axis.Normalize();
    if (elapsed < kOrbitMs) {
        const double angle = static_cast<double>(elapsed) / kOrbitMs * kTwoPi;
        const Quat q(angle, axis);
        m_scene.SetEye(n.orbitPoint + q.Rotate(m_orbitOffset));
        RotateAxesAboutOrbit(q, m_orbitForward, m_orbitRight, m_orbitUp);
    } else {
        // One full turn: back exactly where it started.
        n.autoAction = kMotionNone;
        g_hudAction = 0;
        m_scene.SetEye(n.orbitPoint + m_orbitOffset);
        const CameraFrame saved{m_orbitForward, m_orbitUp, m_orbitRight};
        saved.CopyTo(m_scene.forward, m_scene.up, m_scene.right);
    }
    UpdateCameraAngles();
    m_bCameraChanged.Set();
}

void CGLWindow::StepPanInertia() {
    NavigationState &n = m_nav;
    n.panVelocityLat *= std::fabs(n.panVelocityLat) > 0.01 ? 0.8 : 0.99;
    n.panVelocityLon *= std::fabs(n.panVelocityLon) > 0.02 ? 0.8 : 0.99;
    if (std::fabs(n.panVelocityLat) < 1e-9 && std::fabs(n.panVelocityLon) < 1e-9) {
        n.autoAction = kMotionNone;
        g_hudAction = 0;
        return;
    }
    Vector3D g = m_scene.Eye();
    WorldToGeodetic(g);
    g.y -= n.panVelocityLat;
    if (g.y > kPi / 2.0 || g.y < -kPi / 2.0) {
        g.y = g.y > 0.0 ? kPi / 2.0 : -kPi / 2.0;
        n.panVelocityLat = 0.0;
    }
    g.z -= n.panVelocityLon;
    GeodeticToWorld(g);
    m_scene.SetEye(g);
    ResetCameraFrame();
}

void CGLWindow::StepReturnToNorth() {
    double &heading = m_scene.heading;
    if (heading < 0.0)
        heading += kTwoPi;
    if (std::fabs(heading) < 0.01 || std::fabs(kTwoPi - heading) < 0.01) {
        m_nav.autoAction = kMotionNone;
        return;
    }
    heading = heading >= kPi ? 0.97 * heading + 0.06 * kPi : 0.97 * heading;
    ResetCameraFrame();
}
