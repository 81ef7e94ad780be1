/*
 * Shared machinery for blocks of polygon features: preparing geometry, deciding visibility,
 * answering pick queries and moving shapes to new heights. Data passes from features to style
 * groups with a bounding sphere, then to a block centre and matrix, then to triangulated features
 * in block-local coordinates. PlaceBlock has to come before TriangulateFeature, because the local
 * points depend on the centre and matrix it sets. Picking and altitude updates work on the same
 * polygon records, vertex array and index array, so each of them holds the block's lock
 * throughout. The records tie a range of vertices and a range of indices back to a feature id.
 */
#include "FeatureLayer/CFeatureBlockPolygon.h"

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "FeatureLayer/CStyleValue.h"
#include "core/CCoordSystem.h"
#include "core/Float4.h"
#include "core/FrameValues.h"
#include "core/GeometryKernelsF.h"
#include "core/MathConstants.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "picking/PickKernels.h"
#include "scene/SceneWindow.h"

namespace {

// Feature points arrive in degrees, while GeodeticToWorld and the ring points work in radians.
constexpr double kDegree = kmt::math::kPi / 180.0;

Float4 ToFloat4(const kmt::Vector3D &v) {
    return Float4(float(v.x), float(v.y), float(v.z));
}

Float4 ToFloat4(const float *v) {
    return Float4(v[0], v[1], v[2]);
}

// (longitude, latitude) in radians of a world point.
kmt::Vector2D GroundPosition(const kmt::Vector3D &world) {
    // The conversion works in place and leaves height in x, latitude in y and longitude in z,
    // hence the swapped order of the result.
    kmt::Vector3D geodetic = world;
    WorldToGeodetic(geodetic);
    return kmt::Vector2D(geodetic.z, geodetic.y);
}

} // namespace

// The vertex array holds x, y, z floats with three vertices per triangle. The index array holds
// pairs of vertex numbers, one pair per edge, and the picking code depends on both layouts.
CFeatureBlockPolygon::CFeatureBlockPolygon(CFeatureLayer *layer, int64_t blockId)
    : CFeatureBlock(layer, blockId) {
    m_vertexBuffer.SetType(CVertexBuffer::VERTEX, 2);
    m_indexBuffer.SetType(CVertexBuffer::INDEX, 2);
}

// A style without this value yields the fallback, so callers needn't test for null.
double CFeatureBlockPolygon::EvaluateNumber(CStyleValue *value, StyleAttributeMap &attributes,
                                            double fallback) {
    return value ? StyleValueToDouble(value->GetValue(attributes), fallback) : fallback;
}

// A style without this colour gives opaque white.
uint32_t CFeatureBlockPolygon::EvaluateColor(CStyleValue *value, StyleAttributeMap &attributes) {
    return value ? HexStringToColor(value->GetValue(attributes).ToText()) : 0xFFFFFFFFu;
}

