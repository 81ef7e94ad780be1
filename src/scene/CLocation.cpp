/*
 * Keeps an object's place in world coordinates and radians and converts to source coordinates and
 * degrees where callers set or read it. A smooth call to the long SetPosition doesn't move the
 * object at once: it records the two ends of a glide, and Update then steps along it by frame
 * time. Each step goes back through JumpTo into the same SetPosition, so a glide follows the
 * altitude and angle rules of a direct placement. The terrain altitude is cached: a stale bit
 * marks it, and the getters that need it sample the ground first. Draw code reads a separate
 * render position, which Update brings up to date.
 */
#include "scene/CLocation.h"

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "core/Quaternion.h"
#include "scene/NodeVisitor.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;
using kmt::math::kDegToRad;
using kmt::math::kHalfPi;
using kmt::math::kPi;
using kmt::math::kRadToDeg;
using kmt::math::kTwoPi;

namespace {

// Init puts a new object this far from the centre on the x axis; the value is the equatorial
// radius in metres.
constexpr double kEarthRadius = 6378137.0;

bool IsRelativeStyle(HeightStyleCode style) {
    return style == HeightRelativeToGround || style == HeightRelativeToAnchor;
}

// The source form of a world position; the world origin has no source form
// and reads as zeros.
Vector3D ToSource(const Vector3D &world) {
    if (world == Vector3D())
        return Vector3D();
    Vector3D source = world;
    CCoordSystem::WorldToSource(source);
    return source;
}

Vector3D ToWorld(const Vector3D &source) {
    Vector3D world = source;
    CCoordSystem::SourceToWorld(world);
    return world;
}

// Only angles beyond a full turn are reduced, and the sign stays: 7.0 becomes 0.717, while -3.0 is
// left as it is.
double NormalizeYaw(double yaw) {
    return std::fabs(yaw) > kTwoPi ? std::fmod(yaw, kTwoPi) : yaw;
}

// Brings the roll into [-pi, pi]. 4.0 survives the remainder, is still above pi and ends as
// -2.283; 7.0 is already done after the remainder, at 0.717.
double NormalizeRoll(double roll) {
    if (roll > kPi) {
        roll = std::fmod(roll, kTwoPi);
        if (roll > kPi)
            roll -= kTwoPi;
    } else if (roll < -kPi) {
        roll = std::fmod(roll, kTwoPi);
        if (roll < -kPi)
            roll += kTwoPi;
    }
    return roll;
}

// An angle taken into [0, 2pi) by the remainder after adding 2pi.
double ToPositiveTurn(double angle) {
    // Holds for angles down to -2pi, the lowest that NormalizeYaw leaves: -0.5 becomes 5.783.
    return std::fmod(angle + kTwoPi, kTwoPi);
}

// Blends two angles the shorter way round.
double BlendTurn(double from, double to, double f) {
    // In degrees, from 350 to 10 gives a delta of -340, corrected to +20, so halfway is 360 and
    // not 180. The result can leave [0, 2pi); SetPosition normalises it when the pose is applied.
    const double start = ToPositiveTurn(from);
    double delta = ToPositiveTurn(to) - start;
    if (std::fabs(delta) <= 1e-8)
        return start;
    if (delta > kPi)
        delta -= kTwoPi;
    else if (delta < -kPi)
        delta += kTwoPi;
    return start + f * delta;
}

Vector3D RotateAbout(const Vector3D &v, const Vector3D &axis, double angle) {
    return Quaternion::FromAngleAxis(angle, axis).Rotate(v);
}

} // namespace

CLocation::CLocation() {
    // ZeroState has to run before Init: it clears the flag word and the position, and would
    // otherwise wipe the stale bit and the starting place that Init sets.
    ZeroState();
    Init();
}

CLocation::CLocation(const wchar_t *description) : CInfoTreeItem(description) {
    ZeroState();
    Init();
}

