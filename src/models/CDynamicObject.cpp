/*
 * Moves an object along a list of waypoints on a globe and hands its place and angles to the
 * embedded model, text label or image label it shows. RestartRoute puts the object on a waypoint
 * and marks it moving; Update then measures the time since the last frame, and Travel turns that
 * time into a step, a turn, a bank and a yaw. Travel moves the object through UpdatePosition,
 * which passes the new place on with PushIntoShown. Edits of the route set m_legStart, so that the
 * next step works out the route plane and the bank side afresh. Positions are world vectors from
 * the globe's centre; geodetic ones hold height, latitude and longitude in x, y and z.
 */
#include "models/CDynamicObject.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "core/Quaternion.h"
#include "render/Effect.h"
#include "scene/NodeVisitor.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// The steepest bank, 54 degrees, as the single-precision value it is held in.
const double kMaxBank = static_cast<float>(0.6 * kPi / 2.0);
constexpr double kPitchedDown = -15.0 * kPi / 180.0;
// Beyond 100 m apart, points between two waypoints keep to the sphere
// between their distances from the centre.
constexpr double kStraightSquared = 10000.0;
// Radians per second the yaw follows the heading at.
constexpr double kYawRate = 10.0;

// Takes the longitude first, so callers holding a geodetic vector g pass g.z, then g.y. Without a
// current window the ground counts as height 0.
double Ground(double longitude, double latitude, GroundHeightAccuracyLevel level) {
    ISceneWindow *window = SceneWindows::Current();
    return window ? window->GetGroundHeight(longitude, latitude, level) : 0.0;
}

// Works on its own copy, so the caller's vector keeps its length.
Vector3D Unit(Vector3D v) {
    v.Normalize();
    return v;
}

double AngleBetween(const Vector3D &a, const Vector3D &b) {
    const double la = a.Length(), lb = b.Length();
    // A vector without length has no direction; 0 is returned instead of dividing by zero. The
    // clamp below keeps a quotient that rounding pushed just past 1 from turning acos into NaN.
    if (la == 0.0 || lb == 0.0)
        return 0.0;
    return std::acos(std::clamp(a.Dot(b) / (la * lb), -1.0, 1.0));
}

// The straight line between two far points dips below the sphere: with a radius of 6,371,000 m,
// the middle of a 100 km chord lies about 196 m too low. Rescaling p to r, the blend of the two
// distances from the centre, takes that dip out. A p of zero length has no direction to rescale
// and is put on the x axis.
Vector3D InterpolateOnSphere(const Vector3D &a, const Vector3D &b, double t) {
    Vector3D p = a + (b - a) * t;
    if ((b - a).LengthSquared() > kStraightSquared) {
        const double r = a.Length() + t * (b.Length() - a.Length());
        const double length = p.Length();
        p = length == 0.0 ? Vector3D(r, 0.0, 0.0) : p * (r / length);
    }
    return p;
}

// The surface point has height 0, so bearings taken from such points ignore any climb or descent.
Vector3D Surface(double latitude, double longitude) {
    Vector3D p(0.0, latitude, longitude);
    GeodeticToWorld(p);
    return p;
}

// Bearing clockwise from north of the step from `from` to `to`; unchanged
// when the two share their place on the globe.
void ComputeBearing(const Vector3D &from, const Vector3D &to, double &angle) {
    Vector3D a = from, b = to;
    WorldToGeodetic(a);
    WorldToGeodetic(b);
    // A purely vertical move ends here and leaves the angle as it was, since a step without length
    // on the surface gives no direction.
    if (std::fabs(a.y - b.y) < 1e-11 && std::fabs(a.z - b.z) < 1e-11)
        return;
    const Vector3D start = Surface(a.y, a.z);
    const Vector3D north = Unit(Surface(a.y + 1e-6, a.z) - start);
    const Vector3D step = Unit(Surface(b.y, b.z) - start);
    // acos gives 0 to pi and cannot tell east from west; the sign of the longitude difference
    // does. A step due west has c = pi/2 and becomes 2 pi - pi/2 = 3 pi/2.
    const double c = std::acos(std::clamp(north.Dot(step), -1.0, 1.0));
    const double bearing = b.z - a.z >= 0.0 ? c : kTwoPi - c;
    // Brings a full turn back to 0: with c = 0 and a negative longitude difference the bearing is
    // 2 pi, and the remainder is 0.
    angle = std::fmod(kTwoPi + bearing, kTwoPi);
}

double Sign(double v) {
    return v > 0.0 ? 1.0 : v < 0.0 ? -1.0 : 0.0;
}

} // namespace