// Sorts the features by draw key, so those with equal colours, width and distance window share one
// group. The same pass grows a sphere around each feature and one around the whole block, and
// narrows the block's window. Null features are skipped and join no group.
void CFeatureBlockPolygon::GroupFeatures(FeatureGeometryMap &features, const StyleValues &values,
                                         float lineWidth, bool useOffset,
                                         BoundingSphere &blockSphere, FeatureGroups &groups) {
    for (auto &[id, feature] : features) {
        if (!feature)
            continue;
        GroupedFeature grouped;
        grouped.feature = feature;
        StyleAttributeMap &attributes = feature->attributes;
        grouped.heightOffset = useOffset ? EvaluateNumber(values.altitude, attributes, 0.0) : 0.0;
        for (const kmt::Vector3D &point : feature->points) {
            // Height goes first, then latitude, then longitude: the order GeodeticToWorld expects,
            // and the reverse of the feature's own points.
            kmt::Vector3D world(point.z + grouped.heightOffset, point.y * kDegree,
                                point.x * kDegree);
            GeodeticToWorld(world);
            blockSphere.ExpandBy(world);
            grouped.worldSphere.ExpandBy(world);
        }
        // The fallback is the block's bound as narrowed so far, and a style with no near limit
        // counts as 0, which leaves that bound unchanged.
        const double nearest =
            values.lodMin ? EvaluateNumber(values.lodMin, attributes, m_minVisibleDistance) : 0.0;
        // The block's window is the intersection of its features' windows. Starting from an open
        // window, features visible over 100 to 5000 and 300 to 9000 leave 300 to 5000, a range in
        // which both are visible.
        m_minVisibleDistance = std::max(m_minVisibleDistance, nearest);
        const double farthest =
            values.lodMax ? EvaluateNumber(values.lodMax, attributes, m_maxVisibleDistance) : 1e16;
        m_maxVisibleDistance = std::min(m_maxVisibleDistance, farthest);
        GeometryLodInfo key = GeometryLodInfo::ForWindow(nearest, farthest);
        key.lineColor = EvaluateColor(values.lineColor, attributes);
        key.fillColor = EvaluateColor(values.fillColor, attributes);
        key.lineWidth = lineWidth;
        groups[key].push_back(grouped);
    }
}

// Fills `out` with rings, plane points, local points and triangles. The plane and local arrays
// follow the order of the ring points, so one triangle index is valid in all three. Returns false
// when no ring remains, when the triangulation reports an error or when an index is out of range;
// `out` may then be partly filled and must not be used. An empty triangle list still counts as
// success.
bool CFeatureBlockPolygon::TriangulateFeature(const GroupedFeature &grouped, double collinearLimit,
                                              TriangulatedFeature &out) const {
    out.rings.Build(*grouped.feature, grouped.heightOffset, collinearLimit);
    if (out.rings.RingCount() == 0)
        return false;
    // A plane tangent at the rings' centre, in metres: the triangulation's.
    const double R = CCoordSystem::kEarthRadius;
    // Ring points are kept as height, latitude, longitude in radians, so y and z of the centre are
    // its latitude and longitude.
    const double latitudeCentre = out.rings.sphere.center.y;
    const double longitudeCentre = out.rings.sphere.center.z;
    out.plane.clear();
    out.local.clear();
    for (const kmt::Vector3D &point : out.rings.points) {
        // Offsets from the centre times the radius give metres and keep the numbers small.
        // Longitude isn't scaled by the cosine of latitude, so at 60 degrees x is twice the ground
        // distance. Such a stretch along one axis doesn't change which points lie inside which
        // ring, and the drawn shape comes from the local points instead.
        out.plane.emplace_back((point.z - longitudeCentre) * R, (point.y - latitudeCentre) * R);
        kmt::Vector3D world = point;
        GeodeticToWorld(world);
        out.local.push_back(ToLocal(world));
    }
    out.triangles.clear();
    if (TriangulateNestedRings(out.plane, out.rings.ringStarts, out.triangles, out.ringReversed) !=
        0)
        return false;
    const int pointCount = int(out.plane.size());
    // The indices are used to look up points later, so a single bad one rejects the whole feature.
    return std::none_of(out.triangles.begin(), out.triangles.end(),
                        [&](int i) { return i < 0 || i >= pointCount; });
}

// Starts a record at the current ends of the vertex and index arrays. The counts aren't set here;
// until they are filled in, RecordVisible has to keep the record out of use.
PolygonRecord CFeatureBlockPolygon::StartRecord(const GroupedFeature &grouped, int32_t group,
                                                int32_t firstVertex, int32_t firstIndex) {
    const CFeatureGeometry &feature = *grouped.feature;
    PolygonRecord record;
    record.featureId = feature.featureId;
    record.group = group;
    record.firstVertex = firstVertex;
    record.firstIndex = firstIndex;
    record.centroidLongitude = feature.centroid.x;
    record.centroidLatitude = feature.centroid.y;
    // Both heights start at the centroid's altitude. OnAltitudeUpdate moves baseHeight with the
    // shape, while centroidAltitude stays as the height to return to when the ground isn't
    // followed.
    record.baseHeight = feature.centroid.z;
    record.centroidAltitude = feature.centroid.z;
    record.sphereCenter = grouped.worldSphere.center;
    record.sphereRadius = grouped.worldSphere.radius;
    return record;
}

