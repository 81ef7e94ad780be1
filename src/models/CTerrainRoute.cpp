/*
 * Flies a camera along straight legs between waypoints, in real time or frame by frame into a
 * video file. Edits convert a point to world coordinates, rebuild the spline and mark the timing
 * dirty; ComputeTotalTime then gives the waypoints the arrival times from which ComputeCamera
 * finds the current leg and the place on it. Play ties the route to a window, and UpdateCamera
 * moves it on until FinishFlight repeats or ends the flight, or hands over to StepExport while a
 * video is recorded. Where both locks are needed, the window's route lock is taken before the
 * route's own, and both are taken again by nested calls, so they must be re-entrant.
 */
#include "models/CTerrainRoute.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "core/FrameValues.h"
#include "core/LogFile.h"
#include "core/Quat.h"
#include "core/Quaternion.h"
#include "scene/NodeVisitor.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Metres. Spline points and the positions handed back to callers are projected onto this sphere,
// while the waypoints keep their real height.
constexpr double kSphereRadius = 6378137.0;
// Two waypoints closer than 0.1 mm are one point.
constexpr double kCoincidentSquared = 1e-8;
// The earth's axis.
const Vector3D kNorthAxis(0.0, 0.0, 1.0);
// Seconds the view takes to return from the user's to the route's.
constexpr double kOrbitBlendSeconds = 1.0;
// The interaction mode of a recording window.
constexpr uint8_t kRecordingMode = 11;
// The video codecs tried in turn: Indeo 5, then Microsoft Video 1.
constexpr int32_t kPreferredCodec = 3;
constexpr int32_t kFallbackCodec = 5;

double Radians(double degrees) {
    return degrees * kPi / 180.0;
}
double Degrees(double radians) {
    return radians * 180.0 / kPi;
}

Vector3D Unit(Vector3D v) {
    v.Normalize();
    return v;
}

// The angle is in radians, like the stored waypoint angles that Orient passes in.
Vector3D Turn(const Vector3D &v, double angle, const Vector3D &axis) {
    return Quaternion::FromAngleAxis(angle, axis).Rotate(v);
}

// A fraction s of the shortest turn from `from` onto the direction of `to`.
Vector3D PartOfTurn(const Vector3D &from, const Vector3D &to, double s) {
    Quat q;
    q.MakeRotateBetween(from, to);
    double angle = 0.0;
    Vector3D axis;
    // Splitting the turn into angle and axis lets the angle alone be scaled: with directions 90
    // degrees apart and s = 0.25 the result lies 22.5 degrees from `from`.
    q.GetRotate(angle, axis);
    return Unit(Quat(angle * s, axis).Rotate(from));
}

// The leg's speed and acceleration; a leg whose speeds add up to 0 or less
// would never end and is flown at 1 m/s.
void LegMotion(const CRouteWaypoint &a, const CRouteWaypoint &b, double &speed,
               double &acceleration) {
    const double sum = a.values[CRouteWaypoint::kSpeed] + b.values[CRouteWaypoint::kSpeed];
    if (sum <= 0.0) {
        speed = 1.0;
        acceleration = 0.0;
    } else {
        speed = a.values[CRouteWaypoint::kSpeed];
        // The acceleration was stored with the leg's first waypoint by ComputeTotalTime, so the
        // timing must be up to date before this is called.
        acceleration = a.acceleration;
    }
}

} // namespace

long CTerrainRoute::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CTerrainRoute &node) {
    // The cast selects the base class overload; without it the call would resolve to this same
    // function and recurse without end.
    return apply(static_cast<CInfoTreeItem &>(node));
}

CTerrainRoute::CTerrainRoute(HeightStyleCode style, const wchar_t *description)
    : CInfoTreeItem(description), m_heightStyle(style),
      m_heightRelativeToGround(style == HeightRelativeToGround) {
    // Tangents are computed on demand, by GetTangentSpline or ComputeTotalTime, not at each added
    // point.
    m_spline.SetAutoCompute(false);
}

// The window holds a share while it flies the route, so a route deleted
// outright is flown by no window: there is nothing to end or tell.
CTerrainRoute::~CTerrainRoute() = default;

void CTerrainRoute::OnDiscard() {
    IRouteCameraWindow *window = PlayedWindow();
    bool wasFlying = false;
    {
        ScopedLock lock(*this);
        // A paused flight counts as flying too, so its window is also told that it ended.
        wasFlying = m_playStatus != kStopped;
        m_playStatus = kStopped;
        m_normalStop = false;
    }
    if (window && wasFlying)
        window->PostRouteNotification(kNotifyWParam, reinterpret_cast<long>(this));
}