CLocation::CLocation(const Vector3D &position, double yaw, double pitch, HeightStyleCode style,
                     const wchar_t *description)
    : CInfoTreeItem(description) {
    ZeroState();
    Init();
    m_position = position;
    m_yaw = yaw;
    m_pitch = pitch;
    // In a constructor this virtual call reaches CLocation's own version. It marks the terrain
    // altitude stale, so no ground is sampled until a read needs it.
    SetHeightStyle(style);
}

void CLocation::ZeroState() {
    m_position = Vector3D();
    m_renderPosition = Vector3D();
    m_terrainAltitude = 0.0;
    m_flags = 0;
    m_glide.reset();
}

long CLocation::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Takes no lock on either object. The timing fields travel with m_moving, so a move under way
// continues here from the same elapsed time.
void CLocation::AssignPlace(const CLocation &other) {
    AssignContent(other);
    m_yaw = other.m_yaw;
    m_pitch = other.m_pitch;
    m_roll = other.m_roll;
    m_position = other.m_position;
    m_renderPosition = other.m_renderPosition;
    m_terrainAltitude = other.m_terrainAltitude;
    m_heightStyle = other.m_heightStyle;
    m_flags = uint32_t(other.m_flags);
    m_moving = other.m_moving;
    m_moveDuration = other.m_moveDuration;
    m_lastUpdateTime = other.m_lastUpdateTime;
    m_moveStartTime = other.m_moveStartTime;
    m_glide = other.m_glide;
}

void CLocation::Init() {
    // The equator at longitude 0, altitude 0.
    m_position = Vector3D(kEarthRadius, 0.0, 0.0);
    m_yaw = m_pitch = m_roll = 0.0;
    m_terrainAltitude = 0.0;
    // The qualified name bypasses overrides, so Init does the same work when it runs on a derived
    // object.
    CLocation::SetHeightStyle(HeightAbsolute);
    m_moving = false;
    // Counted in units of FrameTime. It applies until a smooth call arrives during a move and
    // replaces it with a measured interval.
    m_moveDuration = 10000;
    m_lastUpdateTime = 0;
    m_moveStartTime = 0;
}

void CLocation::SetPosition(const Vector3D &position) {
    m_position = position;
}

CLocation::Pose CLocation::CurrentPose() const {
    return Pose{{m_position.x, m_position.y, m_position.z, m_yaw, m_pitch, m_roll}};
}

void CLocation::ApplyPose(const Pose &pose) {
    m_position = Vector3D(pose.values[0], pose.values[1], pose.values[2]);
    m_yaw = pose.values[3];
    m_pitch = pose.values[4];
    m_roll = pose.values[5];
}