// Null features count as no points, matching GroupFeatures, which skips them.
size_t CFeatureBlockPolygon::CountPoints(const FeatureGeometryMap &features) {
    size_t points = 0;
    for (const auto &[id, feature] : features)
        points += feature ? feature->points.size() : 0;
    return points;
}

// Fixes the block's origin and axes from the sphere GroupFeatures has grown. A block without
// points gets the default centre and radius 0. ToLocal and LocalToWorld give meaningful results
// only after this.
void CFeatureBlockPolygon::PlaceBlock(const BoundingSphere &blockSphere) {
    m_center = blockSphere.IsEmpty() ? kmt::Vector3D() : blockSphere.center;
    m_radius = blockSphere.IsEmpty() ? 0.0 : blockSphere.radius;
    // The height of the block's centre above a sphere of the earth's radius.
    m_geoBound.center.x = m_center.Length() - CCoordSystem::kEarthRadius;
    ComputeBlockMatrix();
}

// The first three entries of each matrix row are a local axis in world coordinates, so each dot
// product gives one local component. No translation is applied, which is what a ray's direction
// needs.
kmt::Vector3D CFeatureBlockPolygon::DirectionToLocal(const kmt::Vector3D &d) const {
    const float *m = m_blockMatrix.m;
    return kmt::Vector3D(m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
                         m[8] * d.x + m[9] * d.y + m[10] * d.z);
}

// The centre is subtracted in double precision before the rotation, so large world values cancel
// before anything is narrowed to float.
kmt::Vector3D CFeatureBlockPolygon::ToLocal(const kmt::Vector3D &world) const {
    return DirectionToLocal(world - m_center);
}

// Reverses ToLocal by adding up the three axes scaled by the local components. This is the inverse
// only while the matrix rows are perpendicular unit vectors.
kmt::Vector3D CFeatureBlockPolygon::LocalToWorld(const float *local) const {
    const float *m = m_blockMatrix.m;
    return m_center + kmt::Vector3D(m[0], m[1], m[2]) * double(local[0]) +
           kmt::Vector3D(m[4], m[5], m[6]) * double(local[1]) +
           kmt::Vector3D(m[8], m[9], m[10]) * double(local[2]);
}

// Narrows to float at the last moment; pass block-local coordinates, not world ones.
void CFeatureBlockPolygon::AppendLocal(std::vector<float> &floats,
                                       const kmt::Vector3D &local) const {
    floats.push_back(float(local.x));
    floats.push_back(float(local.y));
    floats.push_back(float(local.z));
}

// Decides whether a record takes part in picking now. A count of 0 or -1 marks an empty or
// unfinished record, and a group outside the draw records has no window to test. Otherwise the
// group's distances and the record's own sphere go to Cull, which also supplies the fade.
bool CFeatureBlockPolygon::RecordVisible(const PolygonRecord &record, float &fade) {
    if (record.vertexCount == 0 || record.vertexCount == -1 || record.indexCount == 0 ||
        record.indexCount == -1)
        return false;
    if (record.group < 0 || size_t(record.group) >= m_drawRecords.size())
        return false;
    const GeometryLodInfo &key = m_drawRecords[size_t(record.group)];
    return Cull(key.minDistance, key.maxDistance, record.sphereCenter, record.sphereRadius, fade);
}

// A feature for which the layer has no proxy is left out of the hits.
void CFeatureBlockPolygon::RecordHit(IntersectVisitor &visitor, uint32_t featureId) {
    if (!m_layer)
        return;
    if (CGeometryProxy *proxy = m_layer->GetGeometryProxy(featureId))
        visitor.hitIds.push_back(proxy->GetID());
}

