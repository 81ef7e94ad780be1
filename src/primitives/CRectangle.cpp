/*
 * Turns a width, a depth and an anchor into the rings, buffers, bounding sphere and texture frame
 * of a rectangle. The size setters store a number and mark the render data dirty; UpdateRenderData
 * later calls UpdateOverlayVertex, which makes the local, world and geographic rings, and derives
 * the triangles and border from them. The edge operations read and move one corner of the world
 * ring, so they rebuild it first when it is out of date. The object's lock guards the shape, while
 * painting into terrain overlays works on the published copy under that copy's own lock.
 */
#include "primitives/CRectangle.h"

#include <cmath>

#include "core/BoundingSphere.h"
#include "core/CCoordSystem.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/WideLineStrip.h"
#include "scene/NodeVisitor.h"

using kmt::Vector3D;

long CRectangle::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CRectangle &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}

CRectangle::CRectangle() {
    m_dimension = kFlat;
    CreateWideBorder();
    // Set in the constructor's body because the base constructor runs ResetShape, which clears the
    // flags.
    m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty;
}

CRectangle::CRectangle(Solid) {
    m_dimension = kSolid;
    m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty;
}

CRectangle::CRectangle(double width, double depth, const unsigned long &lineColor, double fillAlpha,
                       const unsigned long &fillColor, HeightStyleCode style,
                       const wchar_t *description)
    : CRenderablePrimitive(lineColor, fillColor, style, description) {
    m_dimension = kFlat;
    SetBgAlpha(fillAlpha);
    // Called from a constructor, these virtual setters run in this class's own version, so an
    // override in a derived class takes no part.
    SetObjectWidth(width);
    SetObjectDepth(depth);
    m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty;
}

CRectangle::CRectangle(const Vector3D &centre, double width, double depth,
                       const unsigned long &lineColor, double fillAlpha,
                       const unsigned long &fillColor, HeightStyleCode style,
                       const wchar_t *description)
    : CRectangle(width, depth, lineColor, fillAlpha, fillColor, style, description) {
    PlaceAt(centre);
    CreateWideBorder();
}

float CRectangle::HalfDiagonal() const {
    // Width 6 and depth 8 give (36 + 64) * 0.25 = 25 and a radius of 5. The squares make the sign
    // of a side irrelevant.
    return SingleRoot((m_width * m_width + m_depth * m_depth) * 0.25);
}

void CRectangle::SetObjectWidth(double width) {
    ScopedLock lock(*this);
    m_width = width;
    // The bound follows at once, while the rings keep the old size until the next rebuild.
    m_bsRadius = HalfDiagonal();
    m_flags.SetHeld(LocationFlags::kRenderDataDirty);
}

void CRectangle::SetObjectDepth(double depth) {
    ScopedLock lock(*this);
    m_depth = depth;
    m_bsRadius = HalfDiagonal();
    m_flags.SetHeld(LocationFlags::kRenderDataDirty);
}

// The order of steps matters: the axes must be current before BuildWorldRings places the corners
// with them, and the geographic ring must be in one piece before its circle is measured.
void CRectangle::UpdateOverlayVertex() {
    ScopedLock lock(*this);
    const double hw = m_width / 2.0, hd = m_depth / 2.0;
    // Width 4 and depth 2 give (2, 1), (-2, 1), (-2, -1) and (2, -1), counterclockwise seen from
    // local +z. The index lists and the edge operations rely on this order.
    m_localRing = {{hw, hd, 0.0}, {-hw, hd, 0.0}, {-hw, -hd, 0.0}, {hw, -hd, 0.0}};
    m_bsCenter = m_position;
    ComputeRSMatrix();
    m_boundingBox.MakeInvalid();
    // Two opposite corners span the local box, taken at z 0 before any ground height enters the
    // ring.
    m_boundingBox.Combine(Vector3D(-hw, -hd, 0.0));
    m_boundingBox.Combine(Vector3D(hw, hd, 0.0));
    // Solids keep the world ring too: the edge operations read it.
    const bool followsGround = IsFlat() && m_heightStyle == HeightRelativeToGround;
    BuildWorldRings(m_localRing.size(), followsGround ? GroundWindow() : nullptr);
    // A ring that runs from 179 to -179 degrees would otherwise seem to span almost the whole
    // globe.
    UnwrapLongitudes(m_geographicRing);
    ComputeOverlayCircle(m_geographicRing.size());
    // The ring has changed, so the next draw with a texture recomputes the texture frame from it
    // (see DrawInFrame).
    m_flags |= LocationFlags::kShapeBit;
    BakeupOverlayData();
}

