#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>
#include <vector>

#include "core/Spline.h"
#include "scene/CInfoTreeItem.h"
#include "scene/SceneTypes.h"

// One waypoint of a camera route: its position, the six values given to
// AddWaypoint after the position (the first five in radians) and a name.
struct CRouteWaypoint {
    kmt::Vector3D position; // world coordinates
    double values[6] = {};
    std::wstring name;
};

// A camera route along waypoints.
class ORBELUNE_API CTerrainRoute : public CInfoTreeItem {
public:
    static constexpr uint8_t kType = 21;
    CTerrainRoute() = default;
    CTerrainRoute(HeightStyleCode style, const wchar_t *description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    HeightStyleCode GetHeightStyle() const { return m_heightStyle; }

    void SetHeightRelativeToGround(bool relative) { m_heightRelativeToGround = relative; }
    bool GetHeightRelativeToGround() const { return m_heightRelativeToGround; }
    void SetAutoRepeate(int32_t repeat) { m_autoRepeat = repeat; }
    int32_t GetAutoRepeate() const { return m_autoRepeat; }
    void SetUseElevation(bool use) { m_useElevation = use; }
    bool GetUseElevation() const { return m_useElevation; }
    void SetUseSpeed(bool use) { m_useSpeed = use; }
    bool GetUseSpeed() const { return m_useSpeed; }
    void SetUseCameraOffset(bool use) { m_useCameraOffset = use; }
    bool GetUseCameraOffset() const { return m_useCameraOffset; }
    void SetCurrentWaypoint(int32_t index) { m_currentWaypoint = index; }
    int32_t GetCurrentWaypoint() const { return m_currentWaypoint; }
    int32_t GetNumberOfWaypoints() const { return static_cast<int32_t>(m_waypoints.size()); }
    const std::vector<CRouteWaypoint>& GetWaypoints() const { return m_waypoints; }
    // Appends a stored waypoint with its stored spline tangent.
    void AppendStoredWaypoint(const CRouteWaypoint& waypoint, const kmt::Vector3D& tangent);
    // The spline through the waypoints, its tangents brought up to date first
    // when the waypoints changed since they were last computed.
    const Spline& GetTangentSpline();

    enum PlayStatus : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2 };
    PlayStatus GetPlayStatus() const { return m_playStatus; }
    bool GetUserOrbit() const { return m_userOrbit; }
    // Declared: the per-frame step of the playing route, called by
    // navigation while the route drives the camera; it moves nothing yet.
    virtual void UpdateCamera() {}
    // Declared: ends playback; with no playback there is nothing to stop,
    // so it changes nothing and answers false.
    virtual bool Stop() { return false; }
    // Keeps the flag: while it is set the user turns the camera and the
    // route moves only the eye. Declared: the camera snapshot a playing
    // route takes joins with playback.
    virtual void SetUserOrbit(bool on) { m_userOrbit = on; }

protected:
    HeightStyleCode m_heightStyle = HeightAbsolute;
    bool m_heightRelativeToGround = false;
    int32_t m_autoRepeat = 0;
    bool m_useElevation = false;
    bool m_useSpeed = false;
    bool m_useCameraOffset = false;
    int32_t m_currentWaypoint = 0;
    std::vector<CRouteWaypoint> m_waypoints;
    Spline m_spline;
    bool m_waypointsChanged = false;
    PlayStatus m_playStatus = kStopped;
    bool m_userOrbit = false;
};
