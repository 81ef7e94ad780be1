/*
 * Builds a flat arrow by scaling a table of unit points with the length and picking rows from it
 * by style. UpdateRenderData refreshes the frame, publishes the outline for the terrain overlays
 * and fills the 3D buffers, which stay empty when the arrow is clamped to the ground;
 * OnDrawOverlay and Draw then serve the two cases. Placement works both ways: ComputeRSMatrix
 * derives head and tail from position, angles and length, while MoveEnd derives length, position
 * and yaw from the two ends. The two directions must stay each other's inverse, or an arrow would
 * drift when one of its ends is edited.
 */
#include "primitives/CArrow.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/WideLineStrip.h"
#include "render/Effect.h"
#include "scene/NodeVisitor.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

// Points for a length of 1, x across and y along the arrow, tip at 0.5 and tail centre at -0.5.
// Rows are picked by their Row value, so their order must not change. The last two reach y =
// -0.67, beyond the tail centre: at length 100 they lie 67 behind the middle.
Vector3D CArrow::ArrowVtxPos[CArrow::kTableRows] = {
    {0.0, 0.5, 0.0},  {-0.28, 0.22, 0.0},  {0.28, 0.22, 0.0},  {0.0, 0.22, 0.0},
    {0.0, -0.5, 0.0}, {-0.1, 0.22, 0.0},   {-0.1, -0.5, 0.0},  {0.1, 0.22, 0.0},
    {0.1, -0.5, 0.0}, {-0.04, 0.22, 0.0},  {-0.36, 0.0, 0.0},  {0.04, 0.22, 0.0},
    {0.36, 0.0, 0.0}, {-0.16, -0.67, 0.0}, {0.16, -0.67, 0.0},
};

namespace {

constexpr double kPi = 3.14159265358979323846;
// Focus pass byte of IDrawable: shapes draw only their bounding box in it.
constexpr uint8_t kFocusPass = 5;
// Ends closer than this (squared metres) make no arrow.
constexpr double kMinimumEndDistanceSquared = 0.01;

using R = CArrow::Row;

// One style of the flat arrow: its outline ring, its triangles and border
// pairs (positions in the triangle list), how many of the triangle vertices
// are filled, and the points of its wide border.
struct FlatStyle {
    std::vector<int> ring;
    std::vector<int> triangles;
    // Vertices past this count stay in the buffer for the border pairs only. The second style
    // lists five and fills three; the last two carry its shaft line.
    int filled;
    std::vector<int> lines;
    // A strip is one continuous path, so a branching outline retraces some points: the line arrow
    // passes the tip twice to reach both barbs and the tail.
    std::vector<int> ribbon;
    bool ribbonClosed;
};

// The place in this table is the style number. Other methods test that number directly (0 for
// nothing filled, 2 for its own depth offset, 4 for wide barbs), so reordering the styles would
// break them.
const FlatStyle &StyleOf(int style) {
    static const FlatStyle kStyles[CArrow::kStyles] = {
        // Line arrow: tip to both barbs and to the tail; nothing filled.
        {{R::LeftBarb, R::Tip, R::TailCentre, R::Tip, R::RightBarb},
         {R::Tip, R::LeftBarb, R::RightBarb, R::TailCentre},
         0,
         {0, 1, 0, 2, 0, 3},
         {R::LeftBarb, R::Tip, R::RightBarb, R::Tip, R::TailCentre},
         false},
        // Filled head triangle, a line as shaft.
        {{R::TailCentre, R::HeadBase, R::LeftBarb, R::Tip, R::RightBarb, R::HeadBase},
         {R::Tip, R::LeftBarb, R::RightBarb, R::HeadBase, R::TailCentre},
         3,
         {0, 1, 0, 2, 1, 2, 3, 4},
         {R::HeadBase, R::RightBarb, R::Tip, R::LeftBarb, R::HeadBase, R::TailCentre},
         false},
        // Head and rectangular shaft, the head's base drawn across the shaft.
        {{R::ShaftTopLeft, R::ShaftBottomLeft, R::ShaftBottomRight, R::ShaftTopRight, R::RightBarb,
          R::Tip, R::LeftBarb, R::ShaftTopRight},
         {R::Tip, R::LeftBarb, R::RightBarb, R::ShaftTopLeft, R::ShaftBottomLeft, R::ShaftTopRight,
          R::ShaftTopRight, R::ShaftBottomLeft, R::ShaftBottomRight},
         9,
         {0, 1, 0, 2, 1, 2, 3, 4, 5, 8, 4, 8},
         {R::ShaftTopLeft, R::RightBarb, R::Tip, R::LeftBarb, R::ShaftTopLeft, R::ShaftBottomLeft,
          R::ShaftBottomRight, R::ShaftTopRight},
         false},
        // Head and rectangular shaft under one outline.
        {{R::Tip, R::LeftBarb, R::ShaftTopLeft, R::ShaftBottomLeft, R::ShaftBottomRight,
          R::ShaftTopRight, R::RightBarb},
         {R::Tip, R::LeftBarb, R::RightBarb, R::ShaftTopLeft, R::ShaftBottomLeft, R::ShaftTopRight,
          R::ShaftTopRight, R::ShaftBottomLeft, R::ShaftBottomRight},
         9,
         {0, 1, 0, 2, 1, 3, 2, 5, 3, 4, 5, 8, 4, 8},
         {R::ShaftTopLeft, R::ShaftBottomLeft, R::ShaftBottomRight, R::ShaftTopRight, R::RightBarb,
          R::Tip, R::LeftBarb},
         true},
        // Wide barbs, narrow neck, flared tail.
        {{R::Tip, R::WideBarbLeft, R::NeckLeft, R::FootLeft, R::TailCentre, R::FootRight,
          R::NeckRight, R::WideBarbRight},
         {R::Tip, R::WideBarbLeft, R::NeckLeft, R::Tip, R::NeckLeft, R::NeckRight, R::Tip,
          R::NeckRight, R::WideBarbRight, R::NeckLeft, R::FootLeft, R::TailCentre, R::NeckLeft,
          R::TailCentre, R::NeckRight, R::NeckRight, R::TailCentre, R::FootRight},
         18,
         {0, 1, 0, 8, 2, 1, 5, 8, 2, 10, 5, 17, 16, 10, 16, 17},
         {R::NeckLeft, R::FootLeft, R::TailCentre, R::FootRight, R::NeckRight, R::WideBarbRight,
          R::Tip, R::WideBarbLeft},
         true},
    };
    return kStyles[std::clamp(style, 0, CArrow::kStyles - 1)];
}

bool IsArrowStyle(int style) {
    return style >= 0 && style < CArrow::kStyles;
}

} // namespace

