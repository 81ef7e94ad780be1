/*
 * Keeps a line as vertices of height, latitude and longitude and turns them into geometry. Edits
 * go through Store, which fills m_stored and m_givenWorld side by side, and MarkEdited, which
 * flags the geometry stale. The rebuild, UpdateRenderData, calls UpdateOverlayVertex to sample the
 * ground, place the anchor and fill the world and local rings, then loads the line buffers that
 * Draw uses. A line clamped to the ground gets no line buffers and is drawn from the published
 * overlay copy instead. Heights read from world points may stay absolute, under
 * m_heightsAwaitGround, until the ground is known. Edits lock the object and nest, so the lock
 * must allow re-entry.
 */
#include "primitives/CPolyline.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/BoundingSphere.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/MathConstants.h"
#include "core/Spline.h"
#include "primitives/BufferZone.h"
#include "scene/CGroup.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/WideLineStrip.h"
#include "render/Effect.h"
#include "scene/NodeVisitor.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

// Metres: a drawing height this close to the stored one draws the vertex at
// the world point it was given (a solid's base read back from a file lies at
// its anchor up to the rounding of the conversions).
constexpr double kGivenWorldTolerance = 1e-6;

} // namespace

long CPolyline::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CPolyline &node) {
    return apply(static_cast<CRenderablePrimitive &>(node));
}

void CPolyline::AssignShape(const CPolyline &other) {
    CRenderablePrimitive::AssignShape(other);
    m_stored = other.m_stored;
    m_givenWorld = other.m_givenWorld;
    m_spline = other.m_spline;
    m_heightsAwaitGround = other.m_heightsAwaitGround;
}

CPolyline::CPolyline() {
    m_dimension = kFlat;
}

CPolyline::CPolyline(const unsigned long &lineColor, const unsigned long &fillColor,
                     HeightStyleCode style, const wchar_t *description)
    : CRenderablePrimitive(lineColor, fillColor, style, description) {
    m_dimension = kFlat;
}

CPolyline::CPolyline(const std::vector<Vector3D> &points, const unsigned long &lineColor,
                     HeightStyleCode style, const wchar_t *description)
    : CRenderablePrimitive(lineColor, lineColor, style, description) {
    m_dimension = kFlat;
    CreateWideBorder();
    AddVertices(points);
}

CPolyline::~CPolyline() = default;

// Ground sampling.

double CPolyline::Ground(ISceneWindow *window, double longitude, double latitude,
                         GroundHeightAccuracyLevel level) {
    // With no window the ground is 0, so heights above ground and absolute heights come out the
    // same.
    return window ? window->GetGroundHeight(longitude, latitude, level) : 0.0;
}

// Vertex store.

Vector3D CPolyline::SourceToWorld(double x, double y, double z) {
    Vector3D p(x, y, z);
    CCoordSystem::SourceToWorld(p);
    return p;
}

void CPolyline::Store(size_t index, const Vector3D &world) {
    // Geodetic form: x is the height, y the latitude and z the longitude, the angles in radians.
    // The world point is kept beside it so that an unmoved vertex can be drawn without a round
    // trip through the conversions. An index at or past the end appends one vertex, whatever its
    // value, which keeps the two arrays equally long.
    Vector3D stored = world;
    WorldToGeodetic(stored);
    if (index >= m_stored.size()) {
        m_stored.push_back(stored);
        m_givenWorld.push_back(world);
    } else {
        m_stored[index] = stored;
        m_givenWorld[index] = world;
    }
}

Vector3D CPolyline::GetStoredWorld(size_t index) const {
    ScopedLock lock(*this);
    if (index >= m_stored.size())
        return Vector3D();
    // A NaN in x marks a vertex whose given world point no longer counts, so the point is computed
    // from m_stored.
    if (!std::isnan(m_givenWorld[index].x))
        return m_givenWorld[index];
    Vector3D p = m_stored[index];
    GeodeticToWorld(p);
    return p;
}

void CPolyline::ForgetGivenWorld() {
    m_givenWorld.assign(m_stored.size(), Vector3D(std::nan(""), 0.0, 0.0));
}