// Fills in the ground fields from the position. With an altitude of 120 and ground at 150 the
// difference is -30, so groundPosition is lifted to 150 while position and altitude keep the 120.
// The position must be set before the call.
void DynamicWaypoint::ResolveGround(double ground) {
    groundPosition = position;
    Vector3D g = position;
    WorldToGeodetic(g);
    altitude = g.x;
    groundHeight = ground == kReadGround ? Ground(g.z, g.y, GroundHeightFinest) : ground;
    if (altitude - groundHeight < 0.0) {
        groundPosition = Vector3D(groundHeight, g.y, g.z);
        GeodeticToWorld(groundPosition);
    }
    needsGround = false;
}

long CDynamicObject::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CDynamicObject &node) {
    // The cast picks the overload for the base class; without it this method would call itself
    // without end.
    return apply(static_cast<CRenderable &>(node));
}

CDynamicObject::CDynamicObject() : CRenderable(L"") {
    CDynamicObject::Init();
}

CDynamicObject::CDynamicObject(const Vector3D &position, double scale, HeightStyleCode style,
                               const wchar_t *description)
    : CRenderable(description) {
    // Init has to come first: it sets the height style to absolute, which would overwrite the
    // style given here. A style that SetHeightStyle does not take therefore leaves the object
    // absolute.
    CDynamicObject::Init();
    m_position = position;
    m_renderPosition = position;
    SetScaleFactor(scale);
    SetHeightStyle(style);
}

CDynamicObject::~CDynamicObject() {
    m_waypoints.clear();
    m_motionState = kStopped;
}

// Changes a copy of the label's description and hands the whole back, so fields the edit does not
// touch keep their values. The template is defined in this source file, so other source files
// cannot instantiate it.
template <class Edit> void CDynamicObject::EditTextLabel(Edit edit) {
    _LabelStruct info = m_label.GetLabelInfo();
    edit(info);
    m_label.SetLabelInfo(info);
}

void CDynamicObject::Init() {
    SetBgAlpha(1.0);
    m_motionStyle = DynamicPlain;
    m_dynamicType = DynamicShowsModel;
    m_heightStyle = HeightAbsolute;
    m_flipTexture = false;
    m_circularRoute = false;
    // The rate is held in radians per second: 50 degrees become about 0.873.
    m_turnSpeed = kDefaultTurnSpeed * kmt::math::kDegToRad;
    m_waypoints.clear();
    m_currentWaypoint = 0;
    m_currentSpeed = 0.0;
    m_lastUpdateTime = 0;
    m_motionState = kStopped;
    m_legStart = true;
    m_routeNormal = Vector3D(1.0, 0.0, 0.0);
    m_turnDone = false;
    m_model.SetHeightStyle(HeightAbsolute);
    m_imageLabel.SetHeightStyle(HeightAbsolute);
    m_label.SetHeightStyle(HeightAbsolute);
    m_bankSign = 1;
    m_headingTarget = 0.0;
    // The labels travel without a leader line down to the ground.
    _ImageLabelStruct image = m_imageLabel.GetLabelInfo();
    image.leaderMode = 0;
    image.anchorHorizontal = 2;
    m_imageLabel.SetLabelInfo(image);
    EditTextLabel([](_LabelStruct &text) {
        text.leaderMode = 0;
        text.horizontalAlign = 2;
    });
}

void CDynamicObject::Release() {
    m_model.Release();
    m_label.Release();
    m_imageLabel.Release();
}

// Places the sub-objects that are not shown as well, whereas PushIntoShown places the one of the
// current type. The result is that of the base class alone.
bool CDynamicObject::SetPosition(double x, double y, double z, double yaw, double pitch,
                                 double roll, uint32_t flags) {
    ScopedLock lock(*this);
    const bool result = CRenderable::SetPosition(x, y, z, yaw, pitch, roll, flags);
    m_model.SetPosition(x, y, z, yaw, pitch, roll, flags);
    m_imageLabel.SetPosition(x, y, z, yaw, pitch, roll, flags);
    m_label.SetPosition(x, y, z, yaw, pitch, roll, flags);
    return result;
}

// Waypoints already in the route keep their world positions. The style decides how later heights
// are read and whether GetWaypoint reports a height above the ground.
void CDynamicObject::SetHeightStyle(HeightStyleCode style) {
    if (style != HeightRelativeToGround && style != HeightAbsolute)
        return;
    ScopedLock lock(*this);
    m_heightStyle = style;
    m_imageLabel.SetHeightStyle(style);
    m_label.SetHeightStyle(style);
    m_model.SetHeightStyle(style);
}

