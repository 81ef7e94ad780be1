/*
 * Builds a ring of points round an anchor and fills it as a triangle fan, for flat polygons and as
 * the footing of solids. UpdateOverlayVertex asks the virtual MakeLocalRing for the points and
 * PlacedRingPoints for how many of them enter the world and geographic rings, so a derived shape
 * can change the outline and keep the rest. UpdateRenderData then makes bounds, triangles and
 * border lines from those rings. The elliptic local ring ends with a copy of its first point,
 * which is why the index code counts one less than its size.
 */
#include "primitives/CRegularPolygon.h"

#include <algorithm>
#include <cmath>

#include "core/BoundingSphere.h"
#include "core/CBoundingBox.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/WideLineStrip.h"
#include "scene/NodeVisitor.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

constexpr double kTurn = 2.0 * 3.14159265358979323846;

// 2 becomes 3 and 500 becomes 128. The constructor needs this because SetNumberofSegments ignores
// a count out of range, which would leave m_segments at 0.
int SegmentsInRange(int segments) {
    return std::clamp(segments, CRegularPolygon::kMinimumSegments,
                      CRegularPolygon::kMaximumSegments);
}

} // namespace

long CRegularPolygon::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CRegularPolygon &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}

CRegularPolygon::CRegularPolygon() {
    m_dimension = kFlat;
    m_segments = kDefaultSegments;
    CreateWideBorder();
    m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty;
}

CRegularPolygon::CRegularPolygon(const Vector3D &centre, double radius, int segments,
                                 const unsigned long &lineColor, double fillAlpha,
                                 const unsigned long &fillColor, HeightStyleCode style,
                                 const wchar_t *description)
    : CRegularPolygon(radius, segments, lineColor, fillAlpha, fillColor, style, description) {
    PlaceAt(centre);
    // The bounding sphere sits on the anchor, placed only now.
    SetRadius(radius);
    CreateWideBorder();
}

CRegularPolygon::CRegularPolygon(double radius, int segments, const unsigned long &lineColor,
                                 double fillAlpha, const unsigned long &fillColor,
                                 HeightStyleCode style, const wchar_t *description)
    : CRenderablePrimitive(lineColor, fillColor, style, description) {
    m_dimension = kFlat;
    SetBgAlpha(fillAlpha);
    SetRadius(radius);
    SetNumberofSegments(SegmentsInRange(segments));
    m_isCircle = false;
    m_flags |= LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty;
}

void CRegularPolygon::MakeSolid() {
    m_dimension = kSolid;
    // The ribbon is set aside and not destroyed, so Release can still delete its style texture.
    RetireWideBorder();
}

std::vector<Vector3D> CRegularPolygon::RebuildSolidBase(double height) {
    UpdateOverlayVertex();
    // The sphere sits half way up the third axis. Radius 3 and height 4 give a bound of 5, while
    // the farthest ring point is about 3.6 from that middle, so the solid lies inside.
    m_bsCenter = m_position + FrameAxis(2) * (height / 2.0);
    m_bsRadius = SolidRadius(height);
    // Needs a local ring of at least m_segments points, which UpdateOverlayVertex has just made.
    return std::vector<Vector3D>(m_localRing.begin(), m_localRing.begin() + m_segments);
}

void CRegularPolygon::AppendDownwardFan(std::vector<int> &triangles, int n) {
    // For n = 4 this appends 0, 2, 1 and 0, 3, 2: the reverse of the flat fan in UpdateRenderData,
    // so the face looks the other way.
    for (int i = 1; i <= n - 2; ++i)
        triangles.insert(triangles.end(), {0, i + 1, i});
}

void CRegularPolygon::AppendDownwardFanEdges(std::vector<int> &lines, int n) {
    // Edge 0-1 in the first triangle, edge i-(i+1) in triangle i - 1, and
    // edge 0-(n-1) in the last one.
    lines.insert(lines.end(), {0, 2});
    // For n = 4 the fan's positions 0 to 5 hold points 0, 2, 1, 0, 3, 2. The pairs 0-2, 2-1, 5-4
    // and 3-4 then draw the edges 0-1, 1-2, 2-3 and 0-3. The fan has to be at the start of the
    // triangle list for these positions to fit.
    for (int i = 1; i <= n - 2; ++i)
        lines.insert(lines.end(), {3 * i - 1, 3 * i - 2});
    lines.insert(lines.end(), {3 * n - 9, 3 * n - 8});
}

