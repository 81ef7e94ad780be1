#include "scenelayer/CSceneRoute.h"

#include <optional>

#include "core/CCoordSystem.h"
#include "core/Quat.h"
#include "scene/CMemoryStream.h"
#include "scene/RouteCameraWindow.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

// Bytes of one keypoint in the route blob: seven doubles.
constexpr int32_t kKeypointBytes = 56;
// The window's motion state while a scene route drives its camera.
constexpr int32_t kSceneRouteMotion = 3;
// Seconds the view takes to glide back to the route's after a user orbit.
constexpr double kReturnSeconds = 1.0;

Vector3D Unit(Vector3D v) {
    if (v.Length() > 0)
        v.Normalize();
    return v;
}

// Part `share` of the turn from `from` to `to`: the shortest rotation with
// its four components scaled, which lands on (1 - share^2) from + share^2 to
// for unit vectors (not an even turn rate; the route's views have always
// moved this way).
Vector3D PartOfTurn(const Vector3D &from, const Vector3D &to, double share) {
    Quat q;
    q.MakeRotateBetween(from, to);
    const Quat part(q.x * share, q.y * share, q.z * share, q.w * share);
    return part.Rotate(from);
}

long AsParam(const CSceneRoute *route) {
    return reinterpret_cast<long>(route);
}

IRouteCameraWindow *CurrentRouteWindow() {
    return dynamic_cast<IRouteCameraWindow *>(SceneWindows::Current());
}

} // namespace

CSceneRoute::CSceneRoute(const CSceneRoute &other) : CLockable(other), SharedRoute(other) {
    CopyFrom(other);
}

CSceneRoute &CSceneRoute::operator=(const CSceneRoute &other) {
    if (this != &other)
        CopyFrom(other);
    return *this;
}

void CSceneRoute::CopyFrom(const CSceneRoute &other) {
    std::vector<CRouteKeypoint> keypoints = other.GetKeypoints();
    ScopedLock lock(*this);
    ScopedLock source(other);
    m_id = other.m_id;
    m_layer = other.m_layer;
    m_normalStop = other.m_normalStop;
    m_autoRepeat = other.m_autoRepeat;
    m_keypoints = std::move(keypoints);
    m_segment = other.m_segment;
    m_playCount = other.m_playCount;
    m_lastUpdateTime = other.m_lastUpdateTime;
    m_elapsed = other.m_elapsed;
    m_userOrbit = other.m_userOrbit;
    m_returnBlend = other.m_returnBlend;
    // A copy is no window's route: it keeps its own play status and plays
    // only once it is played.
}

// The window holds a share while it follows the route, so a route deleted
// outright is followed by no window: there is nothing to tell.
CSceneRoute::~CSceneRoute() = default;

void CSceneRoute::OnDiscard() {
    IRouteCameraWindow *window = PlayedWindow();
    bool wasPlaying = false;
    {
        ScopedLock lock(*this);
        wasPlaying = m_playStatus != kStopped;
        m_playStatus = kStopped;
        m_normalStop = false;
    }
    if (!window)
        return;
    if (wasPlaying)
        window->PostRouteNotification(kNotifyWParam, AsParam(this));
    window->PostRouteNotification(kNotifyWParam, 0);
}

IRouteCameraWindow *CSceneRoute::PlayedWindow() const {
    if (m_window && m_sceneWindow && SceneWindows::IsLive(m_sceneWindow))
        return m_window;
    return nullptr;
}

IRouteCameraWindow *CSceneRoute::Window() const {
    if (IRouteCameraWindow *window = PlayedWindow())
        return window;
    return CurrentRouteWindow();
}

void CSceneRoute::SetAutoRepeate(int32_t repeat) {
    ScopedLock lock(*this);
    m_autoRepeat = repeat;
    m_playCount = 1;
}

bool CSceneRoute::Play() {
    IRouteCameraWindow *window = CurrentRouteWindow();
    if (!window || IsDiscarded())
        return false;
    // Letting go of the window below may drop the last share but this one.
    const RouteShare<CSceneRoute> keep(this);
    {
        ScopedLock lock(*this);
        if (m_keypoints.size() < 2)
            return false;
    }
    // A route moving to another window leaves the first one's camera alone.
    // Done before the new window's lock: two windows' locks never nest.
    if (IRouteCameraWindow *previous = PlayedWindow(); previous && previous != window) {
        ScopedLock previousNavigation(&previous->RouteLock());
        if (previous->GetCurrentSceneRoute() == this) {
            previous->SetCameraMotion(0);
            previous->SetCurrentSceneRoute(nullptr);
        }
    }
    ScopedLock navigation(&window->RouteLock());
    // The other routes first (their locks are taken outside this one's).
    window->StopCameraRoute();
    CSceneRoute *current = window->GetCurrentSceneRoute();
    if (current && current != this)
        current->Stop();
    ScopedLock lock(*this);
    m_window = window;
    m_sceneWindow = SceneWindows::Current();
    window->SetCurrentSceneRoute(this);
    Start(*window);
    return true;
}