void CDynamicObject::PlaceWaypoint(DynamicWaypoint &waypoint, double x, double y, double z) const {
    Vector3D point(x, y, z);
    CCoordSystem::SourceToWorld(point);
    waypoint.needsGround = true;
    // A height of 20 over ground at 150 is stored as altitude 170. Passing the same ground on to
    // ResolveGround saves a second reading and makes altitude - groundHeight come back as 20 in
    // GetWaypoint.
    if (m_heightStyle == HeightRelativeToGround) {
        WorldToGeodetic(point);
        const double ground = Ground(point.z, point.y, GroundHeightFinest);
        point.x += ground;
        GeodeticToWorld(point);
        waypoint.position = point;
        // The height above this ground is what the waypoint keeps when the
        // ground changes later.
        waypoint.ResolveGround(ground);
        return;
    }
    // needsGround stays set here, so the ground is read when LegPoint, GetWaypoint or
    // SetMotionStyle first needs it; until then groundPosition is just the position.
    waypoint.position = point;
    waypoint.groundPosition = point;
}

// Returns a reference into the waypoint, which is good only while the waypoint stays where it is;
// inserting into or erasing from m_waypoints can end that.
const Vector3D &CDynamicObject::LegPoint(DynamicWaypoint &waypoint) {
    if (waypoint.needsGround)
        waypoint.ResolveGround();
    return m_motionStyle == DynamicFollowsTerrain ? waypoint.groundPosition : waypoint.position;
}

void CDynamicObject::AddWaypoint(double x, double y, double z, double speed, int32_t index) {
    ScopedLock lock(*this);
    const int32_t count = GetNumberOfWaypoint();
    // An index of -1 appends, and 0 to count inserts before that place; count itself is the end of
    // the list.
    if (index < -1 || index > count)
        return;
    DynamicWaypoint waypoint;
    PlaceWaypoint(waypoint, x, y, z);
    waypoint.speed = speed;
    m_waypoints.insert(index == -1 ? m_waypoints.end() : m_waypoints.begin() + index, waypoint);
    // An object that is not moving jumps to the new waypoint. LegPoint may read the ground and
    // write it into its argument; here that goes into the copy, and the stored waypoint reads its
    // own when needed.
    if (m_motionState != kMoving) {
        DynamicWaypoint copy = waypoint;
        UpdatePosition(LegPoint(copy));
    }
    m_legStart = true;
}

void CDynamicObject::GetWaypoint(int32_t index, double &x, double &y, double &z, double &speed) {
    ScopedLock lock(*this);
    // A bad index leaves the caller's five variables as they were.
    if (index < 0 || index >= GetNumberOfWaypoint())
        return;
    DynamicWaypoint &waypoint = m_waypoints[index];
    Vector3D point = waypoint.position;
    CCoordSystem::WorldToSource(point);
    x = point.x;
    y = point.y;
    z = point.z;
    // The height handed out is the one above the ground, not the z of the converted world point.
    if (m_heightStyle == HeightRelativeToGround) {
        if (waypoint.needsGround)
            waypoint.ResolveGround();
        z = waypoint.altitude - waypoint.groundHeight;
    }
    speed = waypoint.speed;
}

void CDynamicObject::ModifyWaypoint(int32_t index, double x, double y, double z, double speed) {
    ScopedLock lock(*this);
    const int32_t count = GetNumberOfWaypoint();
    if (index < 0 || index >= count)
        return;
    DynamicWaypoint &waypoint = m_waypoints[index];
    PlaceWaypoint(waypoint, x, y, z);
    // Compares the old speed, so this must run before the new one is stored. Travel stops an
    // object of speed 0 whose next waypoint also has speed 0; giving that waypoint a speed sets
    // the object moving again.
    if (waypoint.speed == 0.0 && speed != 0.0 && index == (m_currentWaypoint + 1) % count) {
        m_motionState = kMoving;
        Action(DynamicStarts);
    }
    waypoint.speed = speed;
    m_legStart = true;
}

// The current index is not adjusted; Update checks it against the new count before it travels.
void CDynamicObject::DeleteWaypoint(int32_t index) {
    ScopedLock lock(*this);
    if (index < 0 || index >= GetNumberOfWaypoint())
        return;
    m_waypoints.erase(m_waypoints.begin() + index);
    m_legStart = true;
}

void CDynamicObject::AppendWaypoint(const DynamicWaypoint &waypoint) {
    ScopedLock lock(*this);
    m_waypoints.push_back(waypoint);
    m_legStart = true;
}