IRouteCameraWindow *CTerrainRoute::PlayedWindow() const {
    // The live check comes before the window is used, so the pointer kept from Play is not
    // followed once its scene window is gone.
    if (m_window && m_sceneWindow && SceneWindows::IsLive(m_sceneWindow))
        return m_window;
    return nullptr;
}

IRouteCameraWindow *CTerrainRoute::Window() const {
    if (IRouteCameraWindow *window = PlayedWindow())
        return window;
    // Before the first Play, or after the played window has gone, the current window stands in.
    // The result is null when there is none or it cannot fly routes.
    return dynamic_cast<IRouteCameraWindow *>(SceneWindows::Current());
}

// Turns a source point into the world point that is stored. In geodetic form x is the height, so a
// relative height of 50 over ground at 200 becomes 250. The ground height is answered in both
// height styles and stays 0 without a current window.
Vector3D CTerrainRoute::ToRoutePoint(const Vector3D &source, double &groundHeight) const {
    Vector3D point = source;
    CCoordSystem::SourceToWorld(point);
    WorldToGeodetic(point);
    groundHeight = 0.0;
    if (ISceneWindow *window = SceneWindows::Current())
        groundHeight = window->GetGroundHeight(point.z, point.y, GroundHeightFinest);
    if (m_heightRelativeToGround)
        point.x += groundHeight;
    GeodeticToWorld(point);
    return point;
}

bool CTerrainRoute::Coincides(const Vector3D &point, int32_t index) const {
    // An index outside the list matches nothing, so callers can ask about the neighbours of the
    // first and last waypoint without checks of their own.
    if (index < 0 || index >= GetNumberOfWaypoints())
        return false;
    return (m_waypoints[index].position - point).LengthSquared() < kCoincidentSquared;
}

void CTerrainRoute::StoreWaypoint(CRouteWaypoint &waypoint, const Vector3D &point,
                                  double groundHeight, Vector3D &position) {
    waypoint.position = point;
    waypoint.groundHeight = groundHeight;
    // The caller's position is overwritten with the point below or above it on the sphere, so the
    // height passed in is gone from it afterwards.
    position = Unit(point) * kSphereRadius;
}

void CTerrainRoute::RebuildSpline() {
    // The surface points follow the waypoints; the flight uses straight legs
    // and the spline is kept for the project file.
    m_spline.Clear();
    m_spline.SetAutoCompute(false);
    for (const CRouteWaypoint &waypoint : m_waypoints)
        m_spline.AddPoint(Unit(waypoint.position) * kSphereRadius);
    // Two separate marks: this one says the spline's tangents are stale, the next that arrival
    // times and accelerations are.
    m_waypointsChanged = true;
    m_timingDirty = true;
}

void CTerrainRoute::SetWaypoint(CRouteWaypoint &waypoint, double yaw, double pitch, double roll,
                                double headingOffset, double pitchOffset, double speed,
                                const std::wstring &name) {
    // Brings yaw into 0 to 360: -30 becomes 330 and 450 becomes 90, while exactly 360 stays.
    // Orient relies on this range, since it corrects the difference of two yaws by one full turn
    // at most.
    if (yaw < 0.0)
        yaw = std::fmod(yaw, 360.0) + 360.0;
    else if (yaw > 360.0)
        yaw = std::fmod(yaw, 360.0);
    waypoint.values[CRouteWaypoint::kYaw] = Radians(yaw);
    waypoint.values[CRouteWaypoint::kPitch] = Radians(std::clamp(pitch, -90.0, 90.0));
    waypoint.values[CRouteWaypoint::kRoll] = Radians(std::clamp(roll, -180.0, 180.0));
    // The heading offset is neither wrapped nor clamped, unlike the other angles, so Orient
    // interpolates between the offsets just as given.
    waypoint.values[CRouteWaypoint::kHeadingOffset] = Radians(headingOffset);
    waypoint.values[CRouteWaypoint::kPitchOffset] = Radians(std::clamp(pitchOffset, -90.0, 90.0));
    waypoint.values[CRouteWaypoint::kSpeed] = speed;
    waypoint.name = name;
}

bool CTerrainRoute::AddWaypoint(Vector3D &position, double yaw, double pitch, double roll,
                                double headingOffset, double pitchOffset, double speed,
                                const std::wstring &name) {
    // Inserting beyond the end appends, compared with the last waypoint only.
    return InsertWaypoint(std::numeric_limits<int32_t>::max(), position, yaw, pitch, roll,
                          headingOffset, pitchOffset, speed, name);
}