void CRectangle::BakeupOverlayData() {
    ScopedLock lock(*this);
    PublishOverlayCopy(m_geographicRing.size());
}

void CRectangle::UpdateRenderData() {
    ScopedLock lock(*this);
    UpdateOverlayVertex();
    m_bsCenter = m_position;
    const float halfDiagonal = HalfDiagonal();
    // A rectangle of size 0 takes the line width as its radius instead of shrinking to a point.
    m_bsRadius = halfDiagonal > 0.0f ? halfDiagonal : float(std::fabs(m_lineWidth));
    // Without indices both buffers become empty, so a rectangle that has just been clamped to the
    // ground keeps no triangles or lines from before.
    UpdateVertexBuffer(m_localRing, nullptr, 0);
    UpdateLineIndexBuffer(nullptr, 0);
    if (m_heightStyle == HeightClampToGround) {
        // Drawn only into the terrain's overlays: they redraw it.
        SetAppearanceDirty();
    } else {
        // The sphere round the placed corners replaces the estimate made above.
        BoundingSphere sphere;
        for (const Vector3D &p : m_worldRing)
            sphere.ExpandBy(p);
        if (!sphere.IsEmpty()) {
            m_bsCenter = sphere.center;
            m_bsRadius = sphere.radius;
        }
        // Two counterclockwise triangles that share the diagonal 1-3. The vertex buffer stores
        // them expanded, as corners 0, 1, 3, 3, 1, 2, so position 5 holds corner 2 and the line
        // pair 1, 5 draws the edge from corner 1 to corner 2.
        static constexpr int kTriangles[] = {0, 1, 3, 3, 1, 2};
        // Corners 0-1, 1-2, 2-3 and 3-0 as positions in the two triangles.
        static constexpr int kLines[] = {0, 1, 1, 5, 5, 2, 2, 0};
        UpdateVertexBuffer(m_localRing, kTriangles, 6);
        UpdateLineIndexBuffer(kLines, 8);
        if (m_wideBorder)
            m_wideBorder->SetGeometryChanged();
    }
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

void CRectangle::UpdateRenderLineData() {
    ScopedLock lock(*this);
    if (!m_wideBorder)
        return;
    // Emptied before the tests below, so a border that has become thin or clamped leaves no old
    // ribbon behind.
    m_wideBorder->Clear();
    if (m_heightStyle == HeightClampToGround)
        return;
    if (std::fabs(m_lineWidth) >= kThinLineWidth && m_localRing.size() > 3)
        m_wideBorder->BuildWideLineStrip(4, m_localRing, m_lineWidth, true);
}

void CRectangle::UpdateTexcoord() {
    ScopedLock lock(*this);
    // There is no ring before the first UpdateOverlayVertex, and so no direction to take the u
    // axis from.
    if (m_localRing.size() < 3)
        return;
    // The u axis runs along the local -y, from corner 0 towards corner 3.
    UpdateTexcoordMatrix(m_localRing[0], m_localRing[3]);
    // Comes second because the range is measured in the frame just set.
    UpdateTexcoordRangeOf(m_localRing);
}

void CRectangle::OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) {
    // Takes the lock of the published copy and not the object's, so the values read here are those
    // of the last publication.
    platform::CriticalSectionGuard guard(m_overlayData.lock);
    if (m_overlayData.offsets.empty() || !CullOverlay(canvas))
        return;
    DrawOverlay(canvas, container, true, true);
}

// Edges.

namespace {
// Corner 1 is the top-left corner, corner 3 the bottom-right one.
constexpr size_t kTopLeft = 1;
constexpr size_t kBottomRight = 3;
} // namespace