void CDynamicObject::RestartRoute(int32_t index) {
    ScopedLock lock(*this);
    const int32_t count = GetNumberOfWaypoint();
    if (index < 0 || index >= count)
        return;
    Action(DynamicStarts);
    // One waypoint makes no leg: the index is reset, but the place and the motion state stay as
    // they are.
    if (count == 1) {
        m_currentWaypoint = 0;
        return;
    }
    ResetOrientation();
    DynamicWaypoint &start = m_waypoints[index];
    UpdatePosition(LegPoint(start));
    m_currentSpeed = start.speed;
    // Starts the clock at this frame; otherwise the next Update would count the whole time the
    // object stood still as travel time.
    m_lastUpdateTime = SceneWindows::FrameTime();
    m_currentWaypoint = index;
    m_motionState = kMoving;
    const DynamicWaypoint &next = m_waypoints[(index + 1) % count];
    // Heading and yaw start out along the leg, so that Travel does not begin with a turn left over
    // from an earlier motion.
    m_heading = Unit(next.position - start.position);
    ComputeBearing(start.position, next.position, m_yaw);
    m_legStart = true;
}

void CDynamicObject::SetMotionStyle(DynamicMotionStyle style) {
    ScopedLock lock(*this);
    if (style == m_motionStyle)
        return;
    const DynamicMotionStyle old = m_motionStyle;
    m_motionStyle = style;
    const int32_t count = GetNumberOfWaypoint();
    if (count > 1)
        ResetOrientation();
    // Leaving the terrain style lifts the object from the ground leg to the matching point of the
    // leg between the waypoints' own positions. At 300 m from a and 100 m from b the fraction is
    // 300 / 400 = 0.75.
    if (old == DynamicFollowsTerrain && m_currentWaypoint >= 0 && m_currentWaypoint < count &&
        count > 1) {
        DynamicWaypoint &a = m_waypoints[m_currentWaypoint];
        DynamicWaypoint &b = m_waypoints[(m_currentWaypoint + 1) % count];
        if (a.needsGround)
            a.ResolveGround();
        if (b.needsGround)
            b.ResolveGround();
        const double d0 = (m_position - a.groundPosition).Length();
        const double d1 = (m_position - b.groundPosition).Length();
        if (d0 + d1 > 0.0) {
            const Vector3D q = InterpolateOnSphere(a.position, b.position, d0 / (d0 + d1));
            // Takes just the distance from the centre from q and keeps the object's own direction,
            // so its height changes but its place on the globe does not.
            UpdatePosition(Unit(m_position) * q.Length());
        }
    }
}

void CDynamicObject::SetTurnSpeed(double degreesPerSecond) {
    ScopedLock lock(*this);
    if (degreesPerSecond > 0.0)
        m_turnSpeed = degreesPerSecond * kmt::math::kDegToRad;
}

double CDynamicObject::GetTurnSpeed() const {
    return m_turnSpeed * kmt::math::kRadToDeg;
}

long CDynamicObject::SetFileName(const std::wstring &path) {
    ScopedLock lock(*this);
    if (m_dynamicType == DynamicShowsImageLabel) {
        _ImageLabelStruct image = m_imageLabel.GetLabelInfo();
        image.imageFileName = path;
        m_imageLabel.SetLabelInfo(image);
        return 0;
    }
    if (m_dynamicType != DynamicShowsModel)
        return 0;
    const long result = m_model.SetModelFileName(path);
    // A failed load still goes through the sub-model set-up, which drops
    // what an earlier file showed.
    if (result != 0)
        if (ISceneWindow *window = SceneWindows::Current())
            window->GetObjectRegistry().QueueModelInit(m_model.GetID(), &m_model);
    // The object takes over the model's bounds as they stand after the call, whether the load
    // succeeded or not.
    m_bsRadius = m_model.GetBSRadius();
    m_boundingBox = m_model.GetBoundingBox();
    return result;
}

std::wstring CDynamicObject::GetFileName() const {
    switch (m_dynamicType) {
    case DynamicShowsModel:
        return m_model.GetModelFileName();
    case DynamicShowsImageLabel:
        return m_imageLabel.GetLabelInfo().imageFileName;
    default:
        return L"";
    }
}

void CDynamicObject::SetText(const std::wstring &text) {
    ScopedLock lock(*this);
    EditTextLabel([&](_LabelStruct &info) { info.text = text; });
}

std::wstring CDynamicObject::GetText() const {
    return m_label.GetLabelInfo().text;
}

void CDynamicObject::SetFontName(const std::wstring &name) {
    ScopedLock lock(*this);
    EditTextLabel([&](_LabelStruct &info) { info.fontName = name; });
}

