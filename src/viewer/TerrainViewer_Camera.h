#pragma once

#include "core/Export.h"
#include "core/SharedValue.h"
#include "core/Vector3D.h"
#include <cstdint>
#include <string>

#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton: the camera of a viewer window and the
// camera settings every window shares. Angles the host gives and reads are
// degrees unless said otherwise: heading clockwise from north in [0, 360),
// pitch from the horizon (-90 looks straight down). Members marked
// "activates" first make their window the current viewer (an unknown handle
// is logged and the current window used); the others act only on the
// current viewer's window.
class ORBELUNE_API TerrainViewer_Camera {
public:
    // Layout mode of the views (0 to 6): stored for any handle, applied to
    // the current viewer's layout.
    void SetViewportMode(const HWND &hWnd, uint8_t mode);
    uint8_t GetViewportMode() const;
    // The inset view of layout mode 5: x, y, width, height as fractions of
    // the window, y from the top.
    void SetSubViewPosition(const HWND &hWnd, float x, float y, float width, float height);
    // The bounds of the first view's orthographic box (layout mode 6), in
    // metres around the eye.
    void SetOrtho(const HWND &hWnd, double left, double right, double bottom, double top);

    // Out of line, as the setter: a host's inline read would see the
    // executable's own copy of the static flag, never what was set.
    static bool GetSupportUnderGround();
    // The current window's camera is kept above its new floor at once.
    static void SetSupportUnderGround(bool support);

    // Navigation settings every viewer window shares.
    void SetFlySpeed(double speed);
    double GetFlySpeed() const;
    void SetWalkSpeed(double speed);
    double GetWalkSpeed() const;
    void SetWalkHeight(double height);
    double GetWalkHeight() const;
    void SetRotateSpeed(double speed);
    double GetRotateSpeed() const;
    void SetUpDownSpeed(double speed);
    double GetUpDownSpeed() const;
    void SetPanInertia(bool inertia);
    bool GetPanInertia() const;
    void SetCollisionDetectMode(uint8_t mode);
    uint8_t GetCollisionDetectMode() const;
    // Stereo: eye separation (m), fusion distance (at least 1) and depth
    // (percent, 1 to 100).
    void SetEyeSeparation(double metres);
    double GetEyeSeparation() const;
    void SetFusionDistance(double distance);
    double GetFusionDistance() const;
    void SetStereoDepth(uint32_t depth);
    uint32_t GetStereoDepth() const;

    // Flights of the window: 1 linear, else arcs over the globe; duration in
    // ms (0 jumps); apexes lower than the rise distance (m) are not flown
    // over.
    void SetFlyMode(const HWND &hWnd, uint8_t mode);
    uint8_t GetFlyMode(const HWND &hWnd);
    void SetFlyTime(const HWND &hWnd, uint32_t milliseconds);
    uint32_t GetFlyTime(const HWND &hWnd);
    void SetFlyUpDistance(const HWND &hWnd, double metres);
    // The window's interaction mode (0 free navigation, 1 map, 2 edge
    // scrolling, 12 picking and measuring, 13 walking, 14 model editing);
    // 10 and 11 are the engine's own and refused, as is a window that is not
    // current (false).
    bool SetInteractiveMode(const HWND &hWnd, uint8_t mode);
    // The window's interaction mode; 0 for a window that is not current.
    uint8_t GetInteractiveMode(const HWND &hWnd);
    // Ends every automatic motion and returns to free navigation.
    void StopCamera(const HWND &hWnd);

    // Vertical field of view of every view, clamped to 5 to 90 degrees; the
    // clamped value is written back. 45 for a window that is not current.
    void SetCameraFOVY(const HWND &hWnd, double &degrees);
    double GetCameraFOVY(const HWND &hWnd);
    // Clip range: automatic, or the near distance (at least 0.01 m) and the
    // far one as near x ratio (1 to 5e7). GetClipRange reports near and
    // ratio only while the range is fixed.
    void SetClipRange(const HWND &hWnd, bool automatic, double zNear, double ratio);
    void GetClipRange(const HWND &hWnd, bool &automatic, double &zNear, double &ratio);