Vector3D CPolyline::StoredToSource(const Vector3D &stored) {
    Vector3D p = stored;
    GeodeticToWorld(p);
    CCoordSystem::WorldToSource(p);
    return p;
}

void CPolyline::ApplyRelativeFlags(const Vector3D &reference, uint32_t flags, double &x,
                                   double &y, double &z) {
    // The two flags are independent. With a reference of (10, 20, 5), an input of (1, 2, 3)
    // becomes (11, 22, 3) under kRelativeXY and (1, 2, 8) under kRelativeHeight.
    if (flags & kRelativeHeight)
        z += reference.z;
    if (flags & kRelativeXY) {
        x += reference.x;
        y += reference.y;
    }
}

void CPolyline::MarkEdited(uint32_t flags) {
    // A vertex changed without a rebuild still outdates the query's copy.
    m_flags.ClearHeld(LocationFlags::kOverlayVertexCurrent);
    // kNoRebuild leaves these flags alone; the caller must follow with an edit that sets them, as
    // AddVertices does with its last vertex.
    if (!(flags & kNoRebuild))
        m_flags.SetHeld(LocationFlags::kRenderDataDirty | LocationFlags::kBoundingSphereDirty);
}

void CPolyline::RebuildIfDirty() {
    ScopedLock lock(*this);
    RebuildOverlayForQuery();
}

bool CPolyline::AddVertex(double x, double y, double z, uint32_t flags) {
    ScopedLock lock(*this);
    // Waiting heights are absolute while the new one is given in the line's style; they are
    // converted first so that the array holds one kind of height.
    SettleAwaitedHeightsBeforeEdit();
    if (!m_stored.empty())
        ApplyRelativeFlags(StoredToSource(m_stored.back()), flags, x, y, z);
    Store(m_stored.size(), SourceToWorld(x, y, z));
    MarkEdited(flags);
    return true;
}

bool CPolyline::ModifyVertex(int index, double x, double y, double z, uint32_t flags) {
    ScopedLock lock(*this);
    SettleAwaitedHeightsBeforeEdit();
    if (index < 0 || size_t(index) >= m_stored.size())
        return false;
    ApplyRelativeFlags(StoredToSource(m_stored[size_t(index)]), flags, x, y, z);
    Store(size_t(index), SourceToWorld(x, y, z));
    MarkEdited(flags);
    return true;
}

bool CPolyline::DeleteVertex(const int &index) {
    ScopedLock lock(*this);
    if (index < 0 || size_t(index) >= m_stored.size())
        return false;
    m_stored.erase(m_stored.begin() + index);
    m_givenWorld.erase(m_givenWorld.begin() + index);
    MarkEdited(0);
    return true;
}

void CPolyline::SetVertices(std::vector<Vector3D> &vertices) {
    ScopedLock lock(*this);
    m_stored.clear();
    m_givenWorld.clear();
    // Cleared with the old vertices, since the new heights come in the line's style and must not
    // be converted.
    m_heightsAwaitGround = false;
    AddVertices(vertices);
}

bool CPolyline::AddVertices(const std::vector<Vector3D> &vertices) {
    ScopedLock lock(*this);
    bool accepted = true;
    // Of three vertices the first two carry kNoRebuild and the third marks the line stale once. An
    // empty list changes nothing and returns true.
    for (size_t i = 0; i < vertices.size(); ++i)
        accepted = AddVertex(vertices[i].x, vertices[i].y, vertices[i].z,
                             i + 1 < vertices.size() ? kNoRebuild : 0);
    return accepted;
}

bool CPolyline::GetVertex(int index, double &x, double &y, double &z) {
    ScopedLock lock(*this);
    if (index < 0 || size_t(index) >= m_stored.size())
        return false;
    RebuildIfDirty();
    const Vector3D p = StoredToSource(StoredInHeightStyle()[size_t(index)]);
    x = p.x;
    y = p.y;
    z = p.z;
    return true;
}

std::vector<Vector3D> CPolyline::GetVertices() {
    ScopedLock lock(*this);
    RebuildIfDirty();
    std::vector<Vector3D> source;
    source.reserve(m_stored.size());
    for (const Vector3D &stored : StoredInHeightStyle())
        source.push_back(StoredToSource(stored));
    return source;
}