bool CTerrainRoute::InsertWaypoint(int32_t index, Vector3D &position, double yaw, double pitch,
                                   double roll, double headingOffset, double pitchOffset,
                                   double speed, const std::wstring &name) {
    ScopedLock lock(*this);
    const int32_t count = GetNumberOfWaypoints();
    // A negative index inserts at the front and one past the end appends, which is how
    // AddWaypoint's huge index works.
    index = std::clamp(index, 0, count);
    double ground = 0.0;
    const Vector3D point = ToRoutePoint(position, ground);
    // The new point will sit between index - 1 and the waypoint now at index, so it is compared
    // with both to avoid a leg without length. The check comes before StoreWaypoint, so a refused
    // point leaves the caller's position unchanged.
    if (Coincides(point, index - 1) || Coincides(point, index))
        return false;
    CRouteWaypoint waypoint;
    StoreWaypoint(waypoint, point, ground, position);
    SetWaypoint(waypoint, yaw, pitch, roll, headingOffset, pitchOffset, speed, name);
    m_waypoints.insert(m_waypoints.begin() + index, waypoint);
    RebuildSpline();
    return true;
}

bool CTerrainRoute::ModifyWaypoint(int32_t index, Vector3D &position, double yaw, double pitch,
                                   double roll, double headingOffset, double pitchOffset,
                                   double speed, const std::wstring &name) {
    ScopedLock lock(*this);
    if (index < 0 || index >= GetNumberOfWaypoints())
        return false;
    double ground = 0.0;
    const Vector3D point = ToRoutePoint(position, ground);
    // The neighbours are compared but not the waypoint itself, so its angles, speed or name can be
    // changed without moving it.
    if (Coincides(point, index - 1) || Coincides(point, index + 1))
        return false;
    CRouteWaypoint &waypoint = m_waypoints[index];
    StoreWaypoint(waypoint, point, ground, position);
    SetWaypoint(waypoint, yaw, pitch, roll, headingOffset, pitchOffset, speed, name);
    RebuildSpline();
    return true;
}

bool CTerrainRoute::DeleteWaypoint(int32_t index) {
    if (index < 0 || index >= GetNumberOfWaypoints())
        return false;
    // With two waypoints or fewer, no leg remains after the deletion, so the flight is stopped.
    // This happens before the route's lock is taken because Stop takes the window's lock first.
    if (GetNumberOfWaypoints() < 3)
        Stop();
    ScopedLock lock(*this);
    // The list may have changed between the first check and the lock, so the index is checked
    // again.
    if (index >= GetNumberOfWaypoints())
        return false;
    m_waypoints.erase(m_waypoints.begin() + index);
    RebuildSpline();
    return true;
}

bool CTerrainRoute::GetWaypoint(int32_t index, Vector3D &position, double &yaw, double &pitch,
                                double &roll, double &headingOffset, double &pitchOffset,
                                double &speed, std::wstring &name) {
    ScopedLock lock(*this);
    if (index < 0 || index >= GetNumberOfWaypoints())
        return false;
    const CRouteWaypoint &waypoint = m_waypoints[index];
    Vector3D point = waypoint.position;
    if (m_heightRelativeToGround) {
        WorldToGeodetic(point);
        // Takes off the ground height stored with the waypoint instead of asking the terrain
        // again. A point entered at 50 above ground therefore reads back as 50 even if the terrain
        // now answers another height.
        point.x -= waypoint.groundHeight;
        GeodeticToWorld(point);
    }
    CCoordSystem::WorldToSource(point);
    position = point;
    yaw = Degrees(waypoint.values[CRouteWaypoint::kYaw]);
    pitch = Degrees(waypoint.values[CRouteWaypoint::kPitch]);
    roll = Degrees(waypoint.values[CRouteWaypoint::kRoll]);
    headingOffset = Degrees(waypoint.values[CRouteWaypoint::kHeadingOffset]);
    pitchOffset = Degrees(waypoint.values[CRouteWaypoint::kPitchOffset]);
    speed = waypoint.values[CRouteWaypoint::kSpeed];
    name = waypoint.name;
    return true;
}

void CTerrainRoute::SetAutoRepeate(int32_t repeat) {
    ScopedLock lock(*this);
    m_autoRepeat = repeat;
    // The flight under way counts as the first of the new number of repeats.
    m_playCount = 1;
}