    // Look-at flights (activates): the camera flies to see the point from
    // the distance (m). World: Earth-centred metres, tilt and heading in
    // radians (tilt 0 looks straight down). Sphere: longitude and latitude
    // in degrees, altitude (m) on the sphere of radius 6378137 m. SetLookAt:
    // a point of the current source coordinate system, heading and pitch in
    // degrees. Message 1025 with wParam 2 tells the host when it arrives.
    // False for a value that is not finite or without a current window.
    bool SetLookAtWorld(const HWND &hWnd, double x, double y, double z, double distance,
                        double tilt = 0.0, double heading = 0.0);
    bool SetLookAtSphere(const HWND &hWnd, double longitude, double latitude, double altitude,
                         double distance, double tilt = 0.0, double heading = 0.0);
    bool SetLookAt(const HWND &hWnd, double x, double y, double z, double distance, double heading,
                   double pitch);
    // Camera at a position of the source system with yaw, pitch and roll in
    // degrees, the flags of CLocation::SetPosition choosing what is kept and
    // how the height counts (activates). SetCamera flies there (interaction
    // mode 0), SetCamera2 places it at once. Roll is not used. A position
    // that is not a number is ignored.
    void SetCamera(const HWND &hWnd, double x, double y, double z, double yaw, double pitch,
                   double roll, uint32_t flags);
    void SetCamera2(const HWND &hWnd, double x, double y, double z, double yaw, double pitch,
                    double roll, uint32_t flags);
    // Flight to the world eye looking along the direction (activates).
    void SetCameraWorld(const HWND &hWnd, double x, double y, double z, double dx, double dy,
                        double dz);
    // The eye in source coordinates, heading and pitch; roll is 0
    // (activates). With flags 4096, GetCameraEx reports z above the ground.
    void GetCamera(const HWND &hWnd, double &x, double &y, double &z, double &heading,
                   double &pitch, double &roll);
    void GetCameraEx(const HWND &hWnd, double &x, double &y, double &z, double &heading,
                     double &pitch, double &roll, uint32_t flags);
    // Eye and unit view direction in world coordinates.
    bool GetCameraWorld(const HWND &hWnd, double &x, double &y, double &z, double &dx, double &dy,
                        double &dz);
    // Eye as longitude, latitude (degrees) and altitude above the sphere
    // (m); tilt and heading in radians as the window keeps them.
    bool GetCameraSphere(const HWND &hWnd, double &longitude, double &latitude, double &altitude,
                         double &tilt, double &heading);
    // Heading and pitch from the observer to the target, both in source
    // coordinates (activates).
    void GetAimingAngles(const HWND &hWnd, double x1, double y1, double z1, double x2, double y2,
                         double z2, double &heading, double &pitch);
    // The point at the distance from (x, y, z) in the direction of heading
    // and pitch, all in source coordinates (activates).
    void GetAimingPoint(const HWND &hWnd, double x, double y, double z, double heading,
                        double pitch, double distance, double &xOut, double &yOut, double &zOut);
    // Flies to look at the object (placed by the action code; 14 places the
    // camera at once, 50 degrees above the object). False for an id that
    // names nothing, an object without a place, or another window.
    bool FlyToObject(const HWND &hWnd, const std::string &id, uint8_t code);
    // The camera an action code puts on the target (current window's camera
    // as the defaults): target becomes the eye, heading and tilt (radians)
    // are given in and answered out.
    void ComputeTargetByCode(kmt::Vector3D &target, double &distance, double &heading, double &tilt,
                             uint8_t code);

    // The camera may go below the ground (false at load). The host sets it
    // while render threads read it.
    static SharedValue<bool> m_bSupportUnderGround;

protected:
    // The eye from which a camera of the heading and tilt (radians) sees the
    // world target at the distance.
    kmt::Vector3D ComputeRealTarget(const kmt::Vector3D &target, double distance, double heading,
                                    double tilt);
};