void CRegularPolygon::SetIsCircle() {
    // Changes the reported type and nothing in the geometry, so no rebuild is marked.
    m_isCircle = true;
}

void CRegularPolygon::SetRadius(double radius) {
    ScopedLock lock(*this);
    m_radius = radius;
    m_bsCenter = m_position;
    // A negative radius is stored as given; the bound takes its size alone.
    m_bsRadius = float(std::fabs(radius));
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CRegularPolygon::SetNumberofSegments(int segments) {
    if (segments < kMinimumSegments || segments > kMaximumSegments)
        return;
    ScopedLock lock(*this);
    m_segments = segments;
    m_flags |= LocationFlags::kRenderDataDirty;
}

void CRegularPolygon::MakeLocalRing() {
    MakeEllipticRing(m_radius, m_radius);
}

void CRegularPolygon::MakeEllipticRing(double r, double r2) {
    const int n = m_segments;
    m_localRing.clear();
    m_localRing.reserve(size_t(n) + 1);
    for (int i = 0; i < n; ++i) {
        const double angle = kTurn * i / n;
        // With n = 4, r = 2 and r2 = 1 the points are (2, 0), (0, 1), (-2, 0) and (0, -1), up to
        // rounding, and then (2, 0) once more.
        m_localRing.emplace_back(r * std::cos(angle), r2 * std::sin(angle), 0.0);
    }
    if (n > 0)
        m_localRing.push_back(m_localRing.front());
    m_boundingBox.MakeInvalid();
    // The box of the whole ellipse, not of the points: a triangle of radius 2 reaches only to x =
    // -1 but still gets -2.
    m_boundingBox.Combine(Vector3D(r, r2, 0.0));
    m_boundingBox.Combine(Vector3D(-r, -r2, 0.0));
}

size_t CRegularPolygon::PlacedRingPoints() const {
    // Leaves out the closing copy. The guard keeps a negative count from turning into a huge size.
    return size_t(std::max(m_segments, 0));
}

void CRegularPolygon::UpdateOverlayVertex() {
    ScopedLock lock(*this);
    MakeLocalRing();
    m_bsCenter = m_position;
    ComputeRSMatrix();
    // A derived shape may make fewer points than it wants placed.
    const size_t n = std::min(PlacedRingPoints(), m_localRing.size());

    m_worldRing.clear();
    m_geographicRing.clear();
    if (IsFlat() && n > 0) {
        // Each vertex of a style-0 shape follows the ground, relative to the
        // ground under the anchor.
        BuildWorldRings(n, m_heightStyle == HeightRelativeToGround ? GroundWindow() : nullptr);
        // BuildWorldRings gave ground heights to the first n points. The closing copy was made
        // before that and would leave a step in the border at vertex 0.
        m_localRing.back().z = m_localRing.front().z;
        // Across the 180 degree meridian the ring is kept in one piece, so
        // its circle encloses the shape and not the globe.
        UnwrapLongitudes(m_geographicRing);
        ComputeOverlayCircle(m_geographicRing.size());
    } else {
        // A solid, or a shape without points, has no outline to paint into the terrain and leaves
        // both rings empty.
        m_overlayRadius = 0.0f;
    }
    m_flags |= LocationFlags::kShapeBit;
    BakeupOverlayData();
}

void CRegularPolygon::BakeupOverlayData() {
    ScopedLock lock(*this);
    size_t count = m_geographicRing.size();
    // An arc's outline is open and keeps one point more than its segments
    // (its closing copy is left out: the border of an unfilled arc has no chord).
    const size_t outline = size_t(std::max(m_segments, 0)) + (GetType() == kArcType ? 1 : 0);
    // A 32-gon publishes at most 32 points, an arc of 32 segments at most 33.
    count = std::min(count, outline);
    PublishOverlayCopy(count);
}

void CRegularPolygon::UpdateRenderData() {
    ScopedLock lock(*this);
    UpdateOverlayVertex();
    m_bsCenter = m_position;
    m_bsRadius = float(std::fabs(m_lineWidth) + std::fabs(m_radius));
    UpdateVertexBuffer(m_localRing, nullptr, 0);
    UpdateLineIndexBuffer(nullptr, 0);
    if (m_heightStyle == HeightClampToGround) {
        // Drawn only into the terrain's overlays: they redraw it.
        SetAppearanceDirty();
        // Nothing more is needed for a clamped shape: UpdateOverlayVertex has already published
        // its outline, and the buffers have been emptied above.
        m_flags &= ~LocationFlags::kRenderDataDirty;
        return;
    }
    BoundingSphere sphere;
    for (const Vector3D &p : m_worldRing)
        sphere.ExpandBy(p);
    if (!sphere.IsEmpty()) {
        m_bsCenter = sphere.center;
        m_bsRadius = sphere.radius;
    }
    // An empty ring gives -1 and fails the test below, so the buffers stay empty.
    const int n = int(m_localRing.size()) - 1;
    if (n >= 3) {
        std::vector<int> triangles;
        triangles.reserve(size_t(3 * (n - 2)));
        // For n = 4 the triangles are 0, 1, 2 and 0, 2, 3, and the border pairs made below are
        // 0-1, 1-2, 4-5 and 0-5 as positions in that list.
        for (int i = 1; i <= n - 2; ++i)
            triangles.insert(triangles.end(), {0, i, i + 1});
        UpdateVertexBuffer(m_localRing, triangles.data(), int(triangles.size()));
        // The border as pairs of positions in the flat triangle list: the
        // first edge, the outer edge of every fan triangle, the last edge.
        std::vector<int> lines;
        lines.reserve(size_t(2 * n));
        lines.insert(lines.end(), {0, 1});
        for (int t = 0; t < n - 2; ++t)
            lines.insert(lines.end(), {3 * t + 1, 3 * t + 2});
        lines.insert(lines.end(), {0, 3 * (n - 2) - 1});
        UpdateLineIndexBuffer(lines.data(), int(lines.size()));
    }
    if (m_wideBorder)
        m_wideBorder->SetGeometryChanged();
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

void CRegularPolygon::UpdateRenderLineData() {
    ScopedLock lock(*this);
    if (!m_wideBorder)
        return;
    // Cleared first, so a thin or clamped shape keeps no ribbon from an earlier width or style.
    m_wideBorder->Clear();
    if (m_heightStyle == HeightClampToGround)
        return;
    // More than three points means a triangle and its closing copy; the copy is not counted as a
    // corner.
    if (std::fabs(m_lineWidth) >= kThinLineWidth && m_localRing.size() > 3)
        m_wideBorder->BuildWideLineStrip(int(m_localRing.size()) - 1, m_localRing, m_lineWidth,
                                         true);
}

void CRegularPolygon::UpdateTexcoord() {
    ScopedLock lock(*this);
    if (m_localRing.size() < 3)
        return;
    // The u axis runs from vertex 1 towards vertex 0.
    UpdateTexcoordMatrix(m_localRing[1], m_localRing[0]);
    // Measured in the frame set above. A solid can add its apex or top here, so the texture spans
    // that too.
    UpdateTexcoordRangeOf(TexturedPoints());
}

void CRegularPolygon::OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) {
    platform::CriticalSectionGuard guard(m_overlayData.lock);
    if (m_overlayData.offsets.empty() || !CullOverlay(canvas))
        return;
    // The fill's alpha is the top byte of the published colour. It is read from the copy because
    // the object itself is not locked here.
    const bool unfilledArc =
        GetType() == kArcType && (m_overlayData.appearance.fillColor >> 24) == 0;
    DrawOverlay(canvas, container, true, !unfilledArc);
}

void CRegularPolygon::AssignShape(const CRegularPolygon &other) {
    CRenderablePrimitive::AssignShape(other);
    m_radius = other.m_radius;
    m_segments = other.m_segments;
    m_isCircle = other.m_isCircle;
}