void CSceneRoute::Start(IRouteCameraWindow &window) {
    window.SetRouteInteractiveMode(0);
    window.MarkRouteCameraChanged();
    if (m_playStatus == kStopped) {
        m_elapsed = 0.0;
        m_segment = 0;
        RouteCamera camera;
        camera.eye = m_keypoints[0].position;
        camera.direction = m_keypoints[0].direction;
        // Upright over the local vertical.
        camera.up = Unit(camera.eye);
        camera.right = Unit(camera.direction ^ camera.up);
        camera.up = Unit(camera.right ^ camera.direction);
        window.SetRouteCamera(camera, false);
    } else if (m_playStatus == kPaused) {
        window.SetRouteCamera(window.PausedRouteCamera(), false);
    }
    m_playStatus = kPlaying;
    m_lastUpdateTime = SceneWindows::FrameTime();
    window.SetCameraMotion(kSceneRouteMotion);
    m_returnBlend = 0.0;
}

bool CSceneRoute::Pause() {
    IRouteCameraWindow *window = Window();
    if (!window)
        return false;
    ScopedLock navigation(&window->RouteLock());
    ScopedLock lock(*this);
    if (m_playStatus == kPaused)
        return true;
    if (m_playStatus == kStopped)
        return false;
    m_playStatus = kPaused;
    window->SetCameraMotion(0);
    window->PausedRouteCamera() = window->GetRouteCamera();
    return true;
}

bool CSceneRoute::Stop() {
    // An ended route is gone for the host: nothing to stop or tell.
    if (IsDiscarded())
        return true;
    IRouteCameraWindow *window = Window();
    // The window's share may be the last: the route outlives its locks.
    const RouteShare<CSceneRoute> keep(this);
    {
        std::optional<ScopedLock> navigation;
        if (window)
            navigation.emplace(&window->RouteLock());
        ScopedLock lock(*this);
        // Another route the window follows keeps the camera.
        if (window && window->GetCurrentSceneRoute() == this) {
            window->SetCameraMotion(0);
            window->SetCurrentSceneRoute(nullptr);
        }
        m_playStatus = kStopped;
        m_normalStop = false;
    }
    if (window)
        window->PostRouteNotification(kNotifyWParam, AsParam(this));
    return true;
}

void CSceneRoute::SetUserOrbit(bool on) {
    IRouteCameraWindow *window = Window();
    std::optional<ScopedLock> navigation;
    if (window)
        navigation.emplace(&window->RouteLock());
    ScopedLock lock(*this);
    const bool letGo = m_userOrbit && !on;
    m_userOrbit = on;
    if (letGo && m_playStatus == kPlaying && window) {
        m_returnBlend = kReturnSeconds;
        const RouteCamera camera = window->GetRouteCamera();
        RouteCamera &saved = window->PausedRouteCamera();
        saved.direction = camera.direction;
        saved.up = camera.up;
        saved.right = camera.right;
    }
}

void CSceneRoute::UpdateCamera() {
    IRouteCameraWindow *window = PlayedWindow();
    if (!window || IsDiscarded())
        return;
    // The end of the route lets go of the window, whose share may be the last.
    const RouteShare<CSceneRoute> keep(this);
    ScopedLock navigation(&window->RouteLock());
    ScopedLock lock(*this);
    if (m_playStatus != kPlaying || m_keypoints.size() < 2)
        return;
    const uint32_t frameTime = SceneWindows::FrameTime();
    const uint32_t stepMs = frameTime - m_lastUpdateTime;
    if (stepMs == 0)
        return;
    m_lastUpdateTime = frameTime;
    const double stepSeconds = stepMs / 1000.0;
    m_elapsed += stepSeconds;
    if (m_keypoints.back().time < m_elapsed)
        Finish(*window);
    else
        PlaceCamera(*window, stepSeconds);
}