bool CLocation::SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                            uint32_t flags) {
    using namespace PositionFlags;
    // The lock must be re-entrant: Update gets here through JumpTo while holding it, and
    // UpdateTerrainAltitude takes it again below.
    ScopedLock lock(*this);
    // Draw code keeps the old place while m_position passes through intermediate values below.
    m_renderPosition = m_position;

    const bool smooth = (flags & kSmoothMove) != 0;
    const bool wasMoving = m_moving;
    if (smooth && !wasMoving)
        GlideEnds().target = CurrentPose(); // becomes the glide's start below

    if ((flags & kKeepPosition) != kKeepPosition) {
        Vector3D source = ToSource(m_position);
        const bool relativeXY = (flags & kRelativeXY) != 0;
        if (!(flags & kKeepX)) {
            if (std::isnan(x))
                return false;
            source.x = relativeXY ? source.x + x : x;
        }
        if (!(flags & kKeepY)) {
            if (std::isnan(y))
                return false;
            source.y = relativeXY ? source.y + y : y;
        }
        const bool keepAltitude = (flags & kKeepAltitude) != 0;
        double heightAboveGround = 0.0;
        // Must be taken before the ground is sampled again, which overwrites m_terrainAltitude. An
        // altitude of 130 over ground at 100 gives 30; if the new place has ground at 250, the
        // object ends at 280.
        if (keepAltitude && IsRelativeStyle(m_heightStyle))
            heightAboveGround = source.z - m_terrainAltitude;

        // Stored early because UpdateTerrainAltitude samples under m_position and needs the new x
        // and y. The altitude in it is still the old one and is settled below.
        m_position = ToWorld(source);
        // A height above the ground needs the ground of the new place, also
        // for an absolute object given one explicitly.
        if (m_heightStyle != HeightAbsolute || (flags & kHeightAboveGround))
            UpdateTerrainAltitude(GroundHeightFinest);

        if (!(flags & kRelativeAltitude)) {
            if (keepAltitude) {
                if (IsRelativeStyle(m_heightStyle))
                    source.z = m_terrainAltitude + heightAboveGround;
            } else {
                if (std::isnan(z))
                    return false;
                // kHeightAboveGround wins over kAbsoluteAltitude, and with neither the height
                // style decides. For z = 30 over ground at 100 the result is 130 as a height above
                // ground and 30 as an absolute altitude.
                if (flags & kHeightAboveGround)
                    source.z = z + m_terrainAltitude;
                else if (flags & kAbsoluteAltitude)
                    source.z = z;
                else
                    source.z = m_heightStyle == HeightAbsolute ? z : z + m_terrainAltitude;
            }
        } else if (!keepAltitude) {
            if (std::isnan(z))
                return false;
            // The offset is added to the previous absolute altitude; the ground at the new place
            // plays no part.
            source.z += z;
        }
        m_position = ToWorld(source);
    }

    if ((flags & kKeepAngles) != kKeepAngles) {
        const bool relative = (flags & kRelativeAngles) != 0;
        const auto apply = [relative](double &angle, double degrees) {
            if (std::isnan(degrees))
                return false;
            angle = relative ? angle + degrees * kDegToRad : degrees * kDegToRad;
            return true;
        };
        if (!(flags & kKeepYaw) && !apply(m_yaw, yaw))
            return false;
        if (!(flags & kKeepPitch) && !apply(m_pitch, pitch))
            return false;
        if (!(flags & kKeepRoll) && !apply(m_roll, roll))
            return false;
        m_yaw = NormalizeYaw(m_yaw);
        // Pitch stops at straight up or down where yaw and roll wrap: 100 degrees becomes 90.
        m_pitch = std::clamp(m_pitch, -kHalfPi, kHalfPi);
        m_roll = NormalizeRoll(m_roll);
    }

    if (smooth) {
        // Glide from where the previous target left off to the new pose: a
        // stream of smooth calls moves from target to target at their rate.
        Glide &glide = GlideEnds();
        // Say a first call at time 1000 heads from A to B, and a second at 1500 asks for C while
        // still moving. The glide then runs from B to C, and the 500 between the calls becomes its
        // duration.
        const Pose previousTarget = glide.target;
        glide.target = CurrentPose();
        // m_position held the new goal only long enough to be copied into the target; the object
        // now goes back to the glide's start.
        ApplyPose(previousTarget);
        glide.start = previousTarget;
        const uint32_t now = SceneWindows::FrameTime();
        // Two calls in the same frame give a duration of 0, which Update treats as already
        // finished once time advances.
        if (wasMoving)
            m_moveDuration = now - m_moveStartTime;
        m_lastUpdateTime = now;
        m_moveStartTime = now;
        m_moving = true;
    }
    return true;
}

CLocation::Glide &CLocation::GlideEnds() {
    if (!m_glide)
        m_glide = std::make_unique<Glide>();
    return *m_glide;
}