void CTerrainRoute::SetCurrentWaypoint(int32_t index) {
    ScopedLock lock(*this);
    // Other values, 0 among them, are ignored without an error. Only the index changes, not the
    // flight time, so ComputeCamera searches again if the index does not fit the time.
    if (index == -1 || (index >= 1 && index < GetNumberOfWaypoints()))
        m_currentWaypoint = index;
}

void CTerrainRoute::AppendStoredWaypoint(const CRouteWaypoint &waypoint,
                                         const kmt::Vector3D &tangent) {
    ScopedLock lock(*this);
    // The point goes into the spline as stored, with its own tangent, and m_waypointsChanged is
    // left alone so that GetTangentSpline does not recompute the tangents on account of this call.
    m_spline.SetAutoCompute(false);
    m_waypoints.push_back(waypoint);
    m_spline.AddPoint(waypoint.position);
    m_spline.AddTangent(tangent);
    m_timingDirty = true;
}

const Spline &CTerrainRoute::GetTangentSpline() {
    ScopedLock lock(*this);
    if (m_waypointsChanged) {
        m_spline.ComputeTangents();
        m_waypointsChanged = false;
    }
    return m_spline;
}

// Computes each leg's length, acceleration and arrival time in milliseconds and answers the time
// of the whole flight, 0 for fewer than two waypoints. A flight under way keeps its relative place
// on its leg.
uint32_t CTerrainRoute::ComputeTotalTime() {
    ScopedLock lock(*this);
    const int32_t count = GetNumberOfWaypoints();
    double kept = -1.0;
    // The fraction must be taken before the loop overwrites the arrival times. For a leg from 2000
    // to 6000 ms and a flight time of 3000 it is 0.25; if the leg then lasts from 2000 to 10000,
    // the flight goes on at 4000.
    if (m_playStatus != kPaused && m_flightTime > 0 && m_currentWaypoint >= 0 &&
        m_currentWaypoint <= count - 2) {
        const uint32_t start = m_waypoints[m_currentWaypoint].arrivalTime;
        const uint32_t end = m_waypoints[m_currentWaypoint + 1].arrivalTime;
        if (end > start)
            kept = (static_cast<double>(m_flightTime) - start) / (end - start);
    }
    uint32_t total = 0;
    if (count > 0) {
        m_waypoints[0].arrivalTime = 0;
        m_waypoints[0].legDistance = 0.0;
    }
    for (int32_t i = 0; i + 1 < count; ++i) {
        CRouteWaypoint &a = m_waypoints[i];
        CRouteWaypoint &b = m_waypoints[i + 1];
        const double distance = (b.position - a.position).Length();
        const double speedSum = a.values[CRouteWaypoint::kSpeed] + b.values[CRouteWaypoint::kSpeed];
        double seconds = 0.0;
        if (speedSum <= 0.0) {
            seconds = distance; // at 1 m/s, see LegMotion
            a.acceleration = 0.0;
        } else {
            // Speed changes evenly along a leg, so the mean of both speeds gives its time. For 100
            // m from 10 to 30 m/s that is 5 s, and the acceleration is 4 m/s².
            seconds = 2.0 * distance / speedSum;
            if (seconds > 0.0)
                a.acceleration =
                    (b.values[CRouteWaypoint::kSpeed] - a.values[CRouteWaypoint::kSpeed]) / seconds;
        }
        // Each leg is cut to whole milliseconds before it is added, so the total is the sum of the
        // cut values and equals the last arrival time.
        total += static_cast<uint32_t>(1000.0 * seconds);
        b.arrivalTime = total;
        b.legDistance = distance;
    }
    m_spline.ComputeTangents();
    m_waypointsChanged = false;
    m_timingDirty = false;
    if (kept >= 0.0) {
        const uint32_t start = m_waypoints[m_currentWaypoint].arrivalTime;
        const uint32_t end = m_waypoints[m_currentWaypoint + 1].arrivalTime;
        m_flightTime = start + static_cast<uint32_t>(kept * (end - start));
    }
    return total;
}

