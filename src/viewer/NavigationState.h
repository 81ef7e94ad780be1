#pragma once

#include "scene/RouteCameraWindow.h"

#include <atomic>
#include <cstdint>

#include "core/Vector3D.h"
#include "models/CTerrainRoute.h"
#include "scene/SharedRoute.h"
#include "scenelayer/CSceneRoute.h"

// The automatic camera motion a window runs (navigation advances it once per
// frame).
enum MotionKind : int32_t {
    kMotionNone = 0,
    kMotionFlight = 1,
    kMotionOrbit = 2,
    kMotionSceneRoute = 3,
    kMotionPanInertia = 4,
    kMotionNorthUp = 7,
    kMotionTerrainRoute = 8,
};

// A timed camera flight. Positions are geodetic triples (altitude, latitude,
// longitude); the apex is all zeros when the flight takes no arc.
struct FlightState {
    uint32_t startTime = 0; // ms, timeGetTime
    kmt::Vector3D start;
    kmt::Vector3D target;
    kmt::Vector3D apex;
    double startHeading = 0.0;
    double targetHeading = 0.0;
    double startTilt = 0.0;
    double targetTilt = 0.0;
};

// What the input handler records of the mouse and the automatic motions of
// one window, and what the next frame's navigation turns into camera motion.
// It belongs to the window, not to the process: with two viewers a flight,
// a wheel step or a drag in one must never move the other's camera. The host
// thread (messages, flight starts) and the render thread (navigation) use it
// under the window's navigation lock.
struct NavigationState {
    // Client pixels. The mouse position is refreshed every frame; the last
    // position is the reference of the drag step; the press is the last left
    // or right press.
    int32_t mouseX = 0, mouseY = 0;
    int32_t lastMouseX = 0, lastMouseY = 0;
    int32_t pressX = 0, pressY = 0;
    uint32_t pressTime = 0; // ms
    bool bLeftDrag = false;
    bool bRightDrag = false;
    bool bMiddleDrag = false;
    bool bHudDrag = false;
    int32_t autoAction = kMotionNone;
    // Latitude and longitude step of the last pan (the pan inertia), radians.
    double panVelocityLat = 0.0;
    double panVelocityLon = 0.0;
    // Centre of the orbit drag (Ctrl + right press) and the orbit animation.
    kmt::Vector3D orbitPoint;
    bool bOrbitPointPicked = false;
    // The user turned the camera during the current flight: the flight then
    // moves only the eye.
    bool bUserTurned = false;
    // Raw wheel rotation (120 per notch) not yet consumed by navigation.
    float wheelDelta = 0.0f;
    // The six-axis controller's last reports as they came (x, y, z); the
    // device state gets them scaled.
    int32_t controllerTranslation[3] = {0, 0, 0};
    int32_t controllerRotation[3] = {0, 0, 0};
    FlightState flight;
    // The camera route and the scene route attached to this window's camera
    // (set by their playback); navigation steps one while it plays. The
    // window shares each while it follows it: the tree or the layer may end
    // it meanwhile, and the window lets go on its next frame.
    RouteShare<CTerrainRoute> currentTerrainRoute;
    RouteShare<CSceneRoute> currentSceneRoute;
    // The camera of this window's paused camera route, put back when it
    // plays on.
    RouteCamera pausedRouteCamera;
};

// Navigation settings every viewer window shares, written by the camera and
// configuration facades on the host thread and read by the render threads.
struct NavigationSettings {
    // Speed of keys, forward drive and controllers; 0 or less: from the height.
    std::atomic<double> flySpeed{0.0};
    std::atomic<double> walkSpeed{10.0};
    // Eye height above the ground when walking; 0 or less means 1.8 m.
    std::atomic<double> walkHeight{1.5};
    // Turn speed of the turn keys; 0 or less means 0.02 rad per frame.
    std::atomic<double> rotateSpeed{0.0};
    // Climb speed of the climb keys; 0 or less: from the height.
    std::atomic<double> upDownSpeed{0.0};
    // A left drag that ends keeps the camera gliding.
    std::atomic<bool> panInertia{true};
    // 1: moves go through the collision step.
    std::atomic<uint8_t> collisionDetectMode{0};
    // Lowest height above the ground (above the sphere without terrain).
    std::atomic<double> minAltitude{2.0};
    // Stereo separation in percent, changed with Ctrl and the wheel.
    std::atomic<int32_t> stereoDepth{0};
    // Ctrl+V: the camera information shows the address-space statistics.
    std::atomic<bool> showMemoryStats{false};

    // The walk height navigation uses: the setting when positive, else 1.8.
    double EffectiveWalkHeight() const {
        const double h = walkHeight.load();
        return h > 0.0 ? h : 1.8;
    }
};

NavigationSettings &GetNavigationSettings();

// Radians of latitude and longitude per metre of navigation speed.
inline constexpr double kLatitudeStep = 0.01 / 6378137.0;
inline constexpr double kLongitudeStep = 0.01161774 / 6378137.0;
// The deepest the camera goes when underground is allowed, metres.
inline constexpr double kUndergroundFloor = -1000.0;
// The highest the camera goes, metres above the sphere.
inline constexpr double kMaxCameraAltitude = 3.0e7;
// Message posted to the viewer window when a route stops or a flight ends.
inline constexpr uint32_t kCameraEventMessage = 1025;
inline constexpr uint32_t kFlightEndedParam = 2;