std::vector<kmt::Vector2D> CPolyline::GetVerticesGP() {
    ScopedLock lock(*this);
    std::vector<kmt::Vector2D> points;
    points.reserve(m_stored.size());
    // Pairs of longitude and latitude in radians, straight from the store with no conversion to
    // source coordinates.
    for (const Vector3D &stored : m_stored)
        points.emplace_back(stored.z, stored.y);
    return points;
}

int CPolyline::GetNumofVertices() const {
    ScopedLock lock(*this);
    return int(m_stored.size());
}

bool CPolyline::GetSpline() const {
    ScopedLock lock(*this);
    return m_spline;
}

void CPolyline::SetSpline(bool spline) {
    ScopedLock lock(*this);
    m_spline = spline;
    MarkEdited(0);
}

void CPolyline::StoreWorldVertices(const std::vector<Vector3D> &world) {
    for (const Vector3D &p : world)
        Store(m_stored.size(), p);
    MarkEdited(0);
}

void CPolyline::AppendWorldVertices(const std::vector<Vector3D> &world) {
    ScopedLock lock(*this);
    const HeightStyleCode style = m_heightStyle;
    // World points carry absolute heights, so the vertices already stored are made absolute for
    // the append, then converted back together. Over ground at 100, a stored 5 becomes 105, a new
    // point at 130 joins it, and they end as 5 and 30.
    SetHeightStyle(HeightAbsolute);
    StoreWorldVertices(world);
    SetHeightStyle(style);
}

void CPolyline::ReadWorldVertices(const std::vector<Vector3D> &world) {
    ScopedLock lock(*this);
    const HeightStyleCode style = m_heightStyle;
    SetHeightStyle(HeightAbsolute);
    StoreWorldVertices(world);
    // The style comes back without a conversion: the heights stay absolute.
    CRenderablePrimitive::SetHeightStyle(style);
    // While the flag is set, m_stored holds absolute heights although m_heightStyle is relative,
    // until a settling method or a style change converts them.
    m_heightsAwaitGround = !m_stored.empty() && (m_heightStyle == HeightRelativeToGround ||
                                                 m_heightStyle == HeightRelativeToAnchor);
}

bool CPolyline::HeightsAwaitGround() const {
    ScopedLock lock(*this);
    return m_heightsAwaitGround;
}

// Height style and moves.

void CPolyline::ConvertHeights(std::vector<Vector3D> &stored, HeightStyleCode from,
                               HeightStyleCode to, ISceneWindow *window,
                               double anchorGround) const {
    if (from == to)
        return;
    const auto groundOf = [&](const Vector3D &v) {
        return IsSolid() ? anchorGround : Ground(window, v.z, v.y);
    };
    // Each height goes through its absolute value. Over ground at 100 with the anchor's ground at
    // 90, 5 above ground is 105 absolute and 15 above the anchor. A solid measures its vertices
    // from the anchor's ground alone. The remaining styles take v.x as absolute in both
    // directions.
    for (Vector3D &v : stored) {
        double absolute = v.x;
        if (from == HeightRelativeToGround)
            absolute = groundOf(v) + v.x;
        else if (from == HeightRelativeToAnchor)
            absolute = anchorGround + v.x;
        if (to == HeightRelativeToGround)
            v.x = absolute - groundOf(v);
        else if (to == HeightRelativeToAnchor)
            v.x = absolute - anchorGround;
        else
            v.x = absolute;
    }
}

void CPolyline::SettleAwaitedHeights(ISceneWindow *window, double anchorGround) {
    if (!m_heightsAwaitGround)
        return;
    m_heightsAwaitGround = false;
    const std::vector<Vector3D> before = m_stored;
    ConvertHeights(m_stored, HeightAbsolute, m_heightStyle, window, anchorGround);
    // A converted height no longer belongs with its given point. Without the NaN, a vertex given
    // at 105 and stored as 5 above ground would be drawn at 105 again if the ground later read 0,
    // because its drawing height would then equal the stored 5.
    for (size_t i = 0; i < m_stored.size(); ++i)
        if (m_stored[i].x != before[i].x)
            m_givenWorld[i].x = std::nan("");
}