long CArrow::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CArrow &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}

CArrow::CArrow() {
    m_dimension = kFlat;
    m_length = kMinimumLength;
    CreateWideBorder();
    m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty;
}

CArrow::CArrow(double length, int arrowStyle, const unsigned long &lineColor, double fillAlpha,
               const unsigned long &fillColor, HeightStyleCode style, const wchar_t *description)
    : CRenderablePrimitive(lineColor, fillColor, style, description) {
    // Set first because SetLength ignores a NaN, which would otherwise leave the length without
    // this starting value.
    m_length = kMinimumLength;
    SetBgAlpha(fillAlpha);
    SetLength(length);
    // During construction this runs CArrow's own SetStyle, not a derived class's override, so a
    // derived class with fewer styles has to check the value itself.
    SetStyle(arrowStyle);
    m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty;
}

CArrow::CArrow(const Vector3D &position, double length, int arrowStyle,
               const unsigned long &lineColor, double fillAlpha, const unsigned long &fillColor,
               HeightStyleCode style, const wchar_t *description)
    : CArrow(length, arrowStyle, lineColor, fillAlpha, fillColor, style, description) {
    m_dimension = kFlat;
    PlaceAt(position);
    CreateWideBorder();
}

// Only x and y grow with the length; z is taken as given.
Vector3D CArrow::Scaled(int row, double z) const {
    const Vector3D &unit = ArrowVtxPos[row];
    return Vector3D(m_length * unit.x, m_length * unit.y, z);
}

