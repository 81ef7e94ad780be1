#pragma once

#include <cstdint>
#include <string>

#include "core/Vector3D.h"
#include "platform/sync/CriticalSection.h"

class CSceneRoute;
class CTerrainRoute;

// The window camera as a camera route sets it: the eye (world metres) and
// the unit view direction, right and up vectors.
struct RouteCamera {
    kmt::Vector3D eye;
    kmt::Vector3D direction;
    kmt::Vector3D right;
    kmt::Vector3D up;
};

// What a camera route or a scene route needs of the viewer window it flies:
// the camera, the window's own route state (the current routes, the motion
// state, the camera of a paused route), the recording capture, the video file
// and the host's notification. The render window implements it; the routes
// live above this folder and the video writer beside the window. Every route
// state is the window's: two viewers play routes of their own.
//
// Lock order: the window's navigation lock (RouteLock) is taken before the
// route's own lock; the render thread already holds it while it steps the
// route.
class IRouteCameraWindow {
public:
    virtual platform::CriticalSection &RouteLock() = 0;

    virtual RouteCamera GetRouteCamera() const = 0;
    // Moves the eye and, unless `eyeOnly`, turns the view to the axes.
    virtual void SetRouteCamera(const RouteCamera &camera, bool eyeOnly) = 0;
    // After a route step: the camera angles follow the axes, a tilt outside
    // 0 .. pi is brought back (and then, or when `rebuildFrame`, the axes are
    // rebuilt from the angles), and the altitude limits are applied.
    virtual void SettleRouteCamera(bool rebuildFrame) = 0;
    // A one-waypoint route: the camera is taken to the point and turned
    // along the direction.
    virtual void PlaceRouteCamera(const kmt::Vector3D &eye, const kmt::Vector3D &direction) = 0;

    // The camera route the window flies (at most one), or null.
    virtual CTerrainRoute *GetCurrentCameraRoute() const = 0;
    virtual void SetCurrentCameraRoute(CTerrainRoute *route) = 0;
    // Stops a playing scene route and forgets it.
    virtual void StopSceneRoute() = 0;
    // The scene route the window's camera follows (at most one), or null.
    virtual CSceneRoute *GetCurrentSceneRoute() const = 0;
    virtual void SetCurrentSceneRoute(CSceneRoute *route) = 0;
    // Stops the camera route the window flies and forgets it.
    virtual void StopCameraRoute() = 0;
    // 8 while a camera route plays, 3 while a scene route plays, 0 otherwise.
    // The window keeps one value for its motion and its camera action: a
    // route that ends sets both to 0.
    virtual void SetCameraMotion(int32_t motion) = 0;
    // The camera saved when the window's route was paused, or when the user
    // let go of the view along a scene route (the glide back starts there).
    // One for both kinds: starting either kind of route stops the other.
    virtual RouteCamera &PausedRouteCamera() = 0;

    virtual uint8_t GetRouteInteractiveMode() const = 0;
    virtual void SetRouteInteractiveMode(uint8_t mode) = 0;
    virtual void MarkRouteCameraChanged() = 0;

    // Posts the viewer notification (message 1025) to the host.
    virtual void PostRouteNotification(uint32_t wParam, long lParam) = 0;

    // Recording: the capture size (each side a multiple of 4), one frame
    // rendered and read back (24-bit, rows bottom-up, owned by the window),
    // the end of the capture.
    virtual void BeginRecordCapture(int32_t &width, int32_t &height) = 0;
    virtual uint8_t *CaptureRouteFrame(int32_t &width, int32_t &height) = 0;
    virtual void EndRecordCapture() = 0;

    // The video file of a recording (one for the process).
    virtual bool BeginRouteVideo(const std::wstring &fileName, int32_t framesPerSecond,
                                 int32_t width, int32_t height, int32_t codecType) = 0;
    virtual bool AddRouteVideoFrame(const uint8_t *pixels, int32_t length) = 0;
    virtual void EndRouteVideo() = 0;
    virtual bool IsRouteVideoOpen() const = 0;

protected:
    ~IRouteCameraWindow() = default;
};