void CPolyline::SettleAwaitedHeightsBeforeEdit() {
    if (!m_heightsAwaitGround)
        return;
    ISceneWindow *window = GroundWindow();
    // Unlike the rebuild, an edit doesn't wait for settled ground: it converts with the ground
    // heights to be had now.
    SettleAwaitedHeights(window, CurrentTerrainAltitude(window));
    MarkEdited(0);
}

std::vector<Vector3D> CPolyline::StoredInHeightStyle() const {
    std::vector<Vector3D> stored = m_stored;
    if (m_heightsAwaitGround) {
        ISceneWindow *window = GroundWindow();
        ConvertHeights(stored, HeightAbsolute, m_heightStyle, window,
                       CurrentTerrainAltitude(window));
    }
    return stored;
}

void CPolyline::SetHeightStyle(HeightStyleCode style) {
    ScopedLock lock(*this);
    if (IsSolid() && (style == HeightRelativeToAnchor || style == HeightClampToGround))
        return;
    // Read before the flag is cleared and the base takes the new style, so it describes the
    // heights as they still lie in m_stored.
    const HeightStyleCode from = StoredHeightStyle();
    m_heightsAwaitGround = false;
    if (style != from) {
        ISceneWindow *window = GroundWindow();
        const bool usesTerrain =
            IsSolid() || style == HeightRelativeToAnchor || from == HeightRelativeToAnchor;
        const double terrain = usesTerrain ? CurrentTerrainAltitude(window) : 0.0;
        const std::vector<Vector3D> before = m_stored;
        ConvertHeights(m_stored, from, style, window, terrain);
        for (size_t i = 0; i < m_stored.size(); ++i)
            if (m_stored[i].x != before[i].x)
                m_givenWorld[i].x = std::nan("");
    }
    CRenderablePrimitive::SetHeightStyle(style);
    MarkEdited(0);
}

bool CPolyline::SetPosition(double x, double y, double z, double yaw, double pitch, double roll,
                            uint32_t flags) {
    ScopedLock lock(*this);
    // Settling and rebuilding first bring m_position to the anchor of the present vertices; the
    // shift below is measured from it and would be wrong against a stale one.
    SettleAwaitedHeightsBeforeEdit();
    RebuildIfDirty();
    // The anchor stands at the mean longitude and latitude of the vertices.
    Vector3D before = m_position;
    WorldToGeodetic(before);
    const double terrainBefore = UseAnchorGroundOf(GroundWindow());
    if (!CRenderable::SetPosition(x, y, z, yaw, pitch, roll, flags))
        return true;
    Vector3D after = m_position;
    WorldToGeodetic(after);
    double dh = after.x - before.x;
    // The height above ground carries over, not the altitude: from 105 over ground at 100 to 130
    // over ground at 120, dh is 10 - 5 = 5, where an absolute line would move by 25.
    if (m_heightStyle != HeightAbsolute)
        dh = (after.x - m_terrainAltitude) - (before.x - terrainBefore);
    const double dlat = after.y - before.y;
    double dlon = after.z - before.z;
    // Takes the short way round: a step from 179 to -179 degrees is -358, and becomes 2.
    dlon -= std::round(dlon / kmt::math::kTwoPi) * kmt::math::kTwoPi;
    // The anchor stayed, so just the frame's rotation needs renewing and the given world points
    // remain valid.
    if (dh == 0.0 && dlat == 0.0 && dlon == 0.0) {
        m_flags.SetHeld(LocationFlags::kRotationDirty);
        return true;
    }
    ForgetGivenWorld();
    for (Vector3D &v : m_stored) {
        v.x += dh;
        v.y += dlat;
        v.z += dlon;
    }
    MarkEdited(0);
    m_flags.SetHeld(LocationFlags::kRotationDirty);
    return true;
}

// Rebuild (render thread, or a getter that finds the geometry stale).