// Sets direction, right and up for the fraction f of the leg from a to b. camera.eye must be set
// first, because straight down is taken from it.
void CTerrainRoute::Orient(const CRouteWaypoint &a, const CRouteWaypoint &b, double f,
                           RouteCamera &camera) const {
    double turn = b.values[CRouteWaypoint::kYaw] - a.values[CRouteWaypoint::kYaw];
    // Turns the short way round: from 350 to 10 degrees the difference of -340 becomes +20, so the
    // view passes north instead of sweeping back through south.
    if (turn > kPi)
        turn -= 2.0 * kPi;
    else if (turn < -kPi)
        turn += 2.0 * kPi;
    const double yaw = a.values[CRouteWaypoint::kYaw] + f * turn;
    // The quarter turn is added because the view starts straight down: pitch 0 then looks at the
    // horizon and -90 degrees straight down.
    const double pitch = a.values[CRouteWaypoint::kPitch] +
                         f * (b.values[CRouteWaypoint::kPitch] - a.values[CRouteWaypoint::kPitch]) +
                         kPi / 2.0;
    // From a view straight down with north at the top.
    Vector3D look = Unit(camera.eye * -1.0);
    Vector3D right = Unit(look ^ kNorthAxis);
    Vector3D up = Unit(right ^ look);
    // Yaw turns about the downward look, so 0 has north at the top and 90 degrees has east.
    up = Turn(up, yaw, look);
    right = Unit(look ^ up);
    look = Unit(Turn(look, pitch, right));
    up = Unit(right ^ look);
    if (m_useCameraOffset) {
        const double heading =
            a.values[CRouteWaypoint::kHeadingOffset] +
            f * (b.values[CRouteWaypoint::kHeadingOffset] - a.values[CRouteWaypoint::kHeadingOffset]);
        const double tilt =
            a.values[CRouteWaypoint::kPitchOffset] +
            f * (b.values[CRouteWaypoint::kPitchOffset] - a.values[CRouteWaypoint::kPitchOffset]);
        // The order matters: the heading offset turns right about up, and the tilt then uses that
        // new right as its axis. The direction is derived from both afterwards.
        right = Turn(right, -heading, up);
        up = Turn(up, tilt, right);
    }
    camera.direction = Unit(up ^ right);
    camera.right = right;
    camera.up = up;
}

// Places the camera for a flight time in milliseconds and hands it to the window. The locks must
// be held and the timing current. False means the time is past the end; the current waypoint is
// then the count, by which UpdateCamera recognises the end.
bool CTerrainRoute::ComputeCamera(uint32_t time, RouteCamera &camera) {
    const int32_t count = GetNumberOfWaypoints();
    if (count == 0 || time > m_waypoints[count - 1].arrivalTime) {
        m_currentWaypoint = count;
        return false;
    }
    int32_t &current = m_currentWaypoint;
    if (current < 0 || current >= count)
        current = 0;
    // Normally the search goes on from the last leg. A time before that leg, as after an edit or a
    // restart, begins again at the first waypoint.
    if (time >= m_waypoints[current].arrivalTime) {
        while (current + 1 < count && m_waypoints[current + 1].arrivalTime <= time)
            ++current;
    } else {
        current = 0;
        while (current + 1 < count && m_waypoints[current + 1].arrivalTime <= time)
            ++current;
    }
    // Exactly at the last arrival time no leg follows, so the window's camera stays where it is.
    if (current == count - 1)
        return true;
    const uint32_t frameTime = SceneWindows::FrameTime();
    // The signed difference stays right when the 32-bit frame clock wraps round.
    const double stepSeconds = static_cast<int32_t>(frameTime - m_stepTime) / 1000.0;
    m_stepTime = frameTime;
    const CRouteWaypoint &a = m_waypoints[current];
    const CRouteWaypoint &b = m_waypoints[current + 1];
    const double seconds = (time - a.arrivalTime) / 1000.0;
    double speed = 0.0, acceleration = 0.0;
    LegMotion(a, b, speed, acceleration);
    // Distance flown over leg length: at 10 m/s and 4 m/s², after 2 s of a 100 m leg, it is (8 +
    // 20) / 100 = 0.28. A leg without length counts as flown, which avoids a division by zero.
    const double f = b.legDistance == 0.0
                         ? 1.0
                         : (acceleration * seconds * seconds / 2.0 + speed * seconds) / b.legDistance;
    camera.eye = a.position + (b.position - a.position) * f;
    bool blended = false;
    // While the user turns the view, only the eye follows the route; the direction, right and up
    // passed in are kept.
    if (!m_userOrbit) {
        Orient(a, b, f, camera);
        if (m_orbitBlend > 0.0) {
            m_orbitBlend -= stepSeconds;
            // The blend counts down from one second, so with 0.3 s left the view has made 0.7 of
            // the turn from the user's to the route's.
            const double s = m_orbitBlend > 0.0 ? 1.0 - m_orbitBlend : 1.0;
            const Vector3D look = PartOfTurn(m_orbitDirection, camera.direction, s);
            Vector3D right = PartOfTurn(m_orbitRight, camera.right, s);
            // Look and right were turned separately and need not be perpendicular any more, so up
            // and then right are derived anew.
            const Vector3D up = Unit(right ^ look);
            right = look ^ up;
            camera.direction = look;
            camera.right = right;
            camera.up = up;
            blended = true;
        }
    }
    if (IRouteCameraWindow *window = m_window) {
        window->SetRouteCamera(camera, m_userOrbit);
        window->SettleRouteCamera(blended);
    }
    return true;
}