std::wstring CDynamicObject::GetFontName() const {
    return m_label.GetLabelInfo().fontName;
}

void CDynamicObject::SetFontSize(int32_t size) {
    ScopedLock lock(*this);
    EditTextLabel([&](_LabelStruct &info) { info.fontSize = size; });
}

int32_t CDynamicObject::GetFontSize() const {
    return m_label.GetLabelInfo().fontSize;
}

void CDynamicObject::SetFontStyle(int32_t style) {
    ScopedLock lock(*this);
    EditTextLabel([&](_LabelStruct &info) { info.fontStyle = style; });
}

int32_t CDynamicObject::GetFontStyle() const {
    return m_label.GetLabelInfo().fontStyle;
}

double CDynamicObject::GetScaleFactor() const {
    switch (m_dynamicType) {
    case DynamicShowsModel:
        return m_model.GetScaleFactor();
    case DynamicShowsTextLabel:
        return m_label.GetLabelInfo().scaleFactor;
    case DynamicShowsImageLabel:
        return m_imageLabel.GetLabelInfo().scaleFactor;
    default:
        return 1.0;
    }
}

// Sets the scale in all three sub-objects, so a later change of type shows the new one at the same
// scale; GetScaleFactor asks the one shown.
void CDynamicObject::SetScaleFactor(double scale) {
    m_model.SetScaleFactor(scale);
    _ImageLabelStruct image = m_imageLabel.GetLabelInfo();
    image.scaleFactor = scale;
    m_imageLabel.SetLabelInfo(image);
    EditTextLabel([&](_LabelStruct &info) { info.scaleFactor = scale; });
}

void CDynamicObject::SetFgColor(uint32_t color) {
    ScopedLock lock(*this);
    CRenderable::SetFgColor(color);
    m_label.SetFgColor(color);
}

void CDynamicObject::SetFgAlpha(double alpha) {
    ScopedLock lock(*this);
    CRenderable::SetFgAlpha(alpha);
    m_label.SetFgAlpha(alpha);
}

void CDynamicObject::SetBgColor(uint32_t color) {
    ScopedLock lock(*this);
    CRenderable::SetBgColor(color);
    m_label.SetBgColor(color);
}

void CDynamicObject::SetBgAlpha(double alpha) {
    ScopedLock lock(*this);
    CRenderable::SetBgAlpha(alpha);
    m_label.SetBgAlpha(alpha);
}

void CDynamicObject::SetUpdateRate(float rate) {
    ScopedLock lock(*this);
    m_updateRate = rate;
    m_model.SetUpdateRate(rate);
}

float CDynamicObject::GetBSRadius() {
    switch (m_dynamicType) {
    case DynamicShowsModel:
        return m_model.GetBSRadius();
    case DynamicShowsTextLabel:
        return m_label.GetBSRadius();
    case DynamicShowsImageLabel:
        return m_imageLabel.GetBSRadius();
    default:
        return 0.0f;
    }
}

void CDynamicObject::Draw() {
    ScopedLock lock(*this);
    CRenderable *shown = m_dynamicType == DynamicShowsModel   ? static_cast<CRenderable *>(&m_model)
                         : m_dynamicType == DynamicShowsTextLabel ? static_cast<CRenderable *>(&m_label)
                         : m_dynamicType == DynamicShowsImageLabel
                             ? static_cast<CRenderable *>(&m_imageLabel)
                             : nullptr;
    if (!shown)
        return;
    // The pass goes down to the shown object, and its effect index comes back up, so the two agree
    // when it draws.
    shown->SetPass(GetPass());
    SetEffectIndex(shown->GetEffectIndex());
    shown->Draw();
}

void CDynamicObject::PushIntoShown() {
    if (m_dynamicType == DynamicShowsTextLabel || m_dynamicType == DynamicShowsImageLabel) {
        LabelBase &label = m_dynamicType == DynamicShowsTextLabel ? static_cast<LabelBase &>(m_label)
                                                             : m_imageLabel;
        // Labels are placed with the coordinates the base class reports, while the model below
        // takes the world position and the angles directly.
        double x = 0, y = 0, z = 0, yaw = 0, pitch = 0, roll = 0;
        CRenderable::GetPosition(x, y, z, yaw, pitch, roll);
        label.updateData();
        label.SetPosition(x, y, z, yaw, pitch, roll, 0);
        return;
    }
    m_model.SetPosition(m_position);
    m_model.SetOritation(Vector3D(m_yaw, m_pitch, m_roll));
    m_model.SetRenderDataDirty(true);
}