double CPolyline::DrawingHeight(ISceneWindow *window, const Vector3D &v) const {
    switch (StoredHeightStyle()) {
    case HeightClampToGround:
        return Ground(window, v.z, v.y);
    case HeightRelativeToGround:
        // A solid's vertices share m_anchorAltitude, so its base is level; a line takes the ground
        // under each vertex, so 5 above ground at 100 is drawn at 105.
        return IsSolid() ? m_anchorAltitude : Ground(window, v.z, v.y) + v.x;
    case HeightRelativeToAnchor:
        return IsSolid() ? m_anchorAltitude : m_terrainAltitude + v.x;
    default:
        return IsSolid() ? m_anchorAltitude : v.x;
    }
}

void CPolyline::FillGeographicRing(std::vector<Vector3D> &ring) const {
    // Longitudes taken a turn round where a line crosses 180 degrees, so the
    // mean falls on the line and not half a globe away.
    ring.clear();
    ring.reserve(m_stored.size());
    for (const Vector3D &v : m_stored)
        ring.emplace_back(0.0, v.y, v.z);
    UnwrapLongitudes(ring);
}

void CPolyline::MeanLongitudeLatitude(const std::vector<Vector3D> &ring, double &longitude,
                                      double &latitude) {
    // The ring must not be empty, because the sums are divided by its size; both callers return
    // earlier for fewer than two vertices. Unwrapped, 179 and 181 degrees average to 180; as 179
    // and -179 they would give 0.
    longitude = latitude = 0.0;
    for (const Vector3D &g : ring) {
        longitude += g.z;
        latitude += g.y;
    }
    longitude /= double(ring.size());
    latitude /= double(ring.size());
}

double CPolyline::CurrentTerrainAltitude(ISceneWindow *window) const {
    // Clean geometry already holds it; stale geometry asks the ground under
    // the anchor the rebuild would place, without rebuilding (a project file
    // being read converts every line's heights).
    if (!(m_flags & LocationFlags::kRenderDataDirty) || m_stored.size() < 2)
        return m_terrainAltitude;
    std::vector<Vector3D> ring;
    FillGeographicRing(ring);
    double longitude = 0.0, latitude = 0.0;
    MeanLongitudeLatitude(ring, longitude, latitude);
    return Ground(window, longitude, latitude);
}