void CArrow::SetLength(double length) {
    // A NaN would pass through the clamp unchanged and spoil every scaled point.
    if (std::isnan(length))
        return;
    ScopedLock lock(*this);
    m_length = std::clamp(std::fabs(length), kMinimumLength, kMaximumLength);
    // Half the length plus the border's width: a length of -200 is taken as 200 and, with a line
    // width of 2, gives a radius of 102, if the limits allow that length.
    m_bsRadius = float(std::fabs(m_lineWidth) + m_length / 2.0);
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CArrow::SetStyle(int arrowStyle) {
    if (!IsArrowStyle(arrowStyle))
        return;
    ScopedLock lock(*this);
    m_arrowStyle = arrowStyle;
    m_flags |= LocationFlags::kRenderDataDirty;
}

bool CArrow::SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                         uint32_t flags) {
    ScopedLock lock(*this);
    CRenderablePrimitive::SetPosition(x, y, z, yaw, pitch, roll, flags);
    m_flags |= LocationFlags::kRenderDataDirty;
    // Done at once rather than at the next rebuild, so that m_head and m_tail already match the
    // new pose.
    ComputeRSMatrix();
    return true;
}

void CArrow::ComputeRSMatrix() {
    ScopedLock lock(*this);
    CRenderablePrimitive::ComputeRSMatrix();
    SetTranslation(m_rsMatrix, m_position);
    const Vector3D x = FrameAxis(0), y = FrameAxis(1), z = FrameAxis(2);
    // Drops a point of the arrow's plane to height 0 along the vertical. UpdateLengthAndPosition
    // divides the ends by the Earth's radius and takes their dot product as a cosine, which holds
    // only for points at that height.
    auto onSphere = [&](int row) {
        const Vector3D local = Scaled(row);
        Vector3D p = m_position + x * local.x + y * local.y + z * local.z;
        WorldToGeodetic(p);
        p.x = 0.0;
        GeodeticToWorld(p);
        return p;
    };
    m_head = onSphere(Tip);
    m_tail = onSphere(TailCentre);
    // Recorded last, as the pose that the frame and both ends were built from.
    m_framePose = PresentPose();
    m_flags &= ~LocationFlags::kRotationDirty;
}

CArrow::FramePose CArrow::PresentPose() const {
    FramePose pose;
    pose.position = m_position;
    pose.yaw = m_yaw;
    pose.pitch = m_pitch;
    pose.roll = m_roll;
    pose.length = m_length;
    pose.dimension = uint8_t(m_dimension);
    pose.valid = true;
    return pose;
}

bool CArrow::FrameIsCurrent() const {
    // The flag alone is not enough: UpdateLengthAndPosition and UpdateYaw change position, length
    // and yaw without setting kRotationDirty, and the comparison catches that.
    return !(m_flags & LocationFlags::kRotationDirty) && m_framePose == PresentPose();
}

// Only the outermost points are combined; shaft and neck points lie within their extent.
void CArrow::CombineOutlineBox(bool wideBarbs) {
    static constexpr int kNarrow[] = {Tip, LeftBarb, RightBarb, TailCentre};
    static constexpr int kWide[] = {Tip, WideBarbLeft, WideBarbRight, FootLeft, FootRight};
    if (wideBarbs)
        for (int row : kWide)
            m_boundingBox.Combine(Scaled(row));
    else
        for (int row : kNarrow)
            m_boundingBox.Combine(Scaled(row));
}

void CArrow::UpdateOverlayVertex() {
    ScopedLock lock(*this);
    m_bsCenter = m_position;
    // The frame must be current before the rings are placed in the world with it.
    ComputeRSMatrix();
    const FlatStyle &style = StyleOf(m_arrowStyle);
    m_boundingBox.MakeInvalid();
    CombineOutlineBox(m_arrowStyle == 4);
    m_localRing.clear();
    for (int row : style.ring)
        m_localRing.push_back(Scaled(row));
    // An arrow lies in its plane; it does not follow the ground under it.
    BuildWorldRings(m_localRing.size(), nullptr);
    // Longitudes are made to run on across 180 degrees before the circle is computed and the copy
    // published, so that neither sees a jump of a full turn.
    UnwrapLongitudes(m_geographicRing);
    ComputeOverlayCircle(m_geographicRing.size());
    m_flags |= LocationFlags::kShapeBit;
    BakeupOverlayData();
}