// Converts because SetPosition takes source coordinates and degrees. The absolute flag keeps the
// ground from being added to z, and without the smooth flag the running glide is left untouched.
void CLocation::JumpTo(const Pose &pose) {
    const Vector3D source = ToSource(Vector3D(pose.values[0], pose.values[1], pose.values[2]));
    SetPosition(source.x, source.y, source.z, pose.values[3] * kRadToDeg,
                pose.values[4] * kRadToDeg, pose.values[5] * kRadToDeg,
                PositionFlags::kAbsoluteAltitude);
}

void CLocation::Update() {
    ScopedLock lock(*this);
    if (!m_moving || !m_glide) {
        m_renderPosition = m_position;
        return;
    }
    const Pose moveStart = m_glide->start;
    const Pose moveTarget = m_glide->target;
    const uint32_t now = SceneWindows::FrameTime();
    // Unsigned subtraction stays right when the frame clock wraps round between the two readings.
    const uint32_t elapsed = now - m_moveStartTime;
    if (elapsed == 0)
        return;
    // Also catches a duration of 0, so the division below never meets one.
    if (elapsed >= m_moveDuration) {
        m_moving = false;
        m_lastUpdateTime = now;
        // SetPosition leaves the render position at the place before the jump; the next Update
        // finds the object at rest and copies the target over.
        JumpTo(moveTarget);
        return;
    }
    const double f = static_cast<double>(elapsed) / static_cast<double>(m_moveDuration);
    m_lastUpdateTime = now;

    const Vector3D start(moveStart.values[0], moveStart.values[1], moveStart.values[2]);
    const Vector3D target(moveTarget.values[0], moveTarget.values[1], moveTarget.values[2]);
    // With both ends at one place there is no path to follow, so the target pose, angles included,
    // is taken at once.
    if (kmt::Distance(start, target) < 1e-8) {
        m_moving = false;
        JumpTo(moveTarget);
        return;
    }
    // Along the chord's direction at a linearly blended distance from the
    // centre, so a long glide does not dip into the globe.
    Vector3D position = start + (target - start) * f;
    position.Normalize();
    // Halfway between two points 60 degrees apart at radius R, the chord lies at 0.866 R; the
    // scaling puts the object back at R.
    const double r0 = start.Length();
    const double r1 = target.Length();
    position *= r0 + f * (r1 - r0);

    Pose blended;
    blended.values[0] = position.x;
    blended.values[1] = position.y;
    blended.values[2] = position.z;
    blended.values[3] = BlendTurn(moveStart.values[3], moveTarget.values[3], f);
    // Pitch needs no shorter way round, since SetPosition clamps it to a quarter turn either side
    // of level.
    const double pitchDelta = moveTarget.values[4] - moveStart.values[4];
    blended.values[4] = moveStart.values[4] + (std::fabs(pitchDelta) > 1e-8 ? f * pitchDelta : 0);
    blended.values[5] = BlendTurn(moveStart.values[5], moveTarget.values[5], f);
    JumpTo(blended);
    // JumpTo left the place before this step in the render position; without this line drawing
    // would lag one step behind.
    m_renderPosition = m_position;
}

Vector3D CLocation::GetPosition() {
    return m_position;
}

Vector3D CLocation::GetViewingPosition() {
    return m_position;
}

bool CLocation::GetPosition(double &x, double &y, double &z, double &yaw, double &pitch,
                            double &roll) {
    ScopedLock lock(*this);
    Vector3D source = ToSource(m_position);
    if (m_heightStyle != HeightAbsolute) {
        // SetHeightStyle only marks the sample stale; the ground is looked up here, on the first
        // read that subtracts it.
        if (m_flags & LocationFlags::kTerrainAltitudeStale)
            UpdateTerrainAltitude(GroundHeightFinest);
        source.z -= m_terrainAltitude;
    }
    x = source.x;
    y = source.y;
    z = source.z;
    yaw = m_yaw * kRadToDeg;
    pitch = m_pitch * kRadToDeg;
    roll = m_roll * kRadToDeg;
    return true;
}

