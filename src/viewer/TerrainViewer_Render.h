#pragma once

#include "core/Export.h"
#include <atomic>
#include <cstdint>
#include <string>

#include "core/Vector3D.h"
#include "platform/sync/CriticalSection.h"
#include "platform/window/WindowTypes.h"

class CGLWindow;

// Facade of the viewer singleton: what lies under a window point and where a
// world point lies on the screen, the focus set and the sub-view list of the
// current window, its mouse cursor, the snapping settings of the picking and
// the snap point drawn in the frame, the stereo settings, and the panorama
// and profile captures. Window-bound members act only for the current
// viewer's handle. Positions are in the current source coordinate system.
class ORBELUNE_API TerrainViewer_Render {
public:
    // Pick kinds: the bits of the mask ScreenToWorld takes and answers.
    enum PickKind : long {
        kPickSceneEntity = 1,
        kPickFeatureGeometry = 2,
        kPickOtherObject = 4,
        kPickLabel = 16,
        kPickMovingObject = 32,
        kPickModel = 64,
        kPickTerrain = 128,
        kPickInnerSphere = 512,
    };
    // The bits that select objects.
    static constexpr long kObjectKinds = 0x7F;
    static constexpr uint32_t kMaxSnappingTolerance = 10;

    TerrainViewer_Render() = default;
    // The singleton's copies take the settings and the snap point.
    TerrainViewer_Render(const TerrainViewer_Render &other);
    TerrainViewer_Render &operator=(const TerrainViewer_Render &other);

    // The window rectangle in screen coordinates.
    bool GetRenderRect(const HWND &hWnd, int &left, int &top, int &width, int &height);
    bool SetMouseCursor(const HWND &hWnd, const HICON &icon);
    bool ClearFocus(const HWND &hWnd);
    // True when the id names an object; a drawable not yet focused joins
    // the focus set and is selected.
    bool AddFocus(const HWND &hWnd, const std::string &id);
    bool ClearSubView(const HWND &hWnd);
    // True when the id names an object; a drawable not yet listed joins the
    // sub view, whose camera then frames the list.
    bool AddToSubView(const HWND &hWnd, const std::string &id);

    void SetSnappingMode(uint8_t mode);
    uint8_t GetSnappingMode() const { return m_snappingMode; }
    // At most kMaxSnappingTolerance pixels are kept.
    void SetSnappingTolerance(uint32_t pixels);
    uint32_t GetSnappingTolerance() const { return m_snappingTolerance; }

    // Process-wide; the window handle is not used.
    void SetStereoMode(const HWND &hWnd, uint8_t mode);
    uint8_t GetStereoMode() const;
    void SetStereoEnable(const HWND &hWnd, bool enable);
    bool GetStereoEnable() const;

    // The terrain (or, without terrain, the globe) under the window point.
    bool ScreenToTerrain(const HWND &hWnd, int x, int y, double &outX, double &outY, double &outZ);
    // The nearest thing of the kinds in mask under the window point, within
    // the group: mask becomes its kind, id its object id (empty for the
    // terrain and the inner sphere). False leaves the mask as it was,
    // except for a point the view cannot unproject (mask 0).
    bool ScreenToWorld(const HWND &hWnd, int x, int y, const std::string &groupId, long &mask,
                       double &outX, double &outY, double &outZ, std::string &id);
    // The same pick in a window the caller already holds (the window's own
    // input handler), with the point in world coordinates.
    bool PickInWindow(CGLWindow &window, int x, int y, const std::string &groupId, long &mask,
                      kmt::Vector3D &world, std::string &id);
    // Window coordinates of a point; visible tells whether it lands in the
    // client area. Test mode 1 also answers false when an object hides it.
    bool WorldToScreen(const HWND &hWnd, double x, double y, double z, double &screenX,
                       double &screenY, int testMode, bool &visible);

    // Captures of the current window, blue-green-red, rows bottom-up; the
    // buffer belongs to the window until its next capture. Null for a window
    // that is not the current viewer.
    unsigned char *CapturePanorama(const HWND &hWnd, double x, double y, double z, double heading,
                                   double horizontalAngle, double verticalAngle, double zNear,
                                   double zFar, int &width, int &height);
    unsigned char *CaptureProfile(const HWND &hWnd, double x1, double y1, double z1, double x2,
                                  double y2, double z2, double heightOffset, double zNear,
                                  double zFar, int &width, int &height);

    // Render thread, in the scene's draw pass: the square around the last
    // snapped point, while there is one.
    void DrawSnapPoint();

    // Navigation clears the flag whenever it moves the camera.
    std::atomic<uint8_t> m_snapPointValid{0};
    bool HasSnapPoint() const { return m_snapPointValid != 0; }

private:
    std::atomic<uint8_t> m_snappingMode{0};
    std::atomic<uint32_t> m_snappingTolerance{5};
    // World position of the last snapped point: the host's picking writes
    // it, the render thread draws it.
    mutable platform::CriticalSection m_snapLock;
    kmt::Vector3D m_snapPoint;
    void SetSnapPoint(const kmt::Vector3D &point);
    kmt::Vector3D SnapPoint() const;
};