void CArrow::BakeupOverlayData() {
    // OnDrawOverlay works on m_overlayData under that data's own lock, so a changed outline
    // reaches the overlays only through this copy.
    ScopedLock lock(*this);
    PublishOverlayCopy(m_geographicRing.size());
}

void CArrow::UpdateRenderData() {
    ScopedLock lock(*this);
    UpdateOverlayVertex();
    m_bsCenter = m_position;
    // Looks idle but recomputes the bounding radius from the present line width. It also sets
    // kRenderDataDirty, so that flag has to be cleared after it, at the end.
    SetLength(m_length);
    std::vector<Vector3D> rows;
    if (m_heightStyle == HeightClampToGround) {
        // Drawn only into the terrain's overlays: they redraw it.
        SetAppearanceDirty();
        // Emptied so that no geometry from an earlier height style stays in the 3D buffers.
        UpdateVertexBuffer(rows, nullptr, 0);
        UpdateLineIndexBuffer(nullptr, 0);
    } else {
        for (int row = 0; row < kTableRows; ++row)
            rows.push_back(Scaled(row));
        const FlatStyle &style = StyleOf(m_arrowStyle);
        // The whole table goes in and the style's indices choose from it. The border pairs below
        // count positions in this index list, not table rows: in the line arrow, pair 0-3 joins
        // the tip to the tail centre.
        UpdateVertexBuffer(rows, style.triangles.data(), int(style.triangles.size()));
        UpdateLineIndexBuffer(style.lines.data(), int(style.lines.size()));
        // The line arrow fills nothing, the second style only its head.
        m_vertexCount = std::min(m_vertexCount, style.filled);
        if (m_wideBorder)
            m_wideBorder->SetGeometryChanged();
    }
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

void CArrow::UpdateRenderLineData() {
    ScopedLock lock(*this);
    if (!m_wideBorder)
        return;
    // Cleared before the tests, so that an arrow that has become thin or clamped loses its old
    // ribbon.
    m_wideBorder->Clear();
    if (m_heightStyle == HeightClampToGround || std::fabs(m_lineWidth) < kThinLineWidth)
        return;
    const FlatStyle &style = StyleOf(m_arrowStyle);
    std::vector<Vector3D> points;
    for (int row : style.ribbon)
        points.push_back(Scaled(row));
    // A closed path has as many segments as points, an open one a segment fewer: style 3 has 7
    // points and 7 segments, style 2 has 8 points and 7 segments.
    const int segments = int(points.size()) - (style.ribbonClosed ? 0 : 1);
    m_wideBorder->BuildWideLineStrip(segments, points, m_lineWidth, style.ribbonClosed);
}

void CArrow::UpdateTexcoord() {
    ScopedLock lock(*this);
    CBoundingBox box;
    box.MakeInvalid();
    // The line arrow fills nothing, so it gets a fixed direction and an empty range.
    if (m_arrowStyle == 0) {
        UpdateTexcoordMatrix(Vector3D(1.0, 0.0, 0.0), Vector3D(1.0, 0.0, 0.0));
        UpdateTexcoordUVRange(box);
        return;
    }
    const bool wide = m_arrowStyle == 4;
    UpdateTexcoordMatrix(Scaled(LeftBarb), Scaled(wide ? Tip : RightBarb));
    std::vector<Vector3D> outline;
    for (int row : wide ? std::vector<int>{Tip, WideBarbLeft, WideBarbRight, FootLeft, FootRight}
                        : std::vector<int>{Tip, LeftBarb, RightBarb, TailCentre})
        outline.push_back(Scaled(row));
    UpdateTexcoordRangeOf(outline);
}

void CArrow::OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) {
    platform::CriticalSectionGuard guard(m_overlayData.lock);
    // No offsets means that no outline has been published yet.
    if (m_overlayData.offsets.empty() || !CullOverlay(canvas))
        return;
    // The first flag is false just for the line arrow, which has no fill; the second is true for
    // styles 3 and 4, the ones with a closed border.
    DrawOverlay(canvas, container, m_arrowStyle != 0, m_arrowStyle > 2);
}

