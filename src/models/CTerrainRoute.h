#pragma once

#include "core/Export.h"
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Spline.h"
#include "scene/CInfoTreeItem.h"
#include "scene/RouteCameraWindow.h"
#include "scene/SceneTypes.h"
#include "scene/SharedRoute.h"

class ISceneWindow;

// One waypoint of a camera route. The stored values are the six given to
// AddWaypoint after the position: yaw, pitch, roll, heading offset and pitch
// offset in radians, then the speed in m/s. The timing fields are derived
// from the speeds whenever the route changes.
struct CRouteWaypoint {
    enum Value { kYaw = 0, kPitch, kRoll, kHeadingOffset, kPitchOffset, kSpeed };
    kmt::Vector3D position; // world coordinates
    // The default pitch offset (-89 degrees) turns a horizontal view almost
    // straight down.
    double values[6] = {0.0, 0.0, 0.0, 0.0, -89.0 * 3.14159265358979323846 / 180.0, 0.0};
    std::wstring name;
    uint32_t arrivalTime = 0; // ms from the first waypoint
    double legDistance = 0.0; // m from the previous waypoint
    double acceleration = 1.0; // m/s^2 on the leg to the next waypoint
    double groundHeight = 0.0; // terrain under the waypoint when it was set
};

// A camera route: flies the camera of the window it plays in along straight
// legs between waypoints, with constant acceleration between the waypoints'
// speeds, turning the view from one waypoint's heading and pitch to the
// next. It can repeat, pause, let the user turn the view while it flies and
// record the flight into an AVI file, one video frame per rendered frame.
// The host edits and plays it; the window's navigation steps it once per
// frame (UpdateCamera) while the window's motion state is 8.
//
// The window shares the route while it flies it (SharedRoute): the tree's
// deferred release, which holds the scene lock, ends the route by Discard
// and never takes the window's navigation lock; the window lets go on its
// next navigation frame, and the last share deletes the route.
class ORBELUNE_API CTerrainRoute : public CInfoTreeItem, public SharedRoute {
public:
    static constexpr uint8_t kType = 21;
    // The viewer notification every end of a flight posts (wParam 1, lParam
    // the route).
    static constexpr uint32_t kNotifyWParam = 1;
    CTerrainRoute() = default;
    CTerrainRoute(HeightStyleCode style, const wchar_t *description);
    // Only for a route no window flies; a window's route ends by Discard.
    ~CTerrainRoute() override;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    HeightStyleCode GetHeightStyle() const { return m_heightStyle; }

    // Positions are in source coordinates; the angles in degrees. False for
    // a point within 0.1 mm of a neighbour (nothing changes then). The
    // position is left holding the waypoint's point on the sphere.
    bool AddWaypoint(kmt::Vector3D &position, double yaw, double pitch, double roll,
                     double headingOffset, double pitchOffset, double speed,
                     const std::wstring &name);
    bool InsertWaypoint(int32_t index, kmt::Vector3D &position, double yaw, double pitch,
                        double roll, double headingOffset, double pitchOffset, double speed,
                        const std::wstring &name);
    bool ModifyWaypoint(int32_t index, kmt::Vector3D &position, double yaw, double pitch,
                        double roll, double headingOffset, double pitchOffset, double speed,
                        const std::wstring &name);
    bool DeleteWaypoint(int32_t index);
    bool GetWaypoint(int32_t index, kmt::Vector3D &position, double &yaw, double &pitch,
                     double &roll, double &headingOffset, double &pitchOffset, double &speed,
                     std::wstring &name);

    void SetHeightRelativeToGround(bool relative) { m_heightRelativeToGround = relative; }
    bool GetHeightRelativeToGround() const { return m_heightRelativeToGround; }
    // n > 0 flies n times in all, -1 for ever, 0 once.
    void SetAutoRepeate(int32_t repeat);
    int32_t GetAutoRepeate() const { return m_autoRepeat; }
    void SetUseElevation(bool use) { m_useElevation = use; }
    bool GetUseElevation() const { return m_useElevation; }
    void SetUseSpeed(bool use) { m_useSpeed = use; }
    bool GetUseSpeed() const { return m_useSpeed; }
    void SetUseCameraOffset(bool use) { m_useCameraOffset = use; }
    bool GetUseCameraOffset() const { return m_useCameraOffset; }
    // -1 and 1 .. count - 1; other values (0 included) are ignored.
    void SetCurrentWaypoint(int32_t index);
    int32_t GetCurrentWaypoint() const { return m_currentWaypoint; }
    int32_t GetNumberOfWaypoints() const { return static_cast<int32_t>(m_waypoints.size()); }
    const std::vector<CRouteWaypoint>& GetWaypoints() const { return m_waypoints; }
    // Appends a stored waypoint with its stored spline tangent.
    void AppendStoredWaypoint(const CRouteWaypoint& waypoint, const kmt::Vector3D& tangent);
    // The spline through the waypoints, its tangents brought up to date first
    // when the waypoints changed since they were last computed.
    const Spline& GetTangentSpline();