// Red is the lowest byte and alpha the highest, so 0xFF0000FF is opaque red.
void CFeatureBlockPolygon::SetColor(uint32_t color) {
    const GLubyte bytes[4] = {GLubyte(color), GLubyte(color >> 8), GLubyte(color >> 16),
                              GLubyte(color >> 24)};
    glColor4ubv(bytes);
}

// The fade scales alpha alone. For example, 0x80FF0000 at fade 0.5 is blue with alpha 128 / 255 *
// 0.5, about 0.25.
void CFeatureBlockPolygon::SetFadedColor(uint32_t color, float fade) {
    glColor4f(float(color & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
              float((color >> 16) & 0xFF) / 255.0f, float(color >> 24) / 255.0f * fade);
}

// The test keeps a count of -1 from turning into a huge unsigned number in the frame's total.
void CFeatureBlockPolygon::CountDrawnVertices(int32_t vertexCount) {
    if (vertexCount > 0)
        CurrentFrame().drawnVertices += uint64_t(vertexCount);
}

// Common loop of the volume queries. `inside` judges a world point, `gate` can cheaply drop a
// whole record, and `segmentCrosses` judges an edge. With containment every vertex must be inside;
// without it one vertex inside, or one crossing edge, is enough.
template <class Inside, class Gate, class Segment>
void CFeatureBlockPolygon::PickVolume(IntersectVisitor &visitor, bool containment, Inside inside,
                                      Gate gate, Segment segmentCrosses) {
    ScopedLock lock(*this);
    const float *vertices = m_vertexBuffer.GetPointer();
    const uint32_t *indices = m_indexBuffer.GetUnsignedPointer();
    // The count is in floats, three to a vertex.
    const int vertexTotal = m_vertexBuffer.GetCount() / 3;
    const int indexTotal = m_indexBuffer.GetUnsignedCount();
    for (const PolygonRecord &record : m_polygonRecords) {
        float fade = 0.0f;
        if (!RecordVisible(record, fade) || !gate(record))
            continue;
        if (record.firstVertex < 0 || record.firstVertex + record.vertexCount > vertexTotal)
            continue;
        // Starts from the answer that holds if no vertex objects. With containment the first
        // vertex outside turns it to false; without it the first vertex inside turns it to true.
        // Either way the scan stops there. RecordVisible has already dropped records with no
        // vertices, so containment isn't granted for an empty one.
        bool found = containment;
        for (int32_t v = 0; v < record.vertexCount; ++v) {
            const bool in = inside(LocalToWorld(vertices + 3 * size_t(record.firstVertex + v)));
            if (in != containment) {
                found = in;
                break;
            }
        }
        // A volume can cut an edge between two vertices that both lie outside, so edges are tried
        // once the vertices have failed. Containment doesn't need this step.
        if (!found && !containment && record.firstIndex >= 0 &&
            record.firstIndex + record.indexCount <= indexTotal) {
            for (int32_t i = 0; i + 1 < record.indexCount && !found; i += 2) {
                // Indices count from the start of the whole vertex array, not from the record's
                // first vertex.
                const uint32_t a = indices[record.firstIndex + i];
                const uint32_t b = indices[record.firstIndex + i + 1];
                if (a >= uint32_t(vertexTotal) || b >= uint32_t(vertexTotal))
                    continue;
                found = segmentCrosses(LocalToWorld(vertices + 3 * size_t(a)),
                                       LocalToWorld(vertices + 3 * size_t(b)));
            }
        }
        if (found)
            RecordHit(visitor, record.featureId);
    }
}

namespace {
// Stand for "no early rejection" and "no edge test" in queries that are decided by vertices alone.
constexpr auto kAnyRecord = [](const PolygonRecord &) { return true; };
constexpr auto kNoSegments = [](const kmt::Vector3D &, const kmt::Vector3D &) { return false; };
} // namespace

void CFeatureBlockPolygon::PickGeometryProxy(Intersect3DFrustumVisitor &visitor) {
    PickVolume(
        visitor, visitor.Containment(),
        [&](const kmt::Vector3D &w) { return visitor.IsInside(w); }, kAnyRecord, kNoSegments);
}

void CFeatureBlockPolygon::PickGeometryProxy(Intersect3DBoxVisitor &visitor) {
    PickVolume(
        visitor, visitor.Containment(),
        [&](const kmt::Vector3D &w) { return visitor.IsInside(w); }, kAnyRecord, kNoSegments);
}

void CFeatureBlockPolygon::PickGeometryProxy(Intersect2DCircleVisitor &visitor) {
    PickVolume(
        visitor, visitor.Containment(),
        [&](const kmt::Vector3D &w) { return visitor.IsInside(w); }, kAnyRecord, kNoSegments);
}

void CFeatureBlockPolygon::PickGeometryProxy(IntersectSphereVisitor &visitor) {
    PickVolume(
        visitor, visitor.Containment(),
        [&](const kmt::Vector3D &w) { return visitor.Within(w); }, kAnyRecord, kNoSegments);
}

// Works on ground positions: vertices and edge ends are turned into longitude and latitude in
// radians, and height plays no part in the test.
void CFeatureBlockPolygon::PickGeometryProxy(Intersect2DPolygonVisitor &visitor) {
    const bool containment = visitor.Containment();
    PickVolume(
        visitor, containment,
        [&](const kmt::Vector3D &w) {
            const kmt::Vector2D at = GroundPosition(w);
            return visitor.IsPointInside(at.x, at.y);
        },
        [&](const PolygonRecord &record) {
            // Compares the record's sphere, moved to the ground, with the circle around the query
            // polygon. This spares distant records the geodetic conversion of each vertex.
            const kmt::Vector3D ground = ProjectToGround(record.sphereCenter);
            return kmt::Distance(ground, visitor.center) <= record.sphereRadius + visitor.radius;
        },
        [&](const kmt::Vector3D &a, const kmt::Vector3D &b) {
            const kmt::Vector2D p = GroundPosition(a);
            const kmt::Vector2D q = GroundPosition(b);
            return visitor.IntersectsSegment(p.x, p.y, q.x, q.y);
        });
}

// Snaps the view ray to the nearest vertex or edge within the pick tolerance, as the snap mode
// asks. `visitor.nearest` holds a squared distance from the ray's origin and shrinks as candidates
// are accepted, so a hit already in the visitor limits this search too. At most one hit, the last
// accepted, is added for the block.
void CFeatureBlockPolygon::PickGeometryProxy(IntersectViewRayVisitor &visitor) {
    ScopedLock lock(*this);
    const float *vertices = m_vertexBuffer.GetPointer();
    const uint32_t *indices = m_indexBuffer.GetUnsignedPointer();
    const uint32_t vertexTotal = uint32_t(m_vertexBuffer.GetCount() / 3);
    const int indexTotal = m_indexBuffer.GetUnsignedCount();
    const kmt::Vector3D origin = visitor.ray.origin;
    bool hit = false;
    uint32_t hitFeature = 0;
    kmt::Vector3D hitPoint;
    for (const PolygonRecord &record : m_polygonRecords) {
        float fade = 0.0f;
        if (!RecordVisible(record, fade))
            continue;
        if (record.firstIndex < 0 || record.firstIndex + record.indexCount > indexTotal)
            continue;
        // Twice the radius leaves room for the tolerance around the shape. A record with a 10 m
        // sphere is skipped once its centre is more than 20 m from the ray, compared as squares
        // (400).
        const float reach = 2.0f * record.sphereRadius;
        if (float(visitor.DistanceSqToRay(record.sphereCenter)) > reach * reach)
            continue;
        const uint32_t *first = indices + record.firstIndex;
        if (visitor.snapMode & IntersectViewRayVisitor::kSnapVertices) {
            // Walks the edge indices, so a vertex shared by two edges is simply tested twice.
            for (int32_t i = 0; i < record.indexCount; ++i) {
                if (first[i] >= vertexTotal)
                    continue;
                const kmt::Vector3D p = LocalToWorld(vertices + 3 * size_t(first[i]));
                const float x = kmt::DistanceSquaredF(p, origin);
                if (x > visitor.nearest)
                    continue;
                const double tolerance = visitor.PickToleranceAt(p);
                // The tolerance is evaluated at the candidate point and squared, because the
                // distance to the ray is squared as well.
                if (tolerance * tolerance >= visitor.DistanceSqToRay(p)) {
                    visitor.nearest = x;
                    hitPoint = p;
                    hitFeature = record.featureId;
                    hit = true;
                }
            }
        }
        if (visitor.snapMode & IntersectViewRayVisitor::kSnapEdges) {
            for (int32_t i = 0; i + 1 < record.indexCount; i += 2) {
                if (first[i] >= vertexTotal || first[i + 1] >= vertexTotal)
                    continue;
                const kmt::Vector3D a = LocalToWorld(vertices + 3 * size_t(first[i]));
                const kmt::Vector3D b = LocalToWorld(vertices + 3 * size_t(first[i + 1]));
                kmt::Vector3D q;
                const double s2 = ClosestPointRaySegment(visitor.ray, a, b - a, q);
                const float x = kmt::DistanceSquaredF(q, origin);
                // An edge must be strictly nearer, so one that ties with an accepted vertex
                // doesn't replace it. Written this way, the test also skips a distance that isn't
                // a number.
                if (!(x < visitor.nearest))
                    continue;
                const double tolerance = visitor.PickToleranceAt(q);
                if (tolerance * tolerance >= s2) {
                    visitor.nearest = x;
                    hitPoint = q;
                    hitFeature = record.featureId;
                    hit = true;
                }
            }
        }
    }
    if (!hit || !m_layer)
        return;
    if (CGeometryProxy *proxy = m_layer->GetGeometryProxy(hitFeature))
        visitor.AddNearHit(proxy, visitor.nearest, hitPoint);
}

// Finds the nearest triangle the ray hits and appends its feature id and distance to `hits`. The
// ray is moved into block-local space once, so the stored float vertices can be used as they are
// and no vertex has to be converted to world coordinates.
void CFeatureBlockPolygon::PickGeometryProxy(const kmt::Ray &ray, std::list<PickedGeometry> &hits) {
    ScopedLock lock(*this);
    const float *vertices = m_vertexBuffer.GetPointer();
    const int vertexTotal = m_vertexBuffer.GetCount() / 3;
    const kmt::Vector3D localOrigin = ToLocal(ray.origin);
    const kmt::Vector3D localDirection = DirectionToLocal(ray.direction);
    const Float4 origin = ToFloat4(localOrigin);
    const Float4 direction = ToFloat4(localDirection);
    float best = FLT_MAX;
    bool hit = false;
    uint32_t hitFeature = 0;
    for (const PolygonRecord &record : m_polygonRecords) {
        float fade = 0.0f;
        if (!RecordVisible(record, fade))
            continue;
        if (record.firstVertex < 0 || record.firstVertex + record.vertexCount > vertexTotal)
            continue;
        const float *first = vertices + 3 * size_t(record.firstVertex);
        // `t` counts vertices, so the second triangle starts at t = 3, which is float 9 of the
        // record.
        for (int32_t t = 0; t + 2 < record.vertexCount; t += 3) {
            float distance = 0.0f;
            if (RayIntersectsTriangleF(origin, direction, ToFloat4(first + 3 * t),
                                       ToFloat4(first + 3 * (t + 1)), ToFloat4(first + 3 * (t + 2)),
                                       distance) &&
                distance < best) {
                best = distance;
                hitFeature = record.featureId;
                hit = true;
            }
        }
    }
    if (!hit)
        return;
    // `best` is measured along the local direction, so the hit point is rebuilt from it and the
    // reported distance is then taken in world space.
    const kmt::Vector3D local = localOrigin + localDirection * double(best);
    const float point[3] = {float(local.x), float(local.y), float(local.z)};
    hits.push_back({hitFeature, kmt::DistanceF(ray.origin, LocalToWorld(point))});
}

// Moves shapes to their current base height, a limited number of records per call. False means
// records remain and the next call resumes at the cursor; true means all are placed. Blocks
// clamped to the ground return at once, with no vertices to move.
bool CFeatureBlockPolygon::OnAltitudeUpdate() {
    ScopedLock lock(*this);
    CFeatureBlock::OnAltitudeUpdate();
    if (m_altitudeMode == AltitudeClampToGround)
        return true;
    const bool onGround = m_layer && m_scene && m_layer->GetDEMMode() &&
                          m_altitudeMode == AltitudeRelativeToGround;
    // Spheres move along the outward direction at the block's centre, and one direction serves all
    // records of the block.
    kmt::Vector3D up = m_center;
    if (up.Length() > 0.0)
        up.Normalize();
    std::vector<float> floats;
    // The array must be handed back before returning, even when the work is unfinished, since
    // picking reads it from the buffer.
    m_vertexBuffer.LoadData(floats); // take the array out to change it
    const int32_t vertexTotal = int32_t(floats.size() / 3);
    const int32_t total = int32_t(m_polygonRecords.size());
    // Keeps a cursor left by an earlier call within the present record list.
    m_altitudeCursor = std::clamp(m_altitudeCursor, 0, total);
    for (int32_t step = 0; step < kAltitudeUpdateStep && m_altitudeCursor < total; ++step) {
        PolygonRecord &record = m_polygonRecords[size_t(m_altitudeCursor)];
        // One ground sample at the centroid serves the whole polygon, so it rises or sinks as a
        // rigid shape and keeps its form.
        const double base = onGround ? m_scene->GetGroundHeight(record.centroidLongitude,
                                                                record.centroidLatitude,
                                                                GroundHeightMesh)
                                     : record.centroidAltitude;
        // Only the change since the last placement is applied. A shape at 10 m over ground at 25 m
        // moves up 15 m; if the ground is still 25 m at the next update, d is 0 and nothing shifts
        // twice.
        const double d = base - record.baseHeight;
        record.sphereCenter += up * d;
        // Clipping to the array keeps the writes in range, and an unfinished record with count -1
        // gives an empty loop.
        const int32_t last = std::min(record.firstVertex + record.vertexCount, vertexTotal);
        // Height is changed through the local third component alone, which relies on the block's
        // third axis pointing up.
        for (int32_t v = std::max(record.firstVertex, 0); v < last; ++v)
            floats[3 * size_t(v) + 2] += float(d);
        // Must follow the shift, as the next update measures its change from this value.
        record.baseHeight = base;
        ++m_altitudeCursor;
    }
    m_vertexBuffer.LoadData(floats);
    // Partly moved vertices are already back in the buffer, but the upload is requested below only
    // when the last record is done.
    if (m_altitudeCursor < total)
        return false;
    m_vertexBuffer.SetNeedUpload(true);
    m_altitudeCursor = 0;
    return true;
}

// Returns the centre of the feature's bounding sphere, which follows altitude updates. If several
// records share the id, the first one answers; an unknown id gives a default vector.
kmt::Vector3D CFeatureBlockPolygon::GetGeometryPosEP(unsigned featureId) {
    ScopedLock lock(*this);
    if (!m_layer)
        return kmt::Vector3D();
    for (const PolygonRecord &record : m_polygonRecords)
        if (record.featureId == featureId)
            return record.sphereCenter;
    return kmt::Vector3D();
}