void CArrow::Draw() {
    ScopedLock lock(*this);
    if (m_texture.IsValid()) {
        if (m_flags & LocationFlags::kShapeBit)
            UpdateTexcoord();
        // Comes before the early return below: a clamped arrow is not drawn here, yet a new
        // texture image must still mark its overlay dirty.
        if (m_texture.Update(false, true))
            m_flags |= LocationFlags::kOverlayDirty;
    }
    const bool focusPass = m_pass == kFocusPass;
    // A clamped flat arrow lives in the terrain's overlays; a solid one is
    // drawn in 3D like every other solid.
    if (IsFlat() && m_heightStyle == HeightClampToGround && !focusPass)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Taken relative to the render origin, which keeps world-sized coordinates, too coarse in
    // single precision, out of the GL matrix.
    SetTranslation(m_rsMatrix, m_renderPosition - CurrentRenderOrigin());
    glMultMatrixd(m_rsMatrix.m);
    if (m_fgAlpha > 0.0) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // A positive offset pushes the fill back in depth, so that the border lying in the same
        // plane shows over it.
        glPolygonOffset(0.1f, m_arrowStyle == 2 ? 0.8f : 0.1f);
    }
    if (focusPass) {
        if (m_heightStyle == HeightClampToGround)
            glTranslated(0.0, 0.0, DrawingTerrainAltitude() - m_anchorAltitude);
        DrawBBox();
    } else if (Buffers().vertices.GetCount() > 0) {
        // A flat arrow has no inside, so it is drawn from below as well as from above.
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        Buffers().vertices.Enable(0);
        DrawFace(GL_TRIANGLES, false);
        DrawBorder(-1);
        Buffers().vertices.Disable();
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    // The attributes pushed above do not include the matrix mode, so it is set again before the
    // pop.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    // The frame keeps the world position as its translation.
    SetTranslation(m_rsMatrix, m_position);
}

// Placement by head and tail.

double CArrow::EndCoordinate(bool head, bool xCoordinate) {
    ScopedLock lock(*this);
    // After a change the stored ends may be out of date, and the rebuild computes them anew from
    // the pose.
    if (m_flags & LocationFlags::kRenderDataDirty)
        UpdateOverlayVertex();
    Vector3D end = head ? m_head : m_tail;
    CCoordSystem::WorldToSource(end);
    return xCoordinate ? end.x : end.y;
}

double CArrow::GetHeadX() {
    return EndCoordinate(true, true);
}
double CArrow::GetHeadY() {
    return EndCoordinate(true, false);
}
double CArrow::GetTailX() {
    return EndCoordinate(false, true);
}
double CArrow::GetTailY() {
    return EndCoordinate(false, false);
}

bool CArrow::SetHeadX(double value) {
    return MoveEnd(true, true, value);
}
bool CArrow::SetHeadY(double value) {
    return MoveEnd(true, false, value);
}
bool CArrow::SetTailX(double value) {
    return MoveEnd(false, true, value);
}
bool CArrow::SetTailY(double value) {
    return MoveEnd(false, false, value);
}

// Moves one coordinate of one end, in source coordinates, and keeps the other end fixed. Length
// and position follow first, then yaw, which needs the new position for its vertical. A refusal
// leaves length, position, yaw and both ends as they were, because the new end is held in a copy
// until it is accepted.
bool CArrow::MoveEnd(bool head, bool xCoordinate, double value) {
    if (std::isnan(value))
        return false;
    ScopedLock lock(*this);
    if (m_flags & LocationFlags::kRenderDataDirty)
        UpdateOverlayVertex();
    Vector3D geodetic = m_position;
    WorldToGeodetic(geodetic);
    double height = geodetic.x;
    if (m_heightStyle != HeightAbsolute) {
        UpdateTerrainAltitude(GroundHeightMesh);
        // Height above the ground, since UpdateLengthAndPosition adds the ground under the new
        // middle. An anchor at 130 over terrain at 100 gives 30; if the ground is 140 at the new
        // middle, the arrow ends up at 170.
        height = geodetic.x - m_terrainAltitude;
    }
    Vector3D moved = head ? m_head : m_tail;
    CCoordSystem::WorldToSource(moved);
    double &coordinate = xCoordinate ? moved.x : moved.y;
    if (coordinate == value) {
        m_flags |= LocationFlags::kRenderDataDirty;
        return true;
    }
    coordinate = value;
    CCoordSystem::SourceToWorld(moved);
    const Vector3D &other = head ? m_tail : m_head;
    // Compared squared: 0.01 means ends less than 0.1 m apart.
    if ((moved - other).LengthSquared() < kMinimumEndDistanceSquared)
        return false;
    if (!UpdateLengthAndPosition(height, head ? moved : m_head, head ? m_tail : moved))
        return false;
    (head ? m_head : m_tail) = moved;
    UpdateYaw(m_position, m_head, m_tail);
    m_flags |= LocationFlags::kRenderDataDirty;
    return true;
}

