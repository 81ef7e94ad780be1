/*
 * Turns line features into something to draw, drape or pick. A build sorts the features into style
 * groups and then takes one of two paths: world-placed vertices relative to the block centre, or
 * longitude and latitude records for the terrain overlay. Drawing, altitude updates and picking
 * all work on the part records and the vertex floats of the first path, and overlay tiles are
 * painted from the records of the second. Both paths index the same table of style keys by group
 * number. The centre, the block matrix and its inverse have to be settled before the first vertex
 * is written.
 */
#include "FeatureLayer/CFeatureBlockLine.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <map>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "FeatureLayer/DrapedRecords.h"
#include "FeatureLayer/FeatureSelectionColor.h"
#include "core/CCoordSystem.h"
#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "core/GeometryQueries.h"
#include "core/MathConstants.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "picking/PickKernels.h"
#include "primitives/RectPolygonClipper.h"
#include "scene/SceneWindow.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"

using kmt::Vector3D;

namespace {

// Radians in one degree: feature points come in degrees, while the geodetic conversion and the
// overlay work in radians.
constexpr double kDegrees = 3.14159265358979323846 / 180.0;
// Ribbons wider than this are drawn at this width.
constexpr float kMaxRibbonWidth = 10000.0f;
// Colours fainter than this are not drawn at all.
constexpr float kMinimumAlpha = 0.01f;
// The ray-with-list pick passes over parts fading out at their window's edge.
constexpr float kMinimumPickFade = 0.3f;

// Style values are evaluated against one feature's attributes, so features of the same block can
// differ in width, altitude or visibility window. A style value that is not set gives the
// fallback.
double Evaluate(const StyleValuePtr &value, StyleAttributeMap &attributes, double fallback) {
    return value ? StyleValueToDouble(value->GetValue(attributes), fallback) : fallback;
}

// A colour that is not set becomes opaque white. The packed order is red in the lowest byte up to
// alpha in the highest.
uint32_t EvaluateColor(const StyleValuePtr &value, StyleAttributeMap &attributes) {
    return value ? HexStringToColor(value->GetValue(attributes).ToText()) : 0xFFFFFFFFu;
}

float AlphaOf(uint32_t color) {
    return float(color >> 24) / 255.0f;
}

// Unpacks from the lowest byte up, the order glColor4ubv reads: 0xFF0000FF gives the bytes 255, 0,
// 0, 255, an opaque red.
void SetColor(uint32_t color) {
    const GLubyte bytes[4] = {GLubyte(color), GLubyte(color >> 8), GLubyte(color >> 16),
                              GLubyte(color >> 24)};
    glColor4ubv(bytes);
}

// The fade scales alpha alone: alpha byte 128 with a fade of 0.5 comes to about 0.25, and the hue
// stays as it was. Blending must be on for it to show.
void SetFadedColor(uint32_t color, float fade) {
    glColor4f(float(color & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
              float((color >> 16) & 0xFF) / 255.0f, AlphaOf(color) * fade);
}

Vector3D Normalized(Vector3D v) {
    v.Normalize(); // a zero vector stays zero
    return v;
}

// The points a ribbon of width w keeps: none closer than a fifth of the
// width to the last kept one, the part's last point always.
std::vector<uint32_t> ThinRibbon(const std::vector<Vector3D> &placed, float width) {
    std::vector<uint32_t> kept;
    // The limit is squared to match DistanceSquared. A width of 10 gives 2 * 2 = 4, so a point has
    // to be more than 2 units from the last kept one.
    const double limit = 0.2 * double(width) * 0.2 * double(width);
    for (uint32_t i = 0; i < placed.size(); ++i) {
        if (kept.empty() || DistanceSquared(placed[i], placed[kept.back()]) > limit) {
            kept.push_back(i);
        } else if (i + 1 == placed.size()) {
            // The ribbon must end on the part's true end. With width 10 and points at 0, 1, 5 and
            // 6 along a line, 0 and 5 are kept, then 6 takes the place of 5 and the result is {0,
            // 3}. If just the first point is kept so far, the last one is added instead, or no
            // segment would be left.
            if (kept.size() >= 2)
                kept.back() = i;
            else
                kept.push_back(i);
        }
    }
    return kept;
}

// The features of one style group in ascending id order.
using LineGroups = std::map<GeometryLodInfo, std::vector<CFeatureGeometry *>>;

// Points of part k of a feature.
std::pair<size_t, size_t> PartRange(const CFeatureGeometry &feature, size_t k) {
    // Needs k below PartCount, since it reads the start after k. Starts outside the array are
    // pulled into it and an end before its begin gives an empty range: with 10 points, starts 8
    // and 20 give {8, 10}, and starts 8 and 3 give {8, 8}.
    const size_t size = feature.points.size();
    const size_t begin = std::min<size_t>(size_t(std::max(feature.partStarts[k], 0)), size);
    const size_t end = std::min<size_t>(size_t(std::max(feature.partStarts[k + 1], 0)), size);
    return {begin, std::max(begin, end)};
}

// The starts array carries one closing entry, so n parts have n + 1 entries. Fewer than two
// entries mean no part, which also keeps the subtraction from wrapping at zero.
size_t PartCount(const CFeatureGeometry &feature) {
    return feature.partStarts.size() < 2 ? 0 : feature.partStarts.size() - 1;
}

} // namespace

CFeatureBlock *CFeatureBlockLine::Make(CFeatureLayer *layer, int64_t blockId, int32_t) {
    return new CFeatureBlockLine(layer, blockId);
}

CFeatureBlockLine::CFeatureBlockLine(CFeatureLayer *layer, int64_t blockId)
    : CFeatureBlock(layer, blockId) {
    m_localBox.MakeInvalid();
    m_vertexBuffer.SetType(CVertexBuffer::VERTEX);
    m_vertexBuffer.SetMode(CVertexBuffer::STATIC);
    m_indexBuffer.SetType(CVertexBuffer::INDEX);
    m_indexBuffer.SetMode(CVertexBuffer::STATIC);
}

// Feature points hold longitude, latitude and height in x, y, z; the geodetic triple holds them
// the other way round, angles in radians. The point (90, 45, 100) with an offset of 5 goes in as
// (105, 0.785, 1.571) and is converted in place to a world position.
Vector3D CFeatureBlockLine::PlacePoint(const Vector3D &point, double offset) {
    Vector3D world(point.z + offset, point.y * kDegrees, point.x * kDegrees);
    GeodeticToWorld(world);
    return world;
}

// The block matrix's first three columns (GL order) carry local x, y and z
// into the world; the frame need not be orthogonal (its east axis comes from
// the geodetic bound, its up from the world centre), so world directions go
// back through the inverse.
void CFeatureBlockLine::UpdateLocalFrame() {
    const float *m = m_blockMatrix.m;
    const Vector3D a(m[0], m[1], m[2]), b(m[4], m[5], m[6]), c(m[8], m[9], m[10]);
    // Inverse by cross products: each row is at right angles to two of the columns, and its dot
    // product with the third is the determinant. With columns (2,0,0), (0,1,0), (0,0,1) the
    // determinant is 2 and the first row becomes (0.5,0,0), so world (2,0,0) maps back to local x
    // = 1.
    const Vector3D rows[3] = {b ^ c, c ^ a, a ^ b};
    const double det = a.Dot(rows[0]);
    // A flattened matrix has no inverse. The rows then become zero and local positions collapse to
    // the origin, instead of filling the buffer with infinities.
    const double k = std::fabs(det) > 1e-12 ? 1.0 / det : 0.0;
    for (int i = 0; i < 3; ++i)
        m_toLocal[i] = rows[i] * k;
}

// For directions and offsets, which must not have the block centre subtracted. The result has the
// input's length only as far as the block's axes are orthogonal unit vectors.
Vector3D CFeatureBlockLine::ToLocalDirection(const Vector3D &d) const {
    return {m_toLocal[0].Dot(d), m_toLocal[1].Dot(d), m_toLocal[2].Dot(d)};
}

// The centre is subtracted in double before anything narrows to float. A float near 6.4 million,
// the earth's radius in metres, moves in steps of 0.5, while the small remainder keeps fine
// detail.
Vector3D CFeatureBlockLine::ToLocal(const Vector3D &world) const {
    return ToLocalDirection(world - m_center);
}

// The way back from a stored vertex to the world, used by the picks. It adds the double centre
// last, for the same precision reason as in ToLocal.
Vector3D CFeatureBlockLine::ToWorld(const float *local) const {
    const float *m = m_blockMatrix.m;
    const double x = local[0], y = local[1], z = local[2];
    return m_center + Vector3D(m[0] * x + m[4] * y + m[8] * z, m[1] * x + m[5] * y + m[9] * z,
                               m[2] * x + m[6] * y + m[10] * z);
}

// The layer's altitude mode decides which records exist at all: clamped lines get overlay records
// and the others get vertices. Without a layer or a polyline style the build fails and returns
// false.
bool CFeatureBlockLine::OnCreate(FeatureGeometryMap &features) {
    ScopedLock lock(*this);
    if (!m_layer)
        return false;
    if (m_layer->GetAltitudeMode() == CFeatureLayer::kClampToGround)
        return BuildBlockDataOverlay(features);
    return BuildBlockData(features);
}

// The style's type tag and its real class both have to say polyline; otherwise the result is null
// and the builds give up.
const CFeatureStylePolyline *CFeatureBlockLine::LineStyle() const {
    const CFeatureStyle *style = m_layer ? m_layer->GetLayerStyle() : nullptr;
    return style && style->m_eFeatureType == CFeatureStyle::Polyline
               ? dynamic_cast<const CFeatureStylePolyline *>(style)
               : nullptr;
}

// Works out the group key of one feature, and as a side effect narrows the visibility window of
// the whole block, so it has to run for each feature that is built.
GeometryLodInfo CFeatureBlockLine::GroupKey(const CFeatureStylePolyline &style,
                                            StyleAttributeMap &attributes, bool draped) {
    const double minimum = Evaluate(style.m_pLODMin, attributes, 0.0);
    const double maximum = Evaluate(style.m_pLODMax, attributes, 1e16);
    // The block's window is the part all its features share.
    m_minVisibleDistance = std::max(m_minVisibleDistance, minimum);
    // A window of 0 to 5000 followed by one of 1000 to 8000 narrows the block to 1000 to 5000.
    // Draw tests this shared window to choose between whole batches and single parts.
    m_maxVisibleDistance = std::min(m_maxVisibleDistance, maximum);
    GeometryLodInfo key = GeometryLodInfo::ForWindow(minimum, maximum);
    key.lineStyle = uint32_t(style.m_nLineStyle);
    key.lineColor = EvaluateColor(style.m_pLineColor, attributes);
    // Zero or less means a thin GL line; a positive width is in world units and means a ribbon.
    key.lineWidth = float(Evaluate(style.m_pLineWidth, attributes, 0.0));
    // Draped lines are painted over a casing in their back colour.
    key.backColor = draped ? EvaluateColor(style.m_pBackColor, attributes) : 0u;
    // Lines that are not draped get constants for the back and fill colours, so features that
    // differ in nothing else still fall into one group.
    key.fillColor = draped ? key.backColor : 0xFFFFFFFFu;
    return key;
}

// Works in two passes. The first finds the bound, the groups and the sizes to reserve; the second
// writes the vertices, which need the centre and matrix that come out of the first.
bool CFeatureBlockLine::BuildBlockData(FeatureGeometryMap &features) {
    const CFeatureStylePolyline *style = LineStyle();
    if (!style)
        return false;

    BoundingSphere bound;
    bound.MakeEmpty();
    LineGroups groups;
    size_t partTotal = 0, floatTotal = 0;
    for (auto &[id, feature] : features) {
        if (!feature)
            continue;
        StyleAttributeMap &attributes = feature->attributes;
        const double offset = Evaluate(style->m_pAltitude, attributes, 0.0);
        for (const Vector3D &point : feature->points)
            bound.ExpandBy(PlacePoint(point, offset));
        const GeometryLodInfo key = GroupKey(*style, attributes, false);
        groups[key].push_back(feature);
        for (size_t k = 0; k < PartCount(*feature); ++k) {
            const auto [begin, end] = PartRange(*feature, k);
            if (end == begin)
                continue;
            ++partTotal;
            // Three floats a vertex: a ribbon segment is a quad of 4 vertices, a thin one a pair
            // of 2. A part of 5 points has 4 segments, so 48 or 24 floats. Thinning can make a
            // ribbon need less; this is only a reservation.
            floatTotal += (key.lineWidth > 0.0f ? 12 : 6) * (end - begin - 1);
        }
    }

    m_center = bound.IsEmpty() ? Vector3D() : bound.center;
    m_radius = bound.IsEmpty() ? 0.0 : bound.radius;
    // The x of the geodetic centre is a height, as in PlacePoint's triple: how far the sphere's
    // centre lies above the earth radius. It is filled in before the block matrix is computed.
    m_geoBound.center.x = m_center.Length() - CCoordSystem::kEarthRadius;
    ComputeBlockMatrix();
    // Has to follow ComputeBlockMatrix, whose columns it inverts, and come before PartVertices,
    // which goes through ToLocal for each vertex.
    UpdateLocalFrame();
    m_localBox.MakeInvalid();
    m_lineBatches.clear();
    m_lineParts.clear();
    m_drawRecords.clear();
    m_drawRecords.reserve(groups.size());
    m_lineBatches.reserve(groups.size());
    m_lineParts.reserve(partTotal);
    std::vector<float> floats;
    floats.reserve(floatTotal);

    // Groups are written one after another, so each fills one unbroken vertex range that a single
    // GL call can draw. If group 0 is a thin part of 3 points it takes vertices 0 to 3; a ribbon
    // of 2 points in group 1 then starts at 4 with a count of 4.
    for (auto &[key, members] : groups) {
        const int32_t group = int32_t(m_drawRecords.size());
        m_drawRecords.push_back(key);
        const int32_t groupFirst = int32_t(floats.size() / 3);
        for (CFeatureGeometry *feature : members) {
            const double offset = Evaluate(style->m_pAltitude, feature->attributes, 0.0);
            for (size_t k = 0; k < PartCount(*feature); ++k) {
                const auto [begin, end] = PartRange(*feature, k);
                if (end == begin)
                    continue;
                LinePartRecord part;
                part.featureId = feature->featureId;
                part.group = group;
                part.firstVertex = int32_t(floats.size() / 3);
                part.centroidLongitude = feature->centroid.x;
                part.centroidLatitude = feature->centroid.y;
                part.baseHeight = feature->centroid.z;
                // Kept apart from baseHeight, which altitude updates overwrite: this is the height
                // to go back to when the ground is not used.
                part.centroidAltitude = feature->centroid.z;
                // Only positive widths are capped. Zero and negative ones pass through unchanged,
                // as the sign is what later tells a thin line from a ribbon.
                part.width = key.lineWidth > 0.0f ? std::min(key.lineWidth, kMaxRibbonWidth)
                                                  : key.lineWidth;
                part.heightOffset = float(offset);
                // The part keeps its own copy of the geographic points, because OnAltitudeUpdate
                // has to place them again long after the build.
                part.points.assign(feature->points.begin() + std::ptrdiff_t(begin),
                                   feature->points.begin() + std::ptrdiff_t(end));
                std::vector<Vector3D> placed;
                placed.reserve(part.points.size());
                for (const Vector3D &point : part.points)
                    placed.push_back(PlacePoint(point, part.heightOffset));
                // Thinning is done once, here. Later updates reuse the same indices, which is why
                // the vertex count of a part stays the same when its heights change.
                if (part.width > 0.0f)
                    part.keptPoints = ThinRibbon(placed, part.width);
                PartVertices(part, placed, floats, true);
                // A part with a single point comes out with 0 vertices but still gets a record,
                // which the picks and altitude updates pass over.
                part.vertexCount = int32_t(floats.size() / 3) - part.firstVertex;
                m_lineParts.push_back(std::move(part));
            }
        }
        m_lineBatches.push_back({group, groupFirst, int32_t(floats.size() / 3) - groupFirst});
    }
    m_vertexBuffer.LoadData(floats);
    m_vertexBuffer.SetNeedUpload(true);
    return true;
}

// Appends one part's vertices to `out`, from world positions that match part.points one to one.
// With growBounds it also grows the block's local box and sets the part's sphere; an altitude
// update passes false and leaves both as the build set them.
void CFeatureBlockLine::PartVertices(LinePartRecord &part, const std::vector<Vector3D> &placed,
                                     std::vector<float> &out, bool growBounds) {
    BoundingSphere sphere;
    sphere.MakeEmpty();
    auto emit = [&](const Vector3D &local) {
        out.push_back(float(local.x));
        out.push_back(float(local.y));
        out.push_back(float(local.z));
        // The box grows by the floats just stored, not by the doubles they came from, so rounding
        // cannot leave a stored vertex outside it.
        if (growBounds)
            m_localBox.Combine(Vector3D(double(out[out.size() - 3]), double(out[out.size() - 2]),
                                        double(out.back())));
    };
    if (part.width <= 0.0f) {
        // Inner points are written twice: 3 points give 0, 1, 1, 2. As independent pairs, many
        // parts can share one GL_LINES call without being joined to each other.
        for (size_t i = 0; i + 1 < placed.size(); ++i) {
            sphere.ExpandBy(placed[i]);
            sphere.ExpandBy(placed[i + 1]);
            emit(ToLocal(placed[i]));
            emit(ToLocal(placed[i + 1]));
        }
    } else {
        const size_t k = part.keptPoints.size();
        std::vector<Vector3D> kept(k), sides(k);
        for (size_t j = 0; j < k; ++j)
            kept[j] = placed[std::min<size_t>(part.keptPoints[j], placed.size() - 1)];
        for (size_t j = 0; j + 1 < k; ++j) {
            // The world origin is the earth's centre, so a normalized position points straight up
            // there. The cross product with it gives a level direction to the right of travel, and
            // the ribbon lies flat along the ground.
            const Vector3D up = Normalized(kept[j]);
            const Vector3D along = Normalized(kept[j + 1] - kept[j]);
            const Vector3D across = Normalized(along ^ up);
            // Each point blends the side directions of the segments that meet in it, so
            // neighbouring quads share their corners and leave no gap. For a right-angle bend,
            // (1,0,0) and (0,1,0) blend to about (0.71,0.71,0). The length is brought back to 1,
            // so sharp bends grow no spikes.
            sides[j] = Normalized(sides[j] + across);
            sides[j + 1] = Normalized(sides[j + 1] + across);
        }
        for (size_t j = 0; j < k; ++j) {
            sides[j] = ToLocalDirection(sides[j] * (double(part.width) * 0.5));
            sphere.ExpandBy(kept[j]);
        }
        for (size_t j = 0; j + 1 < k; ++j) {
            const Vector3D a = ToLocal(kept[j]), b = ToLocal(kept[j + 1]);
            // The corners run round the rim, left and right at the start, then right and left at
            // the end, as GL_QUADS needs. The ray pick cuts its two triangles from this same
            // order.
            emit(a - sides[j]);
            emit(a + sides[j]);
            emit(b + sides[j + 1]);
            emit(b - sides[j + 1]);
        }
    }
    if (growBounds) {
        part.sphereCenter = sphere.center;
        // A radius of -1 marks a part for which nothing was placed; PartVisible and DrawParts
        // raise it to 0 before they use it.
        part.sphereRadius = sphere.IsEmpty() ? -1.0f : sphere.radius;
    }
}

// On the ground, the terrain height replaces the point's own height and the style's offset is
// added on top. That case needs a scene, which OnAltitudeUpdate checks before it asks for it.
std::vector<Vector3D> CFeatureBlockLine::PlacedPoints(const LinePartRecord &part, bool onGround) {
    std::vector<Vector3D> placed;
    placed.reserve(part.points.size());
    for (const Vector3D &point : part.points) {
        if (onGround) {
            const double ground = m_scene->GetGroundHeight(point.x * kDegrees, point.y * kDegrees,
                                                           GroundHeightMesh);
            placed.push_back(PlacePoint(Vector3D(point.x, point.y, ground), part.heightOffset));
        } else {
            placed.push_back(PlacePoint(point, part.heightOffset));
        }
    }
    return placed;
}

// Places the parts again in slices, to keep each call short. False means parts are left and the
// call must be repeated; true means the new heights are in the vertex buffer. The lock is let go
// between calls, so drawing can go on meanwhile.
bool CFeatureBlockLine::OnAltitudeUpdate() {
    ScopedLock lock(*this);
    CFeatureBlock::OnAltitudeUpdate();
    if (m_altitudeMode == AltitudeClampToGround)
        return true;
    const bool onGround = m_scene && m_layer && m_layer->GetDEMMode() &&
                          m_altitudeMode == AltitudeRelativeToGround;
    // The new heights go into a copy that replaces the array once every part
    // is placed: until then the block draws at its old heights throughout.
    const int32_t partCount = int32_t(m_lineParts.size());
    // Starts afresh when no pass is under way, or when the copy no longer fits the buffer, as
    // after a rebuild with another vertex count. The copy begins as the current vertices, so
    // whatever is not placed again keeps its old position.
    if (m_altitudeCursor <= 0 || m_altitudeCursor > partCount ||
        m_placing.size() != size_t(m_vertexBuffer.GetCount())) {
        const float *current = m_vertexBuffer.GetPointer();
        m_placing.assign(current, current + m_vertexBuffer.GetCount());
        m_altitudeCursor = 0;
    }
    std::vector<float> vertices;
    size_t placedPoints = 0;
    // The limit is tested before a part and parts are never split. If it were 100 points, parts of
    // 60, 60 and 60 would take two in this call and the third in the next. A part larger than the
    // limit is still placed, so each call makes progress.
    for (; m_altitudeCursor < partCount && placedPoints < kPointsPlacedPerCall;
         ++m_altitudeCursor) {
        LinePartRecord &part = m_lineParts[size_t(m_altitudeCursor)];
        placedPoints += part.points.size();
        part.baseHeight = onGround ? m_scene->GetGroundHeight(part.centroidLongitude,
                                                              part.centroidLatitude,
                                                              GroundHeightMesh)
                                   : part.centroidAltitude;
        if (part.vertexCount <= 0)
            continue;
        vertices.clear();
        PartVertices(part, PlacedPoints(part, onGround), vertices, false);
        // The build fixed the part's range; never write past it.
        const size_t first = size_t(part.firstVertex) * 3;
        const size_t count = std::min(vertices.size(), size_t(part.vertexCount) * 3);
        if (first + count <= m_placing.size())
            std::copy_n(vertices.begin(), count, m_placing.begin() + std::ptrdiff_t(first));
    }
    if (m_altitudeCursor < partCount)
        return false;
    m_vertexBuffer.LoadData(m_placing);
    // Assigning a new vector gives the memory back, where clear() would keep the capacity. The
    // empty copy and the cursor at 0 make the next call start a new pass.
    m_placing = std::vector<float>();
    m_vertexBuffer.SetNeedUpload(true);
    m_altitudeCursor = 0;
    return true;
}

// A feature with several parts is represented by the first one's sphere centre. An unknown id or a
// block without a layer gives the zero vector; clamped lines are looked up in the overlay records
// instead.
kmt::Vector3D CFeatureBlockLine::GetGeometryPosEP(unsigned featureId) {
    ScopedLock lock(*this);
    if (!m_layer)
        return Vector3D();
    if (m_layer->GetAltitudeMode() == CFeatureLayer::kClampToGround)
        return DrapedFeatureCentre(m_overlayLines, featureId);
    for (const LinePartRecord &part : m_lineParts)
        if (part.featureId == featureId)
            return part.sphereCenter;
    return Vector3D();
}

// ---------------------------------------------------------------- drawing

void CFeatureBlockLine::CountDrawn(int32_t count) {
    m_drawnVertices += uint64_t(count);
    CurrentFrame().drawnVertices += uint64_t(count);
}

// Clamped lines stop after the base class's share, since OnDrawOverlay paints them. The depth
// function is read first and put back at the end; the lighting, blend and texture switches stay as
// set here.
void CFeatureBlockLine::Draw() {
    ScopedLock lock(*this);
    if (!m_layer || m_layer->IsReleased())
        return;
    CFeatureBlock::Draw();
    if (m_altitudeMode == AltitudeClampToGround)
        return;
    ApplyTransform();
    // Lines lying on the ground tie with its depth; they win the tie.
    GLint depthFunction = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // Unit 1 goes first so that unit 0 is the active one afterwards.
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    m_vertexBuffer.Enable(0);
    // Whole groups can go out in one call when the block's window needs no test per part and
    // nothing is selected. Otherwise each part needs its own fade, culling or selection colour.
    if (!IntersectTest(m_minVisibleDistance, m_maxVisibleDistance) && !m_focusSet.IsSelected())
        DrawBatches();
    else
        DrawParts();
    m_vertexBuffer.Disable();
    glDepthFunc(GLenum(depthFunction));
}

void CFeatureBlockLine::DrawBatches() {
    // One distance stands for the whole block here and is held against each group's own window; no
    // fade is applied on this path.
    const float distance = GetSortDistance();
    for (const LineBatch &batch : m_lineBatches) {
        if (batch.vertexCount == 0 || batch.vertexCount == -1 || batch.group < 0 ||
            size_t(batch.group) >= m_drawRecords.size())
            continue;
        const GeometryLodInfo &key = m_drawRecords[size_t(batch.group)];
        if (distance < key.minDistance || distance > key.maxDistance ||
            AlphaOf(key.lineColor) < kMinimumAlpha)
            continue;
        SetColor(key.lineColor);
        if (key.lineWidth <= 0.0f) {
            // Pattern 0xFFFF has all 16 bits set and is a solid line, so stippling is turned on
            // only for other patterns, and off again so that it does not reach the next batch.
            const bool stippled = key.lineStyle != 0xFFFF;
            if (stippled) {
                glEnable(GL_LINE_STIPPLE);
                glLineStipple(1, GLushort(key.lineStyle));
            }
            glLineWidth(1.0f);
            glDrawArrays(GL_LINES, batch.firstVertex, batch.vertexCount);
            if (stippled)
                glDisable(GL_LINE_STIPPLE);
        } else {
            // A ribbon has to show from both sides, whichever way its quads wind.
            glDisable(GL_CULL_FACE);
            glDrawArrays(GL_QUADS, batch.firstVertex, batch.vertexCount);
        }
        CountDrawn(batch.vertexCount);
    }
}

void CFeatureBlockLine::DrawParts() {
    // Parts outside the view are not handed to GL: a block of a coarse grid
    // spans continents, of which a close view sees a few parts.
    const CullingView *view = CurrentFrame().currentView;
    for (const LinePartRecord &part : m_lineParts) {
        if (part.vertexCount == -1 || part.group < 0 ||
            size_t(part.group) >= m_drawRecords.size())
            continue;
        // The sphere test comes first because it is cheap; 0 means wholly outside the view.
        if (view && view->ClassifySphere(part.sphereCenter, std::max(part.sphereRadius, 0.0f)) == 0)
            continue;
        float fade = 1.0f;
        if (!PartVisible(part, fade) || fade < kMinimumAlpha)
            continue;
        const GeometryLodInfo &key = m_drawRecords[size_t(part.group)];
        const bool focused = m_focusSet.IsInside(part.featureId);
        // A selected part takes the selection colour at full strength, without its fade, and as a
        // thin line it is also drawn wider. It still has to pass the visibility test above.
        if (focused)
            SetColor(FeatureSelectionColor);
        else
            SetFadedColor(key.lineColor, fade);
        if (part.width <= 0.0f) {
            const bool stippled = key.lineStyle != 0xFFFF;
            if (stippled) {
                glEnable(GL_LINE_STIPPLE);
                glLineStipple(1, GLushort(key.lineStyle));
            }
            glLineWidth(focused ? 1.7f : 1.0f);
            glDrawArrays(GL_LINES, part.firstVertex, part.vertexCount);
            if (stippled)
                glDisable(GL_LINE_STIPPLE);
            glLineWidth(1.0f);
        } else {
            glDisable(GL_CULL_FACE);
            glDrawArrays(GL_QUADS, part.firstVertex, part.vertexCount);
        }
        CountDrawn(part.vertexCount);
    }
}

// Holds the part's sphere against its group's window and hands back the fade, which is 0 for a bad
// group index. The picks go through the same test, so a part hidden by distance cannot be picked.
bool CFeatureBlockLine::PartVisible(const LinePartRecord &part, float &fade) {
    fade = 0.0f;
    if (part.group < 0 || size_t(part.group) >= m_drawRecords.size())
        return false;
    const GeometryLodInfo &key = m_drawRecords[size_t(part.group)];
    return Cull(key.minDistance, key.maxDistance, part.sphereCenter,
                std::max(part.sphereRadius, 0.0f), fade);
}

// ---------------------------------------------------------------- draped

bool CFeatureBlockLine::BuildBlockDataOverlay(FeatureGeometryMap &features) {
    // Draped lines take their height from the terrain, so the style's altitude is left out and no
    // vertices are made. World positions serve only for the block's centre and radius.
    const CFeatureStylePolyline *style = LineStyle();
    if (!style)
        return false;
    BoundingSphere bound;
    bound.MakeEmpty();
    LineGroups groups;
    size_t partTotal = 0, pointTotal = 0;
    for (auto &[id, feature] : features) {
        if (!feature)
            continue;
        StyleAttributeMap &attributes = feature->attributes;
        for (const Vector3D &point : feature->points)
            bound.ExpandBy(PlacePoint(point, 0.0));
        const GeometryLodInfo key = GroupKey(*style, attributes, true);
        groups[key].push_back(feature);
        for (size_t k = 0; k < PartCount(*feature); ++k) {
            const auto [begin, end] = PartRange(*feature, k);
            partTotal += end > begin ? 1 : 0;
        }
        pointTotal += feature->points.size();
    }
    m_center = bound.IsEmpty() ? Vector3D() : bound.center;
    m_radius = bound.IsEmpty() ? 0.0 : bound.radius;
    ComputeBlockMatrix();
    UpdateLocalFrame();
    m_overlayLines.clear();
    m_overlayPoints.clear();
    m_drawRecords.clear();
    m_drawRecords.reserve(groups.size());
    m_overlayLines.reserve(partTotal);
    m_overlayPoints.reserve(2 * pointTotal);
    // Points are stored as float offsets from the block's geodetic centre. A float between 2 and 4
    // radians moves in steps of about 2.4e-7, some 1.5 metres on the ground, which would show as
    // jagged lines. OnDrawOverlay adds the same centre back.
    const double baseLongitude = m_geoBound.center.z, baseLatitude = m_geoBound.center.y;
    for (auto &[key, members] : groups) {
        const int32_t group = int32_t(m_drawRecords.size());
        m_drawRecords.push_back(key);
        for (CFeatureGeometry *feature : members) {
            for (size_t k = 0; k < PartCount(*feature); ++k) {
                const auto [begin, end] = PartRange(*feature, k);
                if (end == begin)
                    continue;
                OverlayLineRecord line;
                line.featureId = feature->featureId;
                line.group = group;
                line.firstPoint = int32_t(m_overlayPoints.size() / 2);
                BoundingSphere circle;
                circle.MakeEmpty();
                for (size_t i = begin; i < end; ++i) {
                    const double longitude = feature->points[i].x * kDegrees;
                    const double latitude = feature->points[i].y * kDegrees;
                    m_overlayPoints.push_back(float(longitude - baseLongitude));
                    m_overlayPoints.push_back(float(latitude - baseLatitude));
                    // A flat circle in radians, using the latitude and longitude slots with height
                    // left at 0; the overlay tests it against a tile's square.
                    circle.ExpandBy(Vector3D(0.0, latitude, longitude));
                }
                SetDrapedCircle(line, circle);
                line.pointCount = int32_t(m_overlayPoints.size() / 2) - line.firstPoint;
                m_overlayLines.push_back(line);
            }
        }
    }
    return true;
}

// Paints this block's share of one overlay tile. Lines are filtered by tile level, position and
// size, turned into pixels, clipped where useful and collected; the buffer's old items are
// replaced at the end.
void CFeatureBlockLine::OnDrawOverlay(COverlayRender &render, COverlayBufferObject &buffer) {
    ScopedLock lock(*this);
    if (!m_layer)
        return;
    CFeatureBlock::OnDrawOverlay(render, buffer);
    const std::string layerId = m_layer->GetID();
    const int level = render.GetTileLevel();
    const double tileSize = render.GetTileSize();
    const double side = double(render.GetSide());
    const double baseLongitude = m_geoBound.center.z, baseLatitude = m_geoBound.center.y;
    std::vector<OverlayDrawItem> items;
    std::vector<kmt::Vector2D> pixels, clipped;
    for (const OverlayLineRecord &line : m_overlayLines) {
        if (line.pointCount == -1 || line.group == -1 || line.group < 0 ||
            size_t(line.group) >= m_drawRecords.size() || line.radius < 0.0)
            continue;
        const GeometryLodInfo &key = m_drawRecords[size_t(line.group)];
        if (level < key.farLevel || level > key.nearLevel)
            continue;
        const int placement = render.ClassifySquare(line.centerLongitude, line.centerLatitude,
                                                    line.radius);
        // Drops lines that miss the tile or would be under 2 pixels in radius. With 256 pixels
        // over a tile of 0.01, a radius of 0.00005 comes to 1.28 pixels and is skipped.
        if (placement == 0 || tileSize <= 0.0 || line.radius * side / tileSize < 2.0)
            continue;
        pixels.clear();
        for (int32_t i = 0; i < line.pointCount; ++i) {
            const size_t at = 2 * size_t(line.firstPoint + i);
            if (at + 1 >= m_overlayPoints.size())
                break;
            double x, y;
            render.WorldToPixel(baseLongitude + m_overlayPoints[at],
                                baseLatitude + m_overlayPoints[at + 1], x, y);
            // Points within one pixel of the last kept one on both axes add nothing visible. After
            // (10, 10), the point (10.6, 10.9) is dropped and (11.2, 10) is kept.
            if (pixels.empty() || std::fabs(x - pixels.back().x) > 1.0 ||
                std::fabs(y - pixels.back().y) > 1.0)
                pixels.emplace_back(x, y);
        }
        const bool solid = key.lineStyle == 0xFFFF;
        // Only solid lines are clipped: cutting off the start of a dashed one would shift a
        // pattern counted from its first point.
        if (placement == 1 && solid && pixels.size() >= 2) {
            // Wide enough a margin that the clipped stroke's edge stays
            // outside the tile.
            const int margin = std::max(
                int(std::trunc(double(key.lineWidth) * side /
                                   (tileSize * CCoordSystem::kEarthRadius) +
                               0.5)) +
                    2,
                1);
            // The width is turned from world units into pixels by way of the earth radius. With a
            // radius near 6.4 million, a width of 1000 on a 256-pixel tile of 0.01 gives 4 pixels
            // and a margin of 6, so the rectangle starts at -6 and spans 268.
            RectPolygonClipper clipper(-margin, -margin, side + 2.0 * margin, side + 2.0 * margin);
            clipped.clear();
            clipper.ClipPolyline(pixels, clipped);
            pixels.swap(clipped);
        }
        // Catches both lines that shrank to one pixel and lines whose clipped rest is empty.
        if (pixels.size() < 2)
            continue;
        const std::string owner = layerId + "/" + std::to_string(line.featureId);
        double width = key.lineWidth;
        // The casing is pushed first, at full width, and the line follows at 0.8 of it: a width of
        // 10 leaves 1 unit of back colour showing on each side.
        if (solid && OverlayDrawItem::Alpha(key.backColor) != 0 && key.lineWidth > 0.0f) {
            OverlayDrawItem casing(OverlayDrawItem::kStroke, owner);
            casing.firstColor = key.backColor;
            casing.secondColor = key.backColor;
            casing.width = width;
            casing.stipple = OverlayDrawItem::kSolidStipple;
            casing.points = pixels;
            items.push_back(std::move(casing));
            width = 0.8 * double(key.lineWidth);
        }
        OverlayDrawItem item(OverlayDrawItem::kStroke, owner);
        item.width = width;
        item.stipple = key.lineStyle;
        // A dashed line of zero width gets a fully transparent second colour; the others use the
        // fill colour, which GroupKey set to the back colour for draped lines.
        item.secondColor = !solid && key.lineWidth == 0.0f ? 0u : key.fillColor;
        item.firstColor =
            m_focusSet.IsInside(line.featureId) ? FeatureSelectionColor : key.lineColor;
        item.points = pixels;
        items.push_back(std::move(item));
    }
    // Cleared even if no item was made, so lines that no longer belong on the tile disappear from
    // it.
    buffer.Clear();
    for (OverlayDrawItem &item : items)
        buffer.AddItem(std::move(item));
}

// ---------------------------------------------------------------- picking

void CFeatureBlockLine::Report(IntersectVisitor &visitor, uint32_t featureId) {
    // A feature whose block was reclaimed meanwhile has no proxy.
    if (CGeometryProxy *proxy = m_layer ? m_layer->GetGeometryProxy(featureId) : nullptr)
        visitor.hitIds.push_back(proxy->GetID());
}

// Shared by the volume picks, which differ only in the `inside` test on world positions. Callers
// hold the lock. With acceptAll, each visible part that has vertices is reported without looking
// at them.
template <class Visitor, class Inside>
void CFeatureBlockLine::PickParts(Visitor &visitor, bool acceptAll, Inside &&inside) {
    const float *floats = m_vertexBuffer.GetPointer();
    if (!floats || m_altitudeMode == AltitudeClampToGround)
        return;
    const bool containment = visitor.mode == 1;
    for (const LinePartRecord &part : m_lineParts) {
        float fade = 0.0f;
        if (part.vertexCount <= 0 || !PartVisible(part, fade))
            continue;
        bool accepted = acceptAll || containment;
        if (!acceptAll) {
            for (int32_t i = 0; i < part.vertexCount; ++i) {
                const bool in = inside(ToWorld(floats + 3 * size_t(part.firstVertex + i)));
                // One comparison serves both modes. Containment starts out accepted and ends at
                // the first vertex outside; overlap starts out refused and ends at the first one
                // inside. For overlap with out, out, in, the third vertex settles it as accepted.
                if (in != containment) {
                    accepted = in;
                    break;
                }
            }
        }
        if (accepted)
            Report(visitor, part.featureId);
    }
}

void CFeatureBlockLine::PickGeometryProxy(IntersectSphereVisitor &visitor) {
    ScopedLock lock(*this);
    PickParts(visitor, false, [&](const Vector3D &p) { return visitor.Within(p); });
}

void CFeatureBlockLine::PickGeometryProxy(Intersect3DBoxVisitor &visitor) {
    ScopedLock lock(*this);
    PickParts(visitor, false, [&](const Vector3D &p) { return visitor.IsInside(p); });
}

void CFeatureBlockLine::PickGeometryProxy(Intersect3DFrustumVisitor &visitor) {
    ScopedLock lock(*this);
    PickParts(visitor, false, [&](const Vector3D &p) { return visitor.IsInside(p); });
}

void CFeatureBlockLine::PickGeometryProxy(Intersect2DCircleVisitor &visitor) {
    ScopedLock lock(*this);
    // A circle reaching past the whole block holds every part.
    const double spare = visitor.radius - m_radius;
    const bool whole = spare > 0.0 && DistanceSquared(visitor.center, m_center) <= spare * spare;
    PickParts(visitor, whole, [&](const Vector3D &p) { return visitor.IsInside(p); });
}

void CFeatureBlockLine::PickGeometryProxy(Intersect2DPolygonVisitor &visitor) {
    ScopedLock lock(*this);
    const float *floats = m_vertexBuffer.GetPointer();
    if (!floats || !visitor.valid || m_altitudeMode == AltitudeClampToGround)
        return;
    const double reach = m_radius + visitor.radius;
    // The angle between the two centre directions times the earth radius is their distance along
    // the ground, compared with the two radii together. Centres over 90 degrees apart are dropped
    // at once, and the cosine is capped at 1 because rounding could push it out of the range of
    // acos.
    const double cosine = Normalized(m_center).Dot(visitor.centerDirection);
    if (cosine < 0.0 || reach < std::acos(std::min(cosine, 1.0)) * CCoordSystem::kEarthRadius)
        return;
    const bool containment = visitor.mode == 1;
    // Longitude and latitude in radians of a world position; height falls away, so the polygon
    // test is flat. A position at the earth's centre gets latitude 0 rather than a division by
    // zero.
    auto groundOf = [](const Vector3D &world) {
        const double length = world.Length();
        return kmt::Vector2D(std::atan2(world.y, world.x),
                             length > 0.0 ? std::asin(world.z / length) : 0.0);
    };
    for (const LinePartRecord &part : m_lineParts) {
        float fade = 0.0f;
        if (part.vertexCount <= 0 || !PartVisible(part, fade))
            continue;
        // The centre is brought down to the ground first, so that a line's altitude does not count
        // as distance from the polygon.
        const Vector3D lowered = ProjectToGround(part.sphereCenter);
        if (double(part.sphereRadius) + visitor.radius < kmt::Distance(lowered, visitor.center))
            continue;
        bool anyInside = false, allInside = true;
        for (int32_t i = 0; i < part.vertexCount; ++i) {
            const kmt::Vector2D g = groundOf(ToWorld(floats + 3 * size_t(part.firstVertex + i)));
            const bool in = visitor.IsPointInside(g.x, g.y);
            anyInside |= in;
            allInside &= in;
            if (containment ? !in : in)
                break;
        }
        bool accepted = containment ? allInside : anyInside;
        if (!containment && !accepted) {
            // A line can cross the polygon with both ends outside, so overlap mode tests edges as
            // well. Thin lines store each segment as a pair, 0-1, 2-3 and so on, hence the step of
            // two.
            for (int32_t i = 0; i + 1 < part.vertexCount && !accepted; i += 2) {
                const kmt::Vector2D a =
                    groundOf(ToWorld(floats + 3 * size_t(part.firstVertex + i)));
                const kmt::Vector2D b =
                    groundOf(ToWorld(floats + 3 * size_t(part.firstVertex + i + 1)));
                accepted = visitor.IntersectsSegment(a.x, a.y, b.x, b.y);
            }
        }
        if (accepted)
            Report(visitor, part.featureId);
    }
}

// Looks for the vertex or edge point nearest the eye that lies within the pick tolerance of the
// ray. The visitor's `nearest` is a squared distance and may already hold an earlier hit, so this
// block reports at most one hit, and only one that can compete with it.
void CFeatureBlockLine::PickGeometryProxy(IntersectViewRayVisitor &visitor) {
    ScopedLock lock(*this);
    const float *floats = m_vertexBuffer.GetPointer();
    if (!floats || !m_layer || m_altitudeMode == AltitudeClampToGround)
        return;
    bool hit = false;
    uint32_t hitFeature = 0;
    Vector3D hitPoint;
    for (const LinePartRecord &part : m_lineParts) {
        float fade = 0.0f;
        if (part.vertexCount <= 0 || !PartVisible(part, fade))
            continue;
        const double r = std::max(part.sphereRadius, 0.0f);
        // A cheap way out before any vertex is transformed: the ray must pass within two radii of
        // the centre, and the 4 is that 2 squared.
        if (visitor.DistanceSqToRay(part.sphereCenter) > 4.0 * r * r)
            continue;
        const float *first = floats + 3 * size_t(part.firstVertex);
        if (visitor.snapMode & IntersectViewRayVisitor::kSnapVertices) {
            for (int32_t i = 0; i < part.vertexCount; ++i) {
                const Vector3D p = ToWorld(first + 3 * i);
                const float eye = float(DistanceSquared(p, visitor.ray.origin));
                // Equal distances pass here, while the edge test below wants strictly less. A
                // vertex that was snapped to therefore keeps the hit against an edge ending in it.
                if (eye > visitor.nearest)
                    continue;
                const double tolerance = visitor.PickToleranceAt(p);
                if (tolerance * tolerance >= visitor.DistanceSqToRay(p)) {
                    visitor.nearest = eye;
                    hitPoint = p;
                    hitFeature = part.featureId;
                    hit = true;
                }
            }
        }
        if (visitor.snapMode & IntersectViewRayVisitor::kSnapEdges) {
            for (int32_t i = 0; i + 1 < part.vertexCount; i += 2) {
                const Vector3D a = ToWorld(first + 3 * i), b = ToWorld(first + 3 * (i + 1));
                Vector3D closest;
                // `apart` is a squared distance, so it is held against the squared tolerance at
                // the closest point.
                const double apart = ClosestPointRaySegment(visitor.ray, a, b - a, closest);
                const float eye = float(DistanceSquared(closest, visitor.ray.origin));
                const double tolerance = visitor.PickToleranceAt(closest);
                if (eye < visitor.nearest && tolerance * tolerance >= apart) {
                    visitor.nearest = eye;
                    hitPoint = closest;
                    hitFeature = part.featureId;
                    hit = true;
                }
            }
        }
    }
    if (!hit)
        return;
    if (CGeometryProxy *proxy = m_layer->GetGeometryProxy(hitFeature))
        visitor.AddNearHit(proxy, visitor.nearest, hitPoint);
}

// Adds a hit for each part the ray meets, with its distance from the ray's origin in world units.
// The ray is carried into the block's frame, so the box and the ribbons can be tested on the
// stored floats directly.
void CFeatureBlockLine::PickGeometryProxy(const kmt::Ray &ray, std::list<PickedGeometry> &hits) {
    ScopedLock lock(*this);
    const float *floats = m_vertexBuffer.GetPointer();
    if (!floats || m_altitudeMode == AltitudeClampToGround)
        return;
    const Vector3D direction = Normalized(ray.direction);
    const kmt::Ray local(ToLocal(ray.origin), ToLocalDirection(direction));
    // Thin lines are hit within a band of a hundredth of their distance on
    // either side, which their box (flat along the line) does not hold: the
    // box test allows as much.
    CBoundingBox reach = m_localBox;
    // Distance to the centre plus the radius is no less than the distance to any point in the box,
    // so the margin covers the widest band. An origin 9000 away from a box of radius 1000 gives
    // 100.
    const float margin =
        float(0.01 * (kmt::Distance(local.origin, m_localBox.Center()) + m_localBox.Radius()));
    reach.Combine(Vector3D(double(reach.minX) - margin, double(reach.minY) - margin,
                           double(reach.minZ) - margin));
    reach.Combine(Vector3D(double(reach.maxX) + margin, double(reach.maxY) + margin,
                           double(reach.maxZ) + margin));
    float boxDistance = 0.0f;
    if (!reach.HitTest(local, boxDistance))
        return;
    for (const LinePartRecord &part : m_lineParts) {
        float fade = 0.0f;
        if (part.vertexCount <= 0 || !PartVisible(part, fade) || fade < kMinimumPickFade)
            continue;
        const float *first = floats + 3 * size_t(part.firstVertex);
        float nearest = FLT_MAX;
        bool hit = false;
        if (part.width > 0.0f) {
            const float origin[3] = {float(local.origin.x), float(local.origin.y),
                                     float(local.origin.z)};
            const float localDirection[3] = {float(local.direction.x),
                                             float(local.direction.y), float(local.direction.z)};
            for (int32_t q = 0; q + 3 < part.vertexCount; q += 4) {
                const float *v = first + 3 * q;
                // The rim order 0, 1, 2, 3 splits into the triangles 0, 1, 2 and 0, 2, 3. Both
                // faces count, so a ribbon can also be hit from below.
                const float triangles[18] = {v[0], v[1], v[2], v[3], v[4],  v[5],
                                             v[6], v[7], v[8], v[0], v[1],  v[2],
                                             v[6], v[7], v[8], v[9], v[10], v[11]};
                for (int t = 0; t < 2; ++t) {
                    float distance = FLT_MAX;
                    if (RayIntersectsTriangleSidedF(origin, localDirection, triangles + 9 * t,
                                                    kBothFaces, &distance) &&
                        distance < nearest) {
                        nearest = distance;
                        hit = true;
                    }
                }
            }
            if (hit) {
                // A distance along the local ray need not be a world length, as the block's frame
                // may be skewed. The hit point is taken back to the world and measured again, so
                // ribbons and thin lines report comparable distances.
                const Vector3D at = ToWorld(std::array<float, 3>{
                    float(local.origin.x + nearest * local.direction.x),
                    float(local.origin.y + nearest * local.direction.y),
                    float(local.origin.z + nearest * local.direction.z)}.data());
                nearest = float(kmt::Distance(at, ray.origin));
            }
        } else {
            for (int32_t i = 0; i + 1 < part.vertexCount; ++i) {
                const Vector3D p0 = ToWorld(first + 3 * i), p1 = ToWorld(first + 3 * (i + 1));
                const Vector3D along = Normalized(p1 - p0);
                // At right angles to both the ray and the line, so the band built along it faces
                // the viewer. Its length is the sine of the angle between them, so the band
                // narrows for a line seen nearly end on.
                const Vector3D normal = direction ^ along;
                // A hundredth of the distance to the segment's middle: 5000 away gives 50 on
                // either side. The target thus keeps about the same size on screen near and far.
                const double s = 0.01 * kmt::Distance(ray.origin, (p0 + p1) * 0.5);
                const Vector3D a = p0 + normal * s, b = p1 + normal * s, c = p1 - normal * s,
                               d = p0 - normal * s;
                const Vector3D corners[6] = {d, c, b, d, b, a};
                float triangles[18];
                for (int k = 0; k < 6; ++k) {
                    // Corners are made relative to the ray's origin while still in double, and the
                    // test then runs from zero. Whole world coordinates in float would be too
                    // coarse for a narrow band.
                    const Vector3D relative = corners[k] - ray.origin;
                    triangles[3 * k] = float(relative.x);
                    triangles[3 * k + 1] = float(relative.y);
                    triangles[3 * k + 2] = float(relative.z);
                }
                float distance = FLT_MAX;
                if (RayIntersectsTrianglesF(Vector3D(), direction, triangles, 2, kBothFaces,
                                            &distance) &&
                    distance < nearest) {
                    nearest = distance;
                    hit = true;
                }
            }
        }
        // One entry a part, so a feature with several parts under the ray can appear more than
        // once.
        if (hit)
            hits.push_back({part.featureId, nearest});
    }
}