// Resumes a paused flight from the saved camera, keeping its flight time and waypoint; in other
// states it starts over at waypoint 0. The caller holds both locks.
bool CTerrainRoute::StartFlight(IRouteCameraWindow &window) {
    const int32_t count = GetNumberOfWaypoints();
    if (count == 0)
        return false;
    window.SetRouteInteractiveMode(0);
    window.MarkRouteCameraChanged();
    if (m_playStatus == kPaused) {
        window.SetRouteCamera(window.PausedRouteCamera(), false);
    } else {
        m_currentWaypoint = 0;
        RouteCamera camera;
        camera.eye = m_waypoints[0].position;
        Orient(m_waypoints[0], m_waypoints[0], 0.0, camera);
        window.SetRouteCamera(camera, false);
        m_flightTime = 0;
        // A single waypoint has no leg to fly: the camera is placed there and the status does not
        // become playing.
        if (count == 1) {
            window.SetCameraMotion(0);
            window.PlaceRouteCamera(camera.eye, camera.direction);
            return true;
        }
    }
    m_playStatus = kPlaying;
    // Restarts the step clock, so the time spent paused or stopped is not added to the flight.
    m_stepTime = SceneWindows::FrameTime();
    window.SetCameraMotion(8);
    m_orbitBlend = 0.0;
    return true;
}

bool CTerrainRoute::Play() {
    IRouteCameraWindow *window = dynamic_cast<IRouteCameraWindow *>(SceneWindows::Current());
    if (!window || IsDiscarded())
        return false;
    // The window's share may be the last: the route outlives its locks.
    const RouteShare<CTerrainRoute> keep(this);
    ScopedLock navigation(&window->RouteLock());
    CTerrainRoute *other = window->GetCurrentCameraRoute();
    // The other route is stopped before this route's lock is taken, since its Stop takes that
    // route's own lock.
    if (other && other != this && other->GetID() != GetID())
        other->Stop();
    window->StopSceneRoute();
    ScopedLock lock(*this);
    m_window = window;
    m_sceneWindow = SceneWindows::Current();
    window->SetCurrentCameraRoute(this);
    return StartFlight(*window);
}

bool CTerrainRoute::Pause() {
    IRouteCameraWindow *window = Window();
    if (!window)
        return false;
    ScopedLock navigation(&window->RouteLock());
    ScopedLock lock(*this);
    if (m_playStatus == kStopped)
        return false;
    if (m_playStatus == kPlaying) {
        m_playStatus = kPaused;
        window->SetCameraMotion(0);
        // The window keeps the camera, and StartFlight puts it back on resuming. Pausing a paused
        // route changes nothing and still succeeds.
        window->PausedRouteCamera() = window->GetRouteCamera();
    }
    return true;
}

bool CTerrainRoute::Stop() {
    // A discarded route is gone for the host: nothing to stop or tell.
    if (IsDiscarded())
        return true;
    IRouteCameraWindow *window = Window();
    // Letting go of the window below may drop the last share but this one.
    const RouteShare<CTerrainRoute> keep(this);
    // A recording ends only through StopAviExporting, so that its file is
    // always closed in order.
    if (m_exporting && window && window->IsRouteVideoOpen())
        return true;
    {
        // The lock is optional because the route can also be stopped without a window. The inner
        // scope lets go of both locks before the notification is posted.
        std::optional<ScopedLock> navigation;
        if (window)
            navigation.emplace(&window->RouteLock());
        ScopedLock lock(*this);
        m_playStatus = kStopped;
        // Tells a flight that was stopped from one that FinishFlight ended at its last waypoint.
        m_normalStop = false;
        if (window && window->GetCurrentCameraRoute() == this) {
            window->SetCameraMotion(0);
            window->SetCurrentCameraRoute(nullptr);
        }
    }
    if (window)
        window->PostRouteNotification(kNotifyWParam, reinterpret_cast<long>(this));
    return true;
}