// Subtracts in double before narrowing. World coordinates of some 6,000,000 m held as float would
// move in steps of half a metre and hide small changes.
bool CDynamicObject::MovesNoticeably(const Vector3D &point) const {
    // Summed over the axes in single precision: a tenth of a millimetre.
    const float change = std::fabs(static_cast<float>(point.x - m_position.x)) +
                         std::fabs(static_cast<float>(point.y - m_position.y)) +
                         std::fabs(static_cast<float>(point.z - m_position.z));
    // The limit is a hundredth of a millimetre. A step of 0.000004 m on two axes sums to 0.000008
    // and is ignored; on three axes it sums to 0.000012 and counts.
    return change >= 0.00001f;
}

// Keeps the logical and the drawn position equal. The shown object learns of the move when the
// caller runs PushIntoShown.
void CDynamicObject::MovePosition(const Vector3D &point) {
    m_position = point;
    m_renderPosition = point;
}

bool CDynamicObject::UpdatePosition(const Vector3D &point) {
    if (!MovesNoticeably(point))
        return false;
    const Vector3D old = m_position;
    MovePosition(point);
    // A route sets the direction to face. While the object moves, this step sets just the target
    // and Travel turns the yaw towards it; an object at rest faces the new bearing at once.
    if (GetNumberOfWaypoint() > 1) {
        double bearing = m_yaw;
        ComputeBearing(old, point, bearing);
        if (std::fabs(bearing - m_headingTarget) != kPi)
            m_headingTarget = bearing;
        if (m_motionState != kMoving)
            m_yaw = m_headingTarget;
    }
    PushIntoShown();
    return true;
}

bool CDynamicObject::UpdatePositionByControl(const Vector3D &point) {
    ScopedLock lock(*this);
    if (!MovesNoticeably(point))
        return false;
    const Vector3D old = m_position;
    MovePosition(point);
    ComputeBearing(old, point, m_yaw);
    PushIntoShown();
    return true;
}

// Raises the object and never lowers it: at height 99 over ground at 100 it goes to 100, at 130 it
// stays. It reads the coarse ground level, while waypoints use the finest.
void CDynamicObject::UpdateByTerrain() {
    if (!SceneWindows::Current() || m_motionStyle != DynamicFollowsTerrain)
        return;
    Vector3D g = m_position;
    WorldToGeodetic(g);
    const double ground = Ground(g.z, g.y, GroundHeightCoarse);
    if (ground >= g.x) {
        g.x = ground;
        GeodeticToWorld(g);
        // Goes round UpdatePosition, so a lift changes neither the yaw nor its target.
        MovePosition(g);
        PushIntoShown();
    }
}

// An override of Action still sees the state from before the stop. The current speed is left as it
// was.
void CDynamicObject::Stop() {
    Action(DynamicStops);
    m_motionState = kStopped;
}

// Yaw is left alone, as it follows from the direction of travel.
void CDynamicObject::ResetOrientation() {
    switch (m_motionStyle) {
    case DynamicFollowsTerrain:
    case DynamicBanks:
    case DynamicPlain:
        m_pitch = 0.0;
        m_roll = 0.0;
        break;
    case DynamicPitchedDown:
        m_pitch = kPitchedDown;
        m_roll = 0.0;
        break;
    default:
        break;
    }
}

void CDynamicObject::DrawRoute() {
    ScopedLock lock(*this);
    const int32_t count = GetNumberOfWaypoint();
    if (count < 2)
        return;
    // Subtracting the view origin in double keeps the vertices small, so that little is lost if
    // the pipeline narrows them to float.
    const Vector3D origin = CurrentRenderOrigin();
    const auto vertex = [&origin](const Vector3D &world) {
        const Vector3D p = world - origin;
        glVertex3d(p.x, p.y, p.z);
    };
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_DEPTH_TEST);
    glColor3f(1.0f, 1.0f, 0.0f);
    glBegin(GL_LINE_STRIP);
    for (const DynamicWaypoint &waypoint : m_waypoints)
        vertex(waypoint.position);
    glEnd();
    // SetCurrentWaypoint takes any number, so the index is brought into range before it is used.
    const int32_t current = std::clamp(m_currentWaypoint, 0, count - 1);
    const int32_t next = (current + 1) % count;
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINES);
    for (const Vector3D &end : {m_waypoints[current].position, m_waypoints[next].position,
                                m_position + m_routeNormal}) {
        vertex(m_position);
        vertex(end);
    }
    glEnd();
    glPopAttrib();
}