void CSceneRoute::Finish(IRouteCameraWindow &window) {
    if (m_autoRepeat == -1 || (m_autoRepeat >= 1 && m_playCount < m_autoRepeat)) {
        if (m_autoRepeat >= 1)
            ++m_playCount;
        m_playStatus = kStopped;
        Start(window);
        return;
    }
    m_playCount = 1;
    const CRouteKeypoint &last = m_keypoints.back();
    RouteCamera camera = window.GetRouteCamera();
    camera.eye = last.position;
    if (!m_userOrbit) {
        camera.direction = last.direction;
        camera.right = Unit(camera.direction ^ camera.up);
    }
    window.SetRouteCamera(camera, m_userOrbit);
    window.SetCameraMotion(0);
    m_playStatus = kStopped;
    if (window.GetCurrentSceneRoute() == this)
        window.SetCurrentSceneRoute(nullptr);
    m_normalStop = true;
    window.PostRouteNotification(kNotifyWParam, AsParam(this));
}

void CSceneRoute::PlaceCamera(IRouteCameraWindow &window, double stepSeconds) {
    const int32_t count = static_cast<int32_t>(m_keypoints.size());
    // The first keypoint later than the elapsed time ends the segment. Before
    // the first keypoint's time the camera holds that keypoint.
    int32_t next = m_segment < 0 ? 0 : m_segment;
    while (next < count && m_keypoints[next].time <= m_elapsed)
        ++next;
    // The last keypoint's time reached exactly: the end of the last segment.
    if (next == count)
        next = count - 1;
    m_segment = next - 1;
    const int32_t first = m_segment < 0 ? 0 : m_segment;
    const CRouteKeypoint &k0 = m_keypoints[first];
    const CRouteKeypoint &k1 = m_keypoints[m_segment < 0 ? 0 : next];
    // A segment of no duration (repeated or falling times) is passed over:
    // the camera is at its end.
    const double span = k1.time - k0.time;
    double t = span > 0.0 ? (m_elapsed - k0.time) / span : 1.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);

    RouteCamera camera = window.GetRouteCamera();
    camera.eye = k1.position * t + k0.position * (1.0 - t);
    if (m_userOrbit) {
        window.SetRouteCamera(camera, true);
        return;
    }
    Vector3D direction = PartOfTurn(k0.direction, k1.direction, t);
    const Vector3D vertical = Unit(camera.eye);
    bool blended = false;
    if (m_returnBlend > 0.0) {
        m_returnBlend -= stepSeconds;
        const double share = m_returnBlend > 0.0 ? 1.0 - m_returnBlend : 1.0;
        direction = Unit(PartOfTurn(window.PausedRouteCamera().direction, direction, share));
        blended = true;
    }
    camera.direction = direction;
    camera.right = Unit(direction ^ vertical);
    camera.up = blended ? camera.right ^ direction : Unit(camera.right ^ direction);
    window.SetRouteCamera(camera, false);
    // The glide rebuilds the frame from the angles it gives.
    if (blended)
        window.SettleRouteCamera(true);
}

int32_t CSceneRoute::Read(CMemoryStream &stream, uint32_t sceneId) {
    const int32_t start = stream.Tell();
    stream.Skip(1);
    int32_t count = 0;
    // A count cut short is no route: the bytes it left stay unread.
    if (stream.Remaining() < int32_t(sizeof count))
        return stream.Tell() - start;
    stream.ReadValue(count);
    for (int32_t i = 0; i < count && stream.Remaining() > 0; ++i) {
        // Values past the data's end read as 0.
        double values[7] = {};
        stream.Read(values, kKeypointBytes);
        kmt::Vector3D position(values[1], values[2], values[3]);
        kmt::Vector3D ahead = position + kmt::Vector3D(values[4], values[5], values[6]);
        ProjectedToWorld(position, sceneId);
        ProjectedToWorld(ahead, sceneId);
        AddKeypoint(position, ahead - position, values[0]);
    }
    return stream.Tell() - start;
}

bool CSceneRoute::AddKeypoint(const kmt::Vector3D &position, const kmt::Vector3D &direction,
                              double time) {
    ScopedLock lock(*this);
    kmt::Vector3D unit = direction;
    if (unit.Length() > 0)
        unit.Normalize();
    m_keypoints.push_back({position, unit, time});
    return true;
}

std::vector<CRouteKeypoint> CSceneRoute::GetKeypoints() const {
    ScopedLock lock(*this);
    return m_keypoints;
}