void CTerrainRoute::FinishFlight(IRouteCameraWindow &window) {
    // -1 repeats without end. With 3 the count goes 1, 2, 3 and the third end is final, so 3 means
    // three flights in all; 0 flies once.
    if (m_autoRepeat == -1 || (m_autoRepeat > 0 && m_playCount < m_autoRepeat)) {
        if (m_autoRepeat > 0)
            ++m_playCount;
        // StartFlight resumes a paused route, so the status must be stopped for it to begin again
        // at waypoint 0.
        m_playStatus = kStopped;
        StartFlight(window);
        return;
    }
    m_playCount = 1;
    window.SetCameraMotion(0);
    m_playStatus = kStopped;
    if (window.GetCurrentCameraRoute() == this)
        window.SetCurrentCameraRoute(nullptr);
    m_normalStop = true;
    window.PostRouteNotification(kNotifyWParam, reinterpret_cast<long>(this));
}

void CTerrainRoute::UpdateCamera() {
    IRouteCameraWindow *window = PlayedWindow();
    if (!window)
        return;
    // The end of the flight lets go of the window, whose share may be the
    // last.
    const RouteShare<CTerrainRoute> keep(this);
    ScopedLock navigation(&window->RouteLock());
    ScopedLock lock(*this);
    // A route discarded during a recording still has to close its video file and give the window
    // its mode back.
    if (IsDiscarded()) {
        if (m_exporting)
            EndExport(*window);
        return;
    }
    if (m_timingDirty)
        ComputeTotalTime();
    if (m_exporting) {
        StepExport(*window);
        return;
    }
    const int32_t count = GetNumberOfWaypoints();
    if (m_currentWaypoint < count) {
        const uint32_t frameTime = SceneWindows::FrameTime();
        // Must be read before ComputeCamera, which moves m_stepTime on. The signed test skips
        // frames on which the clock stood still or was set back.
        if (static_cast<int32_t>(frameTime - m_stepTime) > 0) {
            m_flightTime += frameTime - m_stepTime;
            // Starts from the window's camera because ComputeCamera does not set every part in
            // each case.
            RouteCamera camera = window->GetRouteCamera();
            ComputeCamera(m_flightTime, camera);
        }
    }
    // Tested outside the block above, as ComputeCamera may only just have moved the waypoint to
    // the count.
    if (m_currentWaypoint >= count)
        FinishFlight(*window);
}

void CTerrainRoute::SetUserOrbit(bool on) {
    IRouteCameraWindow *window = Window();
    std::optional<ScopedLock> navigation;
    if (window)
        navigation.emplace(&window->RouteLock());
    ScopedLock lock(*this);
    m_userOrbit = on;
    if (m_playStatus == kPlaying && window) {
        // The view is recorded at each switch, but the blend runs only once orbiting is off, so it
        // starts from the view the user left.
        m_orbitBlend = kOrbitBlendSeconds;
        const RouteCamera camera = window->GetRouteCamera();
        m_orbitDirection = camera.direction;
        m_orbitRight = camera.right;
    }
}

bool CTerrainRoute::ExportVideo(const std::wstring &fileName, int32_t framesPerSecond) {
    g_reportLog.InfoA("ExportVideo begin");
    g_reportLog.InfoA("Play()");
    // Play comes before the route's lock because it takes the window's lock first. True means only
    // that the recording is set up; the frames are made by later UpdateCamera calls.
    const bool played = Play();
    ScopedLock lock(*this);
    if (!played || GetNumberOfWaypoints() < 2) {
        g_reportLog.InfoA("Play() failed!");
        return false;
    }
    g_reportLog.InfoA("Play() success!");
    m_exporting = true;
    m_stopExport = false;
    m_videoFileName = fileName;
    m_framesPerSecond = framesPerSecond;
    return true;
}

void CTerrainRoute::StopAviExporting() {
    ScopedLock lock(*this);
    // Only a request: the next StepExport past the set-up sees it and closes the file in order.
    m_stopExport = true;
}

float CTerrainRoute::GetProgress() {
    g_reportLog.InfoA("CTerrainRoute::GetProgress() before lock");
    float progress = 1.0f;
    {
        ScopedLock lock(*this);
        if (m_exporting) {
            // 0 until the first step has found the total time. Frame 50 at 40 ms a frame in a
            // video of 8000 ms gives 0.25. Without a recording the answer is 1.
            progress = m_totalExportTime == 0
                           ? 0.0f
                           : std::min(1.0f, m_currentFrame * m_timePerFrame /
                                                static_cast<float>(m_totalExportTime));
        }
    }
    g_reportLog.InfoA("CTerrainRoute::GetProgress() end lock");
    return progress;
}

