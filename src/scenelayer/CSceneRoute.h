#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/CLockable.h"
#include "core/Vector3D.h"
#include "scene/SharedRoute.h"

// One camera keypoint of a route: where the eye is, where it looks (both
// world coordinates) and when, in seconds from the route's start.
struct CRouteKeypoint {
    kmt::Vector3D position;
    kmt::Vector3D direction;
    double time = 0.0;
};

class CMemoryStream;
class CSceneLayer;
class IRouteCameraWindow;
class ISceneWindow;

// A camera fly-through stored with a scene. Played, it becomes the current
// scene route of the viewer window it plays in: the window's navigation then
// steps it once per frame (UpdateCamera), which moves the eye along the
// keypoints and turns the view from one keypoint's direction to the next.
// The user may take the view over meanwhile (user orbit); letting go glides
// the view back to the route's within a second. Every stop, and the deletion
// of a route that played, posts the viewer notification (1025, wParam 0) to
// the window, lParam the route (0 on deletion).
//
// The window shares the route while it follows it (SharedRoute): its owner
// ends it by Discard, which is its deletion as the host sees it; the window
// lets go on its next frame.
//
// Lock order: the window's navigation lock (IRouteCameraWindow::RouteLock)
// before the route's own lock.
class CSceneRoute : public CLockable, public SharedRoute {
public:
    enum PlayStatus : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2 };
    // The wParam of the notification every stop posts.
    static constexpr uint32_t kNotifyWParam = 0;

    CSceneRoute() = default;
    CSceneRoute(const CSceneRoute &other);
    CSceneRoute &operator=(const CSceneRoute &other);
    // Only for a route no window follows; others end by Discard.
    ~CSceneRoute() override;

    uint64_t GetID() const { return m_id; }
    void SetID(uint64_t id) { m_id = id; }
    CSceneLayer *GetSceneLayer() const { return m_layer; }
    void SetSceneLayer(CSceneLayer *layer) { m_layer = layer; }
    // True when the route last stopped at its end, false when it was stopped.
    bool GetNormalStop() const { return m_normalStop; }
    // -1 plays for ever, n >= 1 plays n times, anything else once. Setting it
    // starts the count of plays again.
    int32_t GetAutoRepeate() const { return m_autoRepeat; }
    void SetAutoRepeate(int32_t repeat);
    // Plays begun in the current repeat cycle.
    int32_t GetPlayCount() const { return m_playCount; }
    // Seconds played since the route last started.
    double GetElapsed() const { return m_elapsed; }
    PlayStatus GetPlayStatus() const { return m_playStatus; }
    bool GetUserOrbit() const { return m_userOrbit; }

    // Plays in the current viewer window, which it makes the route's: from
    // the first keypoint when stopped, from the camera saved at the pause
    // when paused; stops the window's camera route and its other scene
    // route. False without a current window or with fewer than 2 keypoints.
    virtual bool Play();
    // True when paused (already or now), false when stopped.
    virtual bool Pause();
    // Stops, whether it played or not, and posts the notification.
    virtual bool Stop();
    // The per-frame step of the playing route (render thread).
    virtual void UpdateCamera();
    // While it is set the user turns the camera and the route moves only the
    // eye; clearing it during play starts the glide back.
    virtual void SetUserOrbit(bool on);

    // Reads the route blob's data (a reserved byte, the keypoint count, then
    // time, position and direction per keypoint in the scene's coordinates)
    // and answers the bytes read; a count past the data's end stops there.
    int32_t Read(CMemoryStream &stream, uint32_t sceneId);
    // Appends a keypoint (the direction made unit length when it has one).
    bool AddKeypoint(const kmt::Vector3D &position, const kmt::Vector3D &direction, double time);
    std::vector<CRouteKeypoint> GetKeypoints() const;

protected:
    // Stops a route still playing and posts the deletion (lParam 0) to the
    // window it played in.
    void OnDiscard() override;

    uint64_t m_id = 0;
    CSceneLayer *m_layer = nullptr;
    bool m_normalStop = false;
    int32_t m_autoRepeat = 0;
    std::vector<CRouteKeypoint> m_keypoints;
    // Read by the following window's navigation without the route's lock.
    std::atomic<PlayStatus> m_playStatus{kStopped};
    int32_t m_segment = -1;
    int32_t m_playCount = 0;
    uint32_t m_lastUpdateTime = 0; // ms, frame time
    double m_elapsed = 0.0;
    bool m_userOrbit = false;
    // Seconds left of the glide back to the route's view.
    double m_returnBlend = 0.0;
    // The window the route last played in.
    IRouteCameraWindow *m_window = nullptr;
    ISceneWindow *m_sceneWindow = nullptr;

private:
    // Everything but the play status and the window.
    void CopyFrom(const CSceneRoute &other);
    // Under the window's navigation lock and the route's lock.
    void Start(IRouteCameraWindow &window);
    void Finish(IRouteCameraWindow &window);
    // The camera at the elapsed time, within the route.
    void PlaceCamera(IRouteCameraWindow &window, double stepSeconds);
    // The live window the route played in, else the current viewer window.
    IRouteCameraWindow *Window() const;
    IRouteCameraWindow *PlayedWindow() const;
};
