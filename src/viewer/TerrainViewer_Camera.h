#pragma once

#include "core/Export.h"
#include "core/SharedValue.h"
#include <cstdint>

#include "platform/window/WindowTypes.h"

// Facade of the viewer singleton; its remaining members arrive with the
// facade work.
class ORBELUNE_API TerrainViewer_Camera {
public:
    // Layout mode of the views (0 to 6) for the current viewer window.
    void SetViewportMode(const HWND &hWnd, uint8_t mode);
    uint8_t GetViewportMode() const;
    // The inset view of layout mode 5: x, y, width, height as fractions of
    // the window, y from the top.
    void SetSubViewPosition(const HWND &hWnd, float x, float y, float width, float height);

    static bool GetSupportUnderGround() { return m_bSupportUnderGround; }
    static void SetSupportUnderGround(bool support) { m_bSupportUnderGround = support; }

    // Navigation settings every viewer window shares.
    void SetFlySpeed(double speed);
    void SetWalkSpeed(double speed);
    void SetWalkHeight(double height);
    void SetRotateSpeed(double speed);
    void SetUpDownSpeed(double speed);
    void SetPanInertia(bool inertia);
    void SetCollisionDetectMode(uint8_t mode);
    // Flights of the window: 1 linear, else arcs over the globe; duration in
    // ms; apexes lower than the rise distance (m) are not flown over.
    void SetFlyMode(const HWND &hWnd, uint8_t mode);
    void SetFlyTime(const HWND &hWnd, uint32_t milliseconds);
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
    // Flies the camera to look at the point (source coordinates: longitude
    // and latitude in degrees and altitude in metres with the geographic
    // system) from the distance (m) with tilt and heading (radians; tilt 0
    // looks straight down). Message 1025 with wParam 2 tells the host when it
    // arrives. False for a window that is not current.
    bool SetLookAt(const HWND &hWnd, double x, double y, double z, double distance, double tilt,
                   double heading);
    // The camera eye in source coordinates, its tilt and heading (radians).
    bool GetCameraPosition(const HWND &hWnd, double &x, double &y, double &z, double &tilt,
                           double &heading);

    // The camera may go below the ground (false at load). The host sets it
    // while render threads read it.
    static SharedValue<bool> m_bSupportUnderGround;
};