// Top and left are read from corner 1, bottom and right from corner 3. With a yaw the answer is
// the coordinate of that corner, not the outermost reach of the rectangle.
double CRectangle::GetEdge(Edge edge) {
    ScopedLock lock(*this);
    if ((m_flags & LocationFlags::kRenderDataDirty) || m_worldRing.size() < 4)
        UpdateOverlayVertex();
    const bool topLeft = edge == Edge::Top || edge == Edge::Left;
    Vector3D corner = m_worldRing[topLeft ? kTopLeft : kBottomRight];
    CCoordSystem::WorldToSource(corner);
    return edge == Edge::Top || edge == Edge::Bottom ? corner.y : corner.x;
}

void CRectangle::SetEdge(Edge edge, double value) {
    ScopedLock lock(*this);
    if ((m_flags & LocationFlags::kRenderDataDirty) || m_worldRing.size() < 4)
        UpdateOverlayVertex();
    // Read after the rebuild above, which recomputes the axes as well as the ring.
    const Vector3D xAxis = FrameAxis(0), yAxis = FrameAxis(1);
    // Both altitudes belong to the old anchor and must be taken before m_position changes; their
    // difference is the height above the ground to be restored.
    const double anchorAltitude = m_anchorAltitude, terrainAltitude = UseAnchorGroundOf(GroundWindow());
    const bool topLeft = edge == Edge::Top || edge == Edge::Left;
    Vector3D moved = m_worldRing[topLeft ? kTopLeft : kBottomRight];
    const Vector3D fixed = m_worldRing[topLeft ? kBottomRight : kTopLeft];
    CCoordSystem::WorldToSource(moved);
    (edge == Edge::Top || edge == Edge::Bottom ? moved.y : moved.x) = value;
    CCoordSystem::SourceToWorld(moved);

    // The new anchor is the middle between the moved corner and the opposite one, which stays
    // where it was.
    m_position = (moved + fixed) * 0.5;
    // Samples the ground under the new anchor; the height correction below needs it.
    UpdateTerrainAltitude(GroundHeightMesh);
    // The half diagonal towards the top-left corner, measured on the old
    // axes: the yaw stays.
    const Vector3D d = topLeft ? moved - m_position : m_position - moved;
    const double length = d.Length();
    const Vector3D u = length > 0.0 ? d / length : d;
    // The half diagonal to the top-left corner has a part of minus half the width along x and of
    // half the depth along y. A part of -3 along x and 2 along y gives width 6 and depth 4; an
    // edge moved past its opposite gives a negative size.
    m_depth = 2.0 * length * u.Dot(yAxis);
    m_width = 2.0 * length * u.Dot(xAxis * -1.0);
    m_bsRadius = HalfDiagonal();
    // The same height above the ground as before.
    Vector3D geodetic = m_position;
    WorldToGeodetic(geodetic);
    // An anchor at 150 over ground at 100 stood 50 above it; over ground at 120 it goes to 170.
    geodetic.x = (anchorAltitude - terrainAltitude) + m_terrainAltitude;
    GeodeticToWorld(geodetic);
    m_position = geodetic;
    m_flags |= LocationFlags::kRenderDataDirty;
}

double CRectangle::GetTop() {
    return GetEdge(Edge::Top);
}
void CRectangle::SetTop(double value) {
    SetEdge(Edge::Top, value);
}
double CRectangle::GetLeft() {
    return GetEdge(Edge::Left);
}
void CRectangle::SetLeft(double value) {
    SetEdge(Edge::Left, value);
}
double CRectangle::GetRight() {
    return GetEdge(Edge::Right);
}
void CRectangle::SetRight(double value) {
    SetEdge(Edge::Right, value);
}
double CRectangle::GetBottom() {
    return GetEdge(Edge::Bottom);
}
void CRectangle::SetBottom(double value) {
    SetEdge(Edge::Bottom, value);
}

void CRectangle::AssignShape(const CRectangle &other) {
    // The base part also marks the render data dirty, so the size copied below needs no mark of
    // its own.
    CRenderablePrimitive::AssignShape(other);
    m_width = other.m_width;
    m_depth = other.m_depth;
}