    enum PlayStatus : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2 };
    PlayStatus GetPlayStatus() const { return m_playStatus.load(); }
    bool GetNormalStop() const { return m_normalStop; }
    bool GetUserOrbit() const { return m_userOrbit; }
    uint32_t GetFlightTime() const { return m_flightTime; }

    // Host thread. Play: false without a current viewer window or without
    // waypoints; one waypoint places the camera without playing; a paused
    // route resumes where it stopped.
    virtual bool Play();
    virtual bool Pause();
    // Ignored while a recording is open (StopAviExporting ends it). True.
    virtual bool Stop();
    // Render thread: the per-frame step of the playing route. A discarded
    // route only ends its recording (closing the video file).
    virtual void UpdateCamera();
    // While it is set the user turns the view and the route moves only the
    // eye; turning it off blends back to the route's view within a second.
    virtual void SetUserOrbit(bool on);

    // Records the flight, from the next frame on, into the AVI file at the
    // frame rate. False when the route cannot play or has fewer than two
    // waypoints.
    bool ExportVideo(const std::wstring &fileName, int32_t framesPerSecond);
    // The export ends at the next frame.
    void StopAviExporting();
    // The share of the export written, 1.0 when none runs.
    float GetProgress();
    // True until the recording has ended whole: capture and file closed, the
    // route stopped and its end posted. A host may delete the route (through
    // the tree) as soon as this turns false.
    bool IsExporting() const { return m_exporting.load(std::memory_order_acquire); }

    // The arrival time of every waypoint; the route's length in ms.
    uint32_t ComputeTotalTime();

protected:
    // Stops a route still flying and posts the end of its flight to the
    // window it flew in, without that window's navigation lock.
    void OnDiscard() override;
    void SetWaypoint(CRouteWaypoint &waypoint, double yaw, double pitch, double roll,
                     double headingOffset, double pitchOffset, double speed,
                     const std::wstring &name);
    // Places the camera at flight time t (ms); false once t is past the end.
    bool ComputeCamera(uint32_t time, RouteCamera &camera);

    HeightStyleCode m_heightStyle = HeightAbsolute;
    bool m_heightRelativeToGround = false;
    int32_t m_autoRepeat = 0;
    bool m_useElevation = true;
    bool m_useSpeed = true;
    bool m_useCameraOffset = true;
    int32_t m_currentWaypoint = -1;
    std::vector<CRouteWaypoint> m_waypoints;
    Spline m_spline;
    bool m_waypointsChanged = false;
    // Read by the flying window's navigation without the route's lock.
    std::atomic<PlayStatus> m_playStatus{kStopped};
    int32_t m_playCount = 0;
    uint32_t m_stepTime = 0;
    uint32_t m_flightTime = 0;
    bool m_userOrbit = false;
    // Seconds left of the blend back from the user's view, and the view it
    // starts from.
    double m_orbitBlend = 0.0;
    kmt::Vector3D m_orbitDirection, m_orbitRight;
    bool m_timingDirty = true;
    bool m_normalStop = false;
    // Polled by the host without the route's lock.
    std::atomic<bool> m_exporting{false};
    bool m_stopExport = false;
    uint32_t m_totalExportTime = 0;
    float m_timePerFrame = 0.0f;
    int32_t m_currentFrame = 0;
    int32_t m_captureWidth = 0;
    int32_t m_captureHeight = 0;
    int32_t m_framesPerSecond = 0;
    std::wstring m_videoFileName;
    uint8_t m_savedInteractionMode = 0;
    // The window the route was last played in.
    IRouteCameraWindow *m_window = nullptr;
    ISceneWindow *m_sceneWindow = nullptr;

private:
    // The waypoint's world point from a source position (heights relative
    // to the ground lifted by it) and the ground height under it.
    kmt::Vector3D ToRoutePoint(const kmt::Vector3D &source, double &groundHeight) const;
    bool Coincides(const kmt::Vector3D &point, int32_t index) const;
    void StoreWaypoint(CRouteWaypoint &waypoint, const kmt::Vector3D &point, double groundHeight,
                       kmt::Vector3D &position);
    void RebuildSpline();
    // Play from the route's lock: restarts or resumes the flight.
    bool StartFlight(IRouteCameraWindow &window);
    void FinishFlight(IRouteCameraWindow &window);
    // The route's view at leg fraction f between waypoints a and b.
    void Orient(const CRouteWaypoint &a, const CRouteWaypoint &b, double f,
                RouteCamera &camera) const;
    void StepExport(IRouteCameraWindow &window);
    void EndExport(IRouteCameraWindow &window);
    // Sets the frame clock to the video's and renders the frame.
    uint8_t *CaptureScreen(IRouteCameraWindow &window, int32_t &width, int32_t &height);
    // The live window the route flies in, else the current viewer window.
    IRouteCameraWindow *Window() const;
    // The live window the route last played in, or null.
    IRouteCameraWindow *PlayedWindow() const;
};