bool CArrow::UpdateLengthAndPosition(double height, const Vector3D &head, const Vector3D &tail) {
    ScopedLock lock(*this);
    // Rounding can push the dot product of nearly equal directions just above 1, where acos gives
    // NaN.
    const double k = std::clamp((head / kEarthRadius).Dot(tail / kEarthRadius), -1.0, 1.0);
    // The arrow touches the sphere of its own height at its middle, so each half is (height +
    // radius) * tan(half the angle between the ends). This undoes the projection in
    // ComputeRSMatrix. An angle of 0.0002 radians at height 0 gives about 0.0002 radii.
    const double length = 2.0 * (height + kEarthRadius) * std::tan(std::acos(k) / 2.0);
    // Out of range is refused, not clamped as in SetLength, because a clamped length would no
    // longer meet both ends.
    if (std::isnan(length) || length > kMaximumLength || length < kMinimumLength)
        return false;
    m_length = length;
    // The sum points midway between the ends; its own height does not matter, as only latitude and
    // longitude are used.
    Vector3D middle = head + tail;
    WorldToGeodetic(middle);
    // Stays 0 for an absolute height, and also when there is no window to ask for the ground.
    double ground = 0.0;
    if (m_heightStyle != HeightAbsolute) {
        if (ISceneWindow *window = GroundWindow())
            ground = window->GetGroundHeight(
                middle.z, middle.y,
                m_heightStyle == HeightClampToGround ? GroundHeightMesh : GroundHeightFinest);
    }
    Vector3D position(height + ground, middle.y, middle.z);
    GeodeticToWorld(position);
    m_position = position;
    return true;
}

void CArrow::UpdateYaw(const Vector3D &position, const Vector3D &head, const Vector3D &tail) {
    ScopedLock lock(*this);
    const Vector3D up = NormalisedIfLong(position);
    // The cross product of the polar axis with the vertical points east, and that of the vertical
    // with east points north.
    const Vector3D east = Vector3D(0.0, 0.0, 1.0) ^ up;
    const Vector3D north = NormalisedIfLong(up ^ east);
    if ((head - tail).Length() == 0.0)
        return;
    const Vector3D d = NormalisedIfLong(head - tail);
    // Removes the vertical part of the direction, leaving the heading in the horizontal plane.
    const Vector3D t = NormalisedIfLong(d - up * up.Dot(d));
    const double k = t.Dot(north);
    // Written as a negated range so that a NaN is caught too; the yaw then keeps its old value.
    if (!(k >= -1.0 && k <= 1.0))
        return;
    Vector3D headGeodetic = head, tailGeodetic = tail;
    WorldToGeodetic(headGeodetic);
    WorldToGeodetic(tailGeodetic);
    // The longitude difference taken the short way round, so that a head
    // just east of its tail across the 180 degree meridian still lies east.
    double eastward = headGeodetic.z - tailGeodetic.z;
    // A head at -179 degrees and a tail at 179 differ by -358, which becomes +2, so the head lies
    // east.
    eastward = std::remainder(eastward, 2.0 * kPi);
    if (eastward == -kPi)
        eastward = kPi;
    // The arc cosine covers only half a turn, so headings that are not eastward are mirrored: due
    // west has k = 0 and gives 360 - 90 = 270 degrees. Due north comes out as a full turn, not 0.
    m_yaw = eastward > 0.0 ? std::acos(k) : 2.0 * kPi - std::acos(k);
}

void CArrow::AssignShape(const CArrow &other) {
    CRenderablePrimitive::AssignShape(other);
    m_length = other.m_length;
    m_arrowStyle = other.m_arrowStyle;
    m_head = other.m_head;
    m_tail = other.m_tail;
    // Reset rather than copied: the recorded pose describes the frame this object built for its
    // former shape.
    m_framePose = FramePose();
}