// Runs in a fixed order: the mean position gives the anchor, the anchor gives the frame, and the
// ring is then measured from that anchor into local coordinates. The overlay copy is published
// last, since it reads the ring and the circle made here.
void CPolyline::UpdateOverlayVertex() {
    ScopedLock lock(*this);
    const size_t n = m_stored.size();
    if (n < 2) {
        m_worldRing.clear();
        return;
    }
    ISceneWindow *window = GroundWindow();
    FillGeographicRing(m_geographicRing);
    double meanLongitude = 0.0, meanLatitude = 0.0;
    MeanLongitudeLatitude(m_geographicRing, meanLongitude, meanLatitude);
    const double anchorGround = Ground(window, meanLongitude, meanLatitude);
    // Heights converted against ground that is still loading would stay wrong once stored, so
    // without settled ground they remain absolute and a later rebuild tries again. This must
    // precede the mean below, which sums the stored heights.
    if (!window || window->IsGroundSettled())
        SettleAwaitedHeights(window, anchorGround);
    double meanHeight = 0.0;
    for (const Vector3D &v : m_stored)
        meanHeight += v.x;
    // Heights 10 and 20 over ground at 100 put the anchor at 115, or at 15 if they are absolute. A
    // clamped line ignores its stored heights and is anchored on the ground itself.
    meanHeight = m_heightStyle == HeightClampToGround ? 0.0 : meanHeight / double(n);
    double anchor =
        StoredHeightStyle() == HeightAbsolute ? meanHeight : anchorGround + meanHeight;
    Vector3D position(anchor, meanLatitude, meanLongitude);
    GeodeticToWorld(position);
    // An anchor that moved by rounding only stays (a line read back from a
    // file keeps the position it was written with).
    if ((position - m_position).Length() < kGivenWorldTolerance)
        position = m_position;
    m_position = position;
    m_renderPosition = position;

    // The circle that the terrain overlays test against.
    BoundingSphere circle;
    for (const Vector3D &g : m_geographicRing)
        circle.ExpandBy(g);
    // The circle's centre within half a turn of 0, where the tiles are.
    m_overlayCenterLongitude =
        meanLongitude - std::round(meanLongitude / kmt::math::kTwoPi) * kmt::math::kTwoPi;
    m_overlayCenterLatitude = meanLatitude;
    // The stored centre is the mean of the vertices, not the circle's own centre, so the radius
    // grows by the larger of the two offsets between them: 0.010 with offsets 0.002 and 0.001
    // gives 0.012.
    m_overlayRadius = float(circle.radius + std::max(std::fabs(circle.center.z - meanLongitude),
                                                     std::fabs(circle.center.y - meanLatitude)));

    ComputeRSMatrix();
    // The window being culled, not necessarily the current viewer's.
    m_terrainAltitude = anchorGround;

    m_worldRing.clear();
    std::vector<Vector3D> controls;
    std::vector<Vector3D> &points = m_spline ? controls : m_worldRing;
    points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Vector3D &v = m_stored[i];
        Vector3D p(DrawingHeight(window, v), v.y, v.z);
        if (std::fabs(p.x - v.x) < kGivenWorldTolerance && !std::isnan(m_givenWorld[i].x)) {
            p = m_givenWorld[i];
        } else {
            GeodeticToWorld(p);
        }
        points.push_back(p);
    }
    if (m_spline) {
        const bool open = GetType() == kType;
        std::vector<Vector3D> knots;
        if (open) {
            knots = controls;
        } else {
            knots.reserve(n + 3);
            // A closed ring borrows neighbours at its ends so that the tangents run smoothly
            // through the seam: four points become 3, 0, 1, 2, 3, 0, 1.
            knots.push_back(controls.back());
            knots.insert(knots.end(), controls.begin(), controls.end());
            knots.push_back(controls[0]);
            knots.push_back(controls[1]);
        }
        Spline spline;
        spline.SetAutoCompute(false);
        for (const Vector3D &k : knots)
            spline.AddPoint(k);
        spline.ComputeTangents();
        // n is at least 2 here, so n - 2 can't wrap. A closed ring of four points uses segments 1
        // to 4 and then adds knot 5, which repeats the first point and closes the course.
        const size_t first = open ? 0 : 1;
        const size_t last = open ? n - 2 : n;
        m_worldRing.reserve((last - first + 1) * kSplineSamples + 1);
        for (size_t i = first; i <= last; ++i) {
            const double h0 = knots[i].Length() - kEarthRadius;
            const double h1 = knots[i + 1].Length() - kEarthRadius;
            m_worldRing.push_back(knots[i]);
            for (int j = 1; j < kSplineSamples; ++j) {
                const double t = double(j) / kSplineSamples;
                Vector3D p = spline.Evaluate(uint32_t(i), t);
                WorldToGeodetic(p);
                // Only the course follows the curve; heights run straight.
                p.x = h0 + (h1 - h0) * t;
                GeodeticToWorld(p);
                m_worldRing.push_back(p);
            }
        }
        m_worldRing.push_back(knots[open ? n - 1 : n + 1]);
    }

    m_localRing.clear();
    m_localRing.reserve(m_worldRing.size());
    m_boundingBox.MakeInvalid();
    // East, north and up at the anchor. Unturned, they are the frame's axes
    // that ComputeRSMatrix just made from this position (the family keeps
    // the shared frame); turned, they are made here.
    Vector3D east, north, up;
    if (m_yaw == 0.0 && m_pitch == 0.0 && m_roll == 0.0) {
        east = FrameAxis(0);
        north = FrameAxis(1);
        up = FrameAxis(2);
    } else {
        FrameAxesAt(position, false, 0.0, 0.0, 0.0, east, north, up);
    }
    for (const Vector3D &w : m_worldRing) {
        // Offsets are taken in double from the anchor, so the local ring holds small numbers that
        // survive the cut to float in FillLineBuffers.
        const Vector3D d = w - position;
        const Vector3D local(east.Dot(d), north.Dot(d), up.Dot(d));
        m_localRing.push_back(local);
        m_boundingBox.Combine(local);
    }
    BoundRing();
    m_flags |= LocationFlags::kShapeBit;
    SetAppearanceDirty();
    BakeupOverlayData();
}