uint8_t *CTerrainRoute::CaptureScreen(IRouteCameraWindow &window, int32_t &width,
                                      int32_t &height) {
    // Sets the frame clock to the frame's place in the video, 2000 ms for frame 50 at 40 ms, so
    // that it does not depend on how long capturing takes.
    g_frameTime() = static_cast<uint32_t>(m_currentFrame * m_timePerFrame);
    return window.CaptureRouteFrame(width, height);
}

// Does one step of the recording for each UpdateCamera call: the first sets it up, and later ones
// write the current view and then move the camera for the next call.
void CTerrainRoute::StepExport(IRouteCameraWindow &window) {
    if (m_framesPerSecond <= 0 || m_videoFileName.empty()) {
        EndExport(window);
        return;
    }
    // A total of 0 means not yet set up, which is why EndExport resets it.
    if (m_totalExportTime == 0) {
        g_reportLog.InfoA("===========================================");
        g_reportLog.InfoA("Begin Exporting Avi!");
        m_totalExportTime = ComputeTotalTime();
        g_reportLog.InfoA("TotalAviTime: %d", static_cast<int32_t>(m_totalExportTime));
        // Must be read before the recording mode is set below, since EndExport restores it.
        m_savedInteractionMode = window.GetRouteInteractiveMode();
        if (m_totalExportTime == 0) {
            EndExport(window);
            return;
        }
        m_currentFrame = 0;
        m_timePerFrame = 1000.0f / static_cast<float>(m_framesPerSecond);
        g_reportLog.InfoA("_fps: %d", m_framesPerSecond);
        g_reportLog.InfoA("TimePerFrame: %f", static_cast<double>(m_timePerFrame));
        int32_t unusedWidth = 0, unusedHeight = 0;
        CaptureScreen(window, unusedWidth, unusedHeight);
        window.SetRouteInteractiveMode(kRecordingMode);
        g_reportLog.InfoA("BeginExportAvi");
        g_reportLog.InfoA("BeginRecordRoute!");
        window.BeginRecordCapture(m_captureWidth, m_captureHeight);
        g_reportLog.InfoA("BeginRecordRoute over!");
        // The second codec is tried only when the first is refused; if both are, the recording
        // ends here.
        if (!window.BeginRouteVideo(m_videoFileName, m_framesPerSecond, m_captureWidth,
                                    m_captureHeight, kPreferredCodec) &&
            !window.BeginRouteVideo(m_videoFileName, m_framesPerSecond, m_captureWidth,
                                    m_captureHeight, kFallbackCodec))
            EndExport(window);
        return;
    }
    // Nothing is written at counts 0 and 1. The first picture written is that of frame 2, for
    // which the step before placed the camera.
    if (m_currentFrame > 1) {
        int32_t width = 0, height = 0;
        const uint8_t *pixels = CaptureScreen(window, width, height);
        g_reportLog.InfoA("CaptureScreen,width: %d,height: %d", width, height);
        // The size passed on is three bytes a pixel. A missing picture or a refused frame ends the
        // recording.
        if (!pixels || !window.AddRouteVideoFrame(pixels, width * height * 3)) {
            EndExport(window);
            return;
        }
        g_reportLog.InfoA("addFrame");
    }
    ++m_currentFrame;
    g_reportLog.InfoA("CurrentFrame: %d", m_currentFrame);
    // Multiplied from the frame number instead of summed, so the cut to whole milliseconds does
    // not add up: at 30 frames a second frame 1 is at 33 and frame 2 at 66.
    const uint32_t time = static_cast<uint32_t>(m_timePerFrame * m_currentFrame);
    g_reportLog.InfoA("ComputeCamera currentTime: %d", static_cast<int32_t>(time));
    if (time < m_totalExportTime && !m_stopExport) {
        RouteCamera camera = window.GetRouteCamera();
        ComputeCamera(time, camera);
    } else {
        EndExport(window);
    }
}

// Ends a recording, finished, failed or stopped. The video must be closed before Stop is called,
// because Stop does nothing while a recording has its file open.
void CTerrainRoute::EndExport(IRouteCameraWindow &window) {
    m_totalExportTime = 0;
    m_stopExport = false;
    window.SetRouteInteractiveMode(m_savedInteractionMode);
    window.EndRecordCapture();
    window.EndRouteVideo();
    // The file is closed, so Stop no longer refuses.
    Stop();
    g_reportLog.InfoA("EndExportAvi!");
    // Last: a host waiting on IsExporting may delete the route (or read the
    // file) the moment it turns false.
    m_exporting.store(false, std::memory_order_release);
}