// Needs at least one waypoint, as the remainder by a count of 0 is undefined. The speed becomes
// exactly the waypoint's, which removes rounding left over from the leg, and clearing m_turnDone
// allows a new turn.
void CDynamicObject::IncreaseCurrentWaypoint() {
    const int32_t count = GetNumberOfWaypoint();
    m_currentWaypoint = (m_currentWaypoint + 1) % count;
    m_currentSpeed = m_waypoints[m_currentWaypoint].speed;
    m_legStart = true;
    m_turnDone = false;
}

void CDynamicObject::Update() {
    ScopedLock lock(*this);
    if (m_dynamicType == DynamicShowsModel) {
        m_model.SetPosition(m_position);
        m_model.Update();
    }
    // An object carried by a parent takes its place from there; its route stands still and the
    // ground is not checked.
    if (m_attached && m_parentObject) {
        CRenderable::Update();
        if (m_dynamicType == DynamicShowsTextLabel || m_dynamicType == DynamicShowsImageLabel) {
            // Carried: the label keeps its own orientation (flags 0x38).
            LabelBase &label = m_dynamicType == DynamicShowsTextLabel
                                   ? static_cast<LabelBase &>(m_label)
                                   : m_imageLabel;
            Vector3D source = m_position;
            CCoordSystem::WorldToSource(source);
            label.SetPosition(source.x, source.y, source.z, 0.0, 0.0, 0.0,
                              PositionFlags::kKeepAngles);
        } else {
            PushIntoShown();
        }
        return;
    }
    const int32_t count = GetNumberOfWaypoint();
    if (m_motionState == kMoving && count > 0 && m_currentWaypoint >= 0 &&
        m_currentWaypoint < count) {
        const uint32_t now = SceneWindows::FrameTime();
        // The difference is taken in unsigned 32 bits before it becomes a double, so a clock that
        // wraps does no harm: from 4294967290 to 10 gives 16 ms.
        const double elapsed = static_cast<double>(now - m_lastUpdateTime);
        m_lastUpdateTime = now;
        Travel(elapsed);
    }
    // Runs for objects at rest too, so ground that rises under one lifts it.
    UpdateByTerrain();
}