bool CLocation::GetPositionEx(double &x, double &y, double &z, double &yaw, double &pitch,
                              double &roll, uint32_t &flags) {
    ScopedLock lock(*this);
    // Refreshed whatever the style, because flags can ask for the height above ground of an
    // absolute object too.
    if (m_flags & LocationFlags::kTerrainAltitudeStale)
        UpdateTerrainAltitude(GroundHeightFinest);
    Vector3D source = ToSource(m_position);
    bool aboveGround;
    // A zero word leaves the choice to the height style; otherwise the kHeightAboveGround bit
    // alone decides.
    if (flags == 0)
        aboveGround = IsRelativeStyle(m_heightStyle);
    else
        aboveGround = (flags & PositionFlags::kHeightAboveGround) != 0;
    if (aboveGround)
        source.z -= m_terrainAltitude;
    x = source.x;
    y = source.y;
    z = source.z;
    yaw = m_yaw * kRadToDeg;
    pitch = m_pitch * kRadToDeg;
    roll = m_roll * kRadToDeg;
    if (IsRelativeStyle(m_heightStyle))
        flags = PositionFlags::kHeightAboveGround;
    else if (m_heightStyle == HeightAbsolute)
        flags = PositionFlags::kAbsoluteAltitude;
    return true;
}

// The world position stays put: a new style changes how altitudes are read and set, not where the
// object is.
void CLocation::SetHeightStyle(HeightStyleCode style) {
    ScopedLock lock(*this);
    m_heightStyle = style;
    m_flags.SetHeld(LocationFlags::kTerrainAltitudeStale);
}

void CLocation::SetOritation(const Vector3D &angles) {
    m_yaw = angles.x;
    m_pitch = angles.y;
    m_roll = angles.z;
}

// With no current window the ground counts as 0. The stale bit is cleared in either case, so the
// getters then use the stored value.
void CLocation::UpdateTerrainAltitude(GroundHeightAccuracyLevel level) {
    ScopedLock lock(*this);
    double height = 0.0;
    if (ISceneWindow *window = SceneWindows::Current()) {
        Vector3D geodetic; // the world origin samples latitude 0, longitude 0
        if (!(m_position == Vector3D())) {
            geodetic = m_position;
            WorldToGeodetic(geodetic);
        }
        height = window->GetGroundHeight(geodetic.z, geodetic.y, level);
    }
    m_terrainAltitude = height;
    m_flags &= ~LocationFlags::kTerrainAltitudeStale;
}

// Unlike UpdateTerrainAltitude, this calls the terrainAltitudeChanged hook and leaves the stale
// bit as it was, so a pending read still samples the ground.
void CLocation::SetTerrainAltitude(double altitude) {
    m_terrainAltitude = altitude;
    terrainAltitudeChanged();
}

void CLocation::GetRSMatrix(kmt::Matrix4D &matrix) {
    ScopedLock lock(*this);
    matrix = kmt::Matrix4D();
    Vector3D up = m_position;
    up.Normalize();
    // At the equator and longitude 0, up is the x axis, which makes east the y axis and north the
    // z axis.
    Vector3D east = Vector3D(0.0, 0.0, 1.0) ^ up;
    east.Normalize();
    // The order matters: yaw turns about up, pitch about the east already turned by yaw, and roll
    // about the north that results from both.
    east = RotateAbout(east, up, -m_yaw);
    up = RotateAbout(up, east, m_pitch);
    Vector3D north = up ^ east;
    north.Normalize();
    east = RotateAbout(east, north, m_roll);
    // Derived from the other two rows and not rotated separately, which keeps the three at right
    // angles.
    up = east ^ north;
    const Vector3D rows[3] = {east, north, up};
    for (int r = 0; r < 3; ++r) {
        matrix.m[4 * r + 0] = rows[r].x;
        matrix.m[4 * r + 1] = rows[r].y;
        matrix.m[4 * r + 2] = rows[r].z;
    }
}