void CPolyline::BoundRing() {
    BoundingSphere bounds;
    for (const Vector3D &w : m_worldRing)
        bounds.ExpandBy(w);
    m_bsCenter = bounds.center;
    m_bsRadius = bounds.radius;
}

// Makes a quick sphere without a rebuild: it samples the ground at mesh accuracy and skips the
// spline and the given points. With no window it returns with the flag still set. kRenderDataDirty
// is left alone, so a full rebuild that was due still comes and replaces the sphere.
void CPolyline::UpdateFastBS() {
    ScopedLock lock(*this);
    ISceneWindow *window = GroundWindow();
    if (!window)
        return;
    BoundingSphere bounds;
    for (const Vector3D &v : m_stored) {
        double height = v.x;
        if (m_heightStyle == HeightClampToGround)
            height = Ground(window, v.z, v.y, GroundHeightMesh);
        else if (StoredHeightStyle() != HeightAbsolute)
            height = Ground(window, v.z, v.y, GroundHeightMesh) + v.x;
        Vector3D p(height, v.y, v.z);
        GeodeticToWorld(p);
        bounds.ExpandBy(p);
    }
    if (!bounds.IsEmpty()) {
        m_bsCenter = bounds.center;
        m_bsRadius = bounds.radius;
    }
    m_boundingBox.MakeInvalid();
    m_flags &= ~LocationFlags::kBoundingSphereDirty;
}

void CPolyline::PublishOverlayPoints() {
    // The loader's copy holds the course of a clamped line: its spline
    // samples, or its vertices, round the circle's centre.
    if (m_heightStyle == HeightClampToGround && m_spline) {
        m_geographicRing.clear();
        for (Vector3D w : m_worldRing) {
            WorldToGeodetic(w);
            m_geographicRing.emplace_back(0.0, w.y, w.z);
        }
    }
    if (!m_geographicRing.empty()) {
        // Unwrapped against the first point; brought within a turn of the centre.
        UnwrapLongitudes(m_geographicRing);
        const double turn = kmt::math::kTwoPi;
        // A first point at 181 degrees with the centre at -179 is a full turn off, so the ring
        // shifts by -360 degrees as a whole.
        const double shift =
            std::round((m_overlayCenterLongitude - m_geographicRing.front().z) / turn) * turn;
        for (Vector3D &g : m_geographicRing)
            g.z += shift;
    }
    // Solids stand on their own walls and never join the terrain overlays,
    // whose loaders are the copy's only readers.
    if (!IsSolid())
        PublishOverlayCopy(m_geographicRing.size());
}

void CPolyline::BakeupOverlayData() {
    ScopedLock lock(*this);
    PublishOverlayPoints();
}

void CPolyline::OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) {
    // Guards the published copy with its own lock; the object's lock isn't taken here. With no
    // offsets in the copy there is nothing to draw.
    platform::CriticalSectionGuard guard(m_overlayData.lock);
    if (m_overlayData.offsets.empty() || !CullOverlay(canvas))
        return;
    DrawOverlay(canvas, container, false, false);
}

// Render data and drawing.

void CPolyline::FillLineBuffers(bool closed) {
    const size_t m = m_localRing.size();
    std::vector<float> floats;
    floats.reserve(3 * m);
    for (const Vector3D &p : m_localRing)
        floats.insert(floats.end(), {float(p.x), float(p.y), float(p.z)});
    std::vector<int> pairs;
    if (m >= 2) {
        // Four points give the pairs 0-1, 1-2 and 2-3, and a closed ring adds 3-0 through the
        // modulo. Fewer than two points leave the index list empty.
        const size_t edges = closed ? m : m - 1;
        pairs.reserve(2 * edges);
        for (size_t i = 0; i < edges; ++i)
            pairs.insert(pairs.end(), {int(i), int((i + 1) % m)});
    }
    m_lineVertices.LoadData(floats);
    m_lineVertices.SetNeedUpload(true);
    UpdateLineIndexBuffer(pairs.data(), int(pairs.size()));
    if (m_wideBorder)
        m_wideBorder->SetGeometryChanged();
}