void CDynamicObject::Travel(double elapsed) {
    const int32_t count = GetNumberOfWaypoint();
    // Coinciding waypoints of a circular route would be reached for ever
    // without using up any time: one lap of arrivals per frame at most.
    int32_t arrivals = 0;
    // Puts the object exactly on the point, then moves the index on. An index back at 0 ends a
    // route that is not circular, and false tells the loop to leave.
    auto arriveAt = [&](const Vector3D &point) {
        UpdatePosition(point);
        IncreaseCurrentWaypoint();
        if (m_currentWaypoint == 0 && !m_circularRoute) {
            Stop();
            return false;
        }
        return true;
    };
    while (elapsed > 0.0 && m_motionState == kMoving) {
        DynamicWaypoint &w0 = m_waypoints[m_currentWaypoint];
        DynamicWaypoint &w1 = m_waypoints[(m_currentWaypoint + 1) % count];
        const Vector3D p0 = LegPoint(w0);
        const Vector3D p1 = LegPoint(w1);
        const double s1 = w1.speed;
        const double v = m_currentSpeed;
        const Vector3D pc = m_position;
        const double distance = (p1 - pc).Length();
        // A distance of 0 would give a leg time of 0 and a division by it below. Towards a
        // waypoint of speed 0 the object gets ever slower, so the last 0.00005 m count as arrived.
        if (distance == 0.0 || (s1 == 0.0 && distance < 0.00005)) {
            if (!arriveAt(p1) || ++arrivals > count)
                break;
            continue;
        }
        // With no speed at either end, or a sum below zero, the leg would never be finished, and
        // the division below would have no usable result.
        if ((v == 0.0 && s1 == 0.0) || v + s1 <= 0.0) {
            Stop();
            break;
        }
        // With a steady change of speed the mean is (v + s1) / 2. For 450 m from 20 to 40 m/s that
        // gives 900 / 60 = 15 s and an acceleration of 20 / 15 = 1.33 m/s². Both are worked out
        // afresh from the remaining distance at each step.
        const double legSeconds = 2.0 * distance / (v + s1);
        const double acceleration = (s1 - v) / legSeconds;
        const double dt = elapsed / 1000.0;
        m_currentSpeed = v + acceleration * dt;
        const double step = m_currentSpeed * dt + acceleration * dt * dt / 2.0;
        // The object stops at the waypoint for this frame and the rest of the time is dropped; the
        // next frame starts the new leg from there.
        if (step > distance) {
            arriveAt(p1);
            break;
        }
        const Vector3D direction = Unit(p1 - pc);
        // The largest turn for this step: 50 degrees per second over 0.02 s is 1 degree.
        const double turnLimit = m_turnSpeed * dt;
        Vector3D next = InterpolateOnSphere(pc, p1, step / distance);
        const double angle = AngleBetween(m_heading, direction);
        // While the waypoint lies further off the heading than one step can turn, the object flies
        // a curve. Below 1e-6 radians the two directions are too close to give a reliable axis.
        if (!m_turnDone && angle > turnLimit && angle >= 1e-6) {
            // The axis is square to both directions. A positive angle about it would lead from the
            // waypoint's direction to the heading, so the negative one turns the heading towards
            // the waypoint.
            const Vector3D axis = Unit(direction ^ m_heading);
            const Vector3D turned =
                Unit(Quaternion::FromAngleAxis(-turnLimit, axis).Rotate(m_heading));
            // The turned step is as long as the straight one, so a turn does not change the speed.
            // Scaling back to the old distance from the centre then holds the height while
            // turning.
            const double length = (next - pc).Length();
            next = pc + turned * length;
            next = Unit(next) * pc.Length();
            if (m_motionStyle == DynamicBanks) {
                // The side is chosen once a leg, so the bank cannot flip in mid-turn. m_legStart
                // is cleared further down and must still be set here.
                if (m_legStart)
                    m_bankSign = next.Dot(axis) >= 0.0 ? 1 : -1;
                // The bank grows by one radian a second: from 0.30 over 0.02 s to 0.32, and no
                // further than about 0.942.
                m_roll = std::min(std::fabs(m_roll) + dt, kMaxBank) * m_bankSign;
            }
        } else {
            // Stays set until the next waypoint becomes current, so from here on the object flies
            // straight at p1.
            m_turnDone = true;
            // The bank goes back at the same rate. The lower bound of 0 keeps it from swinging to
            // the other side.
            if (m_motionStyle == DynamicBanks)
                m_roll = Sign(m_roll) * std::max(std::fabs(m_roll) - dt, 0.0);
        }
        UpdatePosition(next);
        // Taken from the step really made, which after the scaling above can differ slightly from
        // the turned direction.
        m_heading = Unit(next - pc);
        if (m_motionStyle == DynamicBanks) {
            // Turning up by a quarter about the side axis gives the level direction under the
            // heading; the angle between that and the heading is the size of the pitch.
            const Vector3D up = Unit(next);
            const Vector3D side = up ^ m_heading;
            const Vector3D level = Quaternion::FromAngleAxis(kPi / 2.0, side).Rotate(up);
            const double pitch = AngleBetween(level, m_heading);
            const double levelOff = std::fabs(level.x - up.x) + std::fabs(level.y - up.y) +
                                    std::fabs(level.z - up.z);
            const double headingOff = std::fabs(m_heading.x - up.x) +
                                      std::fabs(m_heading.y - up.y) +
                                      std::fabs(m_heading.z - up.z);
            // The angle has no sign of its own. A heading nearer to up than the level direction is
            // a climb and gives a positive pitch, otherwise the pitch is negative.
            m_pitch = levelOff > headingOff ? pitch : -pitch;
        }
        const double maxTurn = kYawRate * dt;
        const double target = std::fmod(kTwoPi + m_headingTarget, kTwoPi);
        const double yaw = std::fmod(m_yaw + kTwoPi, kTwoPi);
        // Turns the short way round, through north if need be. With a target of 0.5 and a yaw of
        // 6.0, d is -5.5, so the yaw grows and covers 0.78 radians instead of 5.5. Within one step
        // of the target, also across north, it takes the target itself.
        const double d = target - yaw;
        if (std::fabs(d) <= maxTurn || std::fabs(d) >= kTwoPi - maxTurn)
            m_yaw = m_headingTarget;
        else if (d > kPi || (d > -kPi && d < 0.0))
            m_yaw -= maxTurn;
        else
            m_yaw += maxTurn;
        if (m_legStart) {
            const Vector3D v0 = Unit(next - p0);
            // The route plane runs through the globe's centre and both ends of the leg. Its normal
            // is turned to the side of the first step, so that the test below knows which side the
            // object began on.
            Vector3D normal = Unit(p1 ^ p0);
            if (normal.Dot(v0) < 0.0)
                normal = normal * -1.0;
            m_routeNormal = normal;
            m_legStart = false;
        }
        if (m_routeNormal.Dot(next) < -0.001) {
            IncreaseCurrentWaypoint();
            if (m_currentWaypoint == 0 && !m_circularRoute)
                Stop();
        }
        elapsed -= 1000.0 * legSeconds;
    }
}