std::vector<uint32_t> CPolyline::GetLineIndices() {
    ScopedLock lock(*this);
    const uint32_t *p = Buffers().lineIndices.GetUnsignedPointer();
    return p ? std::vector<uint32_t>(p, p + m_lineIndexCount) : std::vector<uint32_t>();
}

void CPolyline::UpdateRenderData() {
    ScopedLock lock(*this);
    if (m_stored.size() < 2)
        return;
    UpdateOverlayVertex();
    // Emptied before filling, because a clamped line fills neither buffer and would otherwise keep
    // showing its former strip.
    std::vector<float> none;
    m_lineVertices.LoadData(none);
    UpdateLineIndexBuffer(nullptr, 0);
    const bool clamped = m_heightStyle == HeightClampToGround;
    FillRenderBuffers(clamped);
    // A clamped shape is drawn by the terrain overlays, from their copy.
    if (clamped)
        SetAppearanceDirty();
    m_flags &= ~LocationFlags::kRenderDataDirty;
    m_flags |= LocationFlags::kShapeBit;
}

void CPolyline::FillRenderBuffers(bool clamped) {
    if (!clamped)
        FillLineBuffers(false);
}

void CPolyline::UpdateRenderLineData() {
    ScopedLock lock(*this);
    if (!m_wideBorder)
        return;
    // Cleared before the tests, so a line that becomes clamped or thin drops its former strip.
    m_wideBorder->Clear();
    if (m_heightStyle == HeightClampToGround || std::fabs(m_lineWidth) < kThinLineWidth ||
        m_localRing.size() < 2)
        return;
    const bool closed = GetType() != kType;
    // Five points make four segments in an open line and five in a closed one.
    const int segments = int(m_localRing.size()) - (closed ? 0 : 1);
    m_wideBorder->BuildWideLineStrip(segments, m_localRing, m_lineWidth, closed);
}

void CPolyline::Update() {
    CRenderablePrimitive::Update();
    ScopedLock lock(*this);
    // Rebuilt frame after frame until the ground the read heights wait for
    // is known.
    if (m_heightsAwaitGround)
        m_flags |= LocationFlags::kRenderDataDirty;
}

void CPolyline::Draw() {
    ScopedLock lock(*this);
    if (m_stored.size() < 2)
        return;
    // A copy: the stored frame keeps no render-origin translation.
    kmt::Matrix4D frame = m_rsMatrix;
    DrawInFrame(frame, m_position, [this] { DrawShape(); });
}

void CPolyline::DrawShape() {
    if (m_vertexCount > 0) {
        Buffers().vertices.Enable(0);
        DrawFace(GL_TRIANGLES, true);
        Buffers().vertices.Disable();
    }
    DrawOutline();
}

void CPolyline::DrawOutline() {
    glDisable(GL_TEXTURE_2D);
    // UpdateRenderData leaves this buffer empty for a clamped line, so no outline is drawn from
    // here.
    if (m_lineVertices.GetCount() == 0)
        return;
    m_lineVertices.Enable(0);
    DrawBorder(-1);
    m_lineVertices.Disable();
}

// Buffer zones (host thread). The source's lock is left before the scene
// lock is taken for the insertion.

bool CPolyline::BufferSource(std::vector<Vector3D> &points, std::string &groupId,
                             double &height) {
    ScopedLock lock(*this);
    CGroup *group = GetParentGroup();
    points = GetVertices();
    if (!group || points.empty())
        return false;
    // The group is passed on by its id, so no pointer to it is held after the lock is left.
    groupId = group->GetID();
    double x, y, yaw, pitch, roll;
    GetPosition(x, y, height, yaw, pitch, roll);
    return true;
}

C2DPolygon *CPolyline::Buffer(double distance, int segments) {
    std::vector<Vector3D> points;
    std::string groupId;
    double height = 0.0;
    if (!BufferSource(points, groupId, height))
        return nullptr;
    return BufferZone::AddToGroup(ZoneRing(points, distance, segments, height), groupId,
                                  GetHeightStyle());
}

std::vector<Vector3D> CPolyline::ZoneRing(const std::vector<Vector3D> &points, double distance,
                                          int segments, double height) const {
    return BufferZone::OfLine(points, distance, segments, BufferSettings::Current(), height);
}
