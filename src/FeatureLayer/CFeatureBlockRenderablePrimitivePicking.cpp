// Region queries and ray picks of the shape blocks. Only features built in
// 3D take part: a draped block has no feature records. Each record is tested
// under the block lock (the altitude update moves records meanwhile); its
// proxy is fetched after the lock is let go, since the layer's lock comes
// first, and a feature without proxy is left out.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "FeatureLayer/CFeatureBlockRenderablePrimitive.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "core/FrameValues.h"
#include "core/GeometryKernelsF.h"
#include "core/GeometryQueries.h"
#include "core/Sphere.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "picking/PickKernels.h"
#include "primitives/CRenderablePrimitive.h"
#include "scene/SceneWindow.h"

using kmt::Vector3D;

namespace {

// Screen tolerance of the plain ray pick on outline-only shapes.
constexpr int32_t kOutlinePickPixels = 6;
// Field of view and client height assumed for a window that has not laid out
// its views yet.
constexpr double kFallbackFovY = 45.0;
constexpr int32_t kFallbackClientHeight = 768;

} // namespace

// Gives world positions: the whole vertex list of a kept shape, or for a baked feature the
// vertices named by its line indexes, in index order so that they can be read as segment pairs.
// The list is cleared first, so callers can reuse one vector, and it stays empty when there is no
// geometry to read. Callers hold the block lock, since the block's buffers are read here.
void CFeatureBlockRenderablePrimitive::OutlineVertices(const FeatureDrawRecord &record,
                                                       std::vector<Vector3D> &out) const {
    out.clear();
    if (record.renderable) {
        auto *shape = dynamic_cast<CRenderablePrimitive *>(record.renderable);
        if (!shape)
            return;
        kmt::Matrix4D matrix;
        float *vertices = nullptr;
        // Held until the loop is done, because the vertex pointer belongs to the shape and is read
        // after GetVBPointer returns.
        ScopedLock lock(*shape);
        const int32_t count = shape->GetVBPointer(matrix, &vertices);
        if (!vertices)
            return;
        const PickFrame frame(matrix, shape->GetPosition());
        for (int32_t i = 0; i < count; ++i)
            out.push_back(frame.ToWorld(vertices + 3 * i));
        return;
    }
    const float *vertices = m_vertexBuffer.GetPointer();
    const uint32_t *indices = m_indexBuffer.GetUnsignedPointer();
    if (!vertices || !indices || record.vertexCount <= 0 || record.lineIndexCount <= 0)
        return;
    // The buffer count is in floats, three per vertex. The indexes count from the start of the
    // whole block buffer, not from the record's first vertex, so they are checked against this
    // total.
    const size_t vertexTotal = size_t(m_vertexBuffer.GetCount() / 3);
    for (int32_t k = 0; k < record.lineIndexCount; ++k) {
        const size_t at = size_t(record.firstLineIndex + k);
        if (at >= size_t(m_indexBuffer.GetUnsignedCount()) || indices[at] >= vertexTotal)
            continue;
        out.push_back(ToWorld(vertices + 3 * size_t(indices[at])));
    }
}

// First pass of a region query, run under the block lock: it gathers feature ids and leaves
// proxies alone. The bound callback judges a record's sphere and may reject it, accept it outright
// or ask for the vertex test, which the inside callback then answers vertex by vertex.
template <class Accept, class Inside>
void CFeatureBlockRenderablePrimitive::CollectRegionHits(uint8_t mode, Accept &&bound,
                                                         Inside &&inside,
                                                         std::vector<unsigned> &found) {
    ScopedLock lock(*this);
    std::vector<Vector3D> vertices;
    for (const FeatureDrawRecord &record : m_featureRecords) {
        // A count of -1 marks a record that takes no part. The sign of the group is tested before
        // the cast, since a negative value would turn into a huge size_t.
        if (record.vertexCount == -1 || record.lineIndexCount == -1 || record.group < 0 ||
            size_t(record.group) >= m_drawRecords.size())
            continue;
        const GeometryLodInfo &key = m_drawRecords[size_t(record.group)];
        float fade = 1.0f;
        // Features outside their group's distance range cannot be picked. The fade value is
        // required by the call but not used here.
        if (!Cull(key.minDistance, key.maxDistance, record.worldCenter, record.radius, fade))
            continue;
        const SphereVerdict decided = bound(record);
        if (decided == SphereVerdict::Miss)
            continue;
        if (decided == SphereVerdict::Accept) {
            found.push_back(record.featureId);
            continue;
        }
        // Mode 1 wants the whole shape inside: it starts as accepted and the first vertex outside
        // ends it. Other modes want a touch: they start as refused and the first vertex inside
        // ends it. For vertices in, in, out, mode 1 refuses at the third and the others accept at
        // the first.
        bool accepted = mode == 1;
        OutlineVertices(record, vertices);
        for (const Vector3D &v : vertices) {
            const bool in = inside(v);
            if (in != accepted) {
                accepted = in;
                break;
            }
        }
        if (accepted)
            found.push_back(record.featureId);
    }
}

// Ids, not record references, cross from one step to the next, because the records may change once
// CollectRegionHits has let the lock go.
template <class Visitor, class Accept, class Inside>
void CFeatureBlockRenderablePrimitive::PickRegion(Visitor &visitor, Accept &&bound,
                                                  Inside &&inside) {
    std::vector<unsigned> found;
    CollectRegionHits(visitor.mode, bound, inside, found);
    ReportProxyIds(found, visitor.hitIds);
}

void CFeatureBlockRenderablePrimitive::PickGeometryProxy(Intersect3DFrustumVisitor &visitor) {
    PickRegion(
        visitor,
        [&](const FeatureDrawRecord &record) {
            // The apex is subtracted in doubles before the change to float. Earth-centred
            // coordinates of about 6.4 million metres have float steps of half a metre, while the
            // difference is small enough to stay fine. A sphere that meets the frustum still goes
            // on to the vertex test, even if it lies wholly inside.
            return FrustumIntersectsSphereF(
                       ToSphereF(record.worldCenter - visitor.apex, record.radius),
                       visitor.frustum) != 0
                       ? SphereVerdict::TestVertices
                       : SphereVerdict::Miss;
        },
        [&](const Vector3D &v) { return visitor.IsInside(v); });
}

void CFeatureBlockRenderablePrimitive::PickGeometryProxy(Intersect3DBoxVisitor &visitor) {
    PickRegion(
        visitor,
        [&](const FeatureDrawRecord &record) {
            // The centre is moved into the box's own frame while still in doubles, and only then
            // narrowed to float for the kernel.
            return BoxIntersectsSphereF(
                       ToSphereF(visitor.ToBoxFrame(record.worldCenter), record.radius),
                       visitor.box)
                       ? SphereVerdict::TestVertices
                       : SphereVerdict::Miss;
        },
        [&](const Vector3D &v) { return visitor.IsInside(v); });
}

void CFeatureBlockRenderablePrimitive::PickGeometryProxy(Intersect2DPolygonVisitor &visitor) {
    if (!visitor.valid)
        return;
    PickRegion(
        visitor,
        [&](const FeatureDrawRecord &record) {
            // Both centres are compared on the ground, so a feature's height does not push it out
            // of reach. A record radius of 30 and a polygon radius of 100 let it through up to a
            // distance of 130.
            const double distance = kmt::Distance(ProjectToGround(record.worldCenter), visitor.center);
            return distance <= double(record.radius) + visitor.radius ? SphereVerdict::TestVertices
                                                                      : SphereVerdict::Miss;
        },
        [&](const Vector3D &v) {
            // Turns the vertex into longitude and latitude in radians as seen from the earth's
            // centre, so height drops out: (0, 0, r) gives a latitude of a quarter turn for any
            // positive r. A vertex at the very centre gets latitude 0 instead of a division by
            // zero.
            const double length = v.Length();
            const double latitude = length > 0.0 ? std::asin(v.z / length) : 0.0;
            return visitor.IsPointInside(std::atan2(v.y, v.x), latitude);
        });
}

void CFeatureBlockRenderablePrimitive::PickGeometryProxy(Intersect2DCircleVisitor &visitor) {
    PickRegion(
        visitor,
        [&](const FeatureDrawRecord &record) {
            // The record's centre is brought to the ground before measuring, as in the polygon
            // query, so height is left out of the bound.
            return SphereAgainstRadius(
                kmt::Distance(ProjectToGround(record.worldCenter), visitor.center), record.radius,
                visitor.radius);
        },
        [&](const Vector3D &v) { return visitor.IsInside(v); });
}

void CFeatureBlockRenderablePrimitive::PickGeometryProxy(IntersectSphereVisitor &visitor) {
    PickRegion(
        visitor,
        [&](const FeatureDrawRecord &record) {
            // Measured in space without projection, so here height does count, unlike in the
            // circle and polygon queries.
            return SphereAgainstRadius(kmt::Distance(record.worldCenter, visitor.sphere.center),
                                       record.radius, visitor.sphere.radius);
        },
        [&](const Vector3D &v) {
            return kmt::Distance(v, visitor.sphere.center) <= visitor.sphere.radius;
        });
}

// Finds the best snap point of each record and hands it to the visitor. The block lock is taken
// anew for each record and dropped before the proxy is fetched, so the loop goes by index and
// checks the size again every time: an iterator or reference might not survive the gap.
void CFeatureBlockRenderablePrimitive::PickGeometryProxy(IntersectViewRayVisitor &visitor) {
    if ((visitor.snapMode & (IntersectViewRayVisitor::kSnapVertices |
                             IntersectViewRayVisitor::kSnapEdges)) == 0 ||
        !m_layer)
        return;
    const kmt::Ray &ray = visitor.ray;
    std::vector<Vector3D> vertices;
    for (size_t index = 0;; ++index) {
        struct Hit {
            unsigned featureId;
            float nearest;
            Vector3D point;
        };
        // Declared outside the locked scope and filled with copies, so that nothing below refers
        // to a record after the lock is gone.
        std::optional<Hit> hit;
        {
            ScopedLock lock(*this);
            if (index >= m_featureRecords.size())
                break;
            const FeatureDrawRecord &record = m_featureRecords[index];
            if (record.vertexCount == -1 || record.lineIndexCount == -1 || record.group < 0 ||
                size_t(record.group) >= m_drawRecords.size())
                continue;
            const GeometryLodInfo &key = m_drawRecords[size_t(record.group)];
            float fade = 1.0f;
            if (!Cull(key.minDistance, key.maxDistance, record.worldCenter, record.radius, fade))
                continue;
            // The sphere grows by the pick tolerance at its centre, so a ray that passes just
            // beside the shape can still snap: radius 10 with tolerance 3 tests against 13. A
            // negative tolerance counts as 0.
            const double widened =
                double(record.radius) + std::max(visitor.PickToleranceAt(record.worldCenter), 0.0);
            if (!Sphere(widened, record.worldCenter).Intersects(ray))
                continue;
            // These are squared distances from the ray's origin: a point 100 away has the value
            // 10000. Starting from the visitor's value means a farther point than the best so far
            // is not taken.
            float nearest = visitor.nearest;
            Vector3D point;
            bool found = false;
            if (record.renderable) {
                // The kept shape's vertices stand around the record's centre.
                auto *shape = dynamic_cast<CRenderablePrimitive *>(record.renderable);
                vertices.clear();
                if (shape) {
                    kmt::Matrix4D matrix;
                    float *local = nullptr;
                    ScopedLock shapeLock(*shape);
                    const int32_t count = shape->GetVBPointer(matrix, &local);
                    // Built around the record's centre, whereas OutlineVertices uses the shape's
                    // own position; that is why kept shapes are read here and not through it.
                    const PickFrame frame(matrix, record.worldCenter);
                    for (int32_t i = 0; local && i < count; ++i)
                        vertices.push_back(frame.ToWorld(local + 3 * i));
                }
            } else {
                OutlineVertices(record, vertices);
            }
            // The tolerance is asked for at the candidate point itself and squared, to match the
            // squared distance to the ray.
            const auto tolerated = [&](const Vector3D &v, double squaredToRay) {
                const double tolerance = visitor.PickToleranceAt(v);
                return squaredToRay <= tolerance * tolerance;
            };
            if (visitor.snapMode & IntersectViewRayVisitor::kSnapVertices) {
                for (const Vector3D &v : vertices) {
                    const double fromOrigin = DistanceSquared(v, ray.origin);
                    if (fromOrigin <= nearest && tolerated(v, visitor.DistanceSqToRay(v))) {
                        found = true;
                        point = v;
                        nearest = float(fromOrigin);
                    }
                }
            }
            if (visitor.snapMode & IntersectViewRayVisitor::kSnapEdges) {
                // Kept shapes: the three edges of each triangle; baked ones:
                // their outline pairs.
                const auto edge = [&](const Vector3D &a, const Vector3D &b) {
                    Vector3D closest;
                    const double squaredToRay = ClosestPointRaySegment(ray, a, b - a, closest);
                    const double fromOrigin = DistanceSquared(closest, ray.origin);
                    // Strictly nearer, unlike the vertex test above, so an edge point that ties
                    // with a snapped vertex does not replace it.
                    if (fromOrigin < nearest && tolerated(closest, squaredToRay)) {
                        found = true;
                        point = closest;
                        nearest = float(fromOrigin);
                    }
                };
                if (record.renderable) {
                    // Vertices come in threes; a remainder of one or two is ignored, so 7 vertices
                    // give two triangles.
                    for (size_t t = 0; t + 2 < vertices.size(); t += 3) {
                        edge(vertices[t], vertices[t + 1]);
                        edge(vertices[t + 1], vertices[t + 2]);
                        edge(vertices[t + 2], vertices[t]);
                    }
                } else {
                    for (size_t s = 0; s + 1 < vertices.size(); s += 2)
                        edge(vertices[s], vertices[s + 1]);
                }
            }
            if (found)
                hit = Hit{record.featureId, nearest, point};
        }
        if (!hit)
            continue;
        CGeometryProxy *proxy = m_layer->GetGeometryProxy(hit->featureId);
        if (!proxy)
            continue;
        // Lowered only once a proxy is known, so a feature without one does not hide those behind
        // it.
        visitor.nearest = std::min(visitor.nearest, hit->nearest);
        visitor.AddNearHit(proxy, hit->nearest, hit->point);
    }
}

// Adds at most one entry per record, with its id and plain, not squared, distance from the ray's
// origin. Entries follow record order and are not sorted by distance. Kept shapes and filled
// features are hit on their triangles, the rest on their outline.
void CFeatureBlockRenderablePrimitive::PickGeometryProxy(const kmt::Ray &ray,
                                                         std::list<PickedGeometry> &hits) {
    ScopedLock lock(*this);
    const float *blockVertices = m_vertexBuffer.GetPointer();
    const uint32_t *indices = m_indexBuffer.GetUnsignedPointer();
    // The ray is brought into the block's frame once, so the stored float vertices can be tested
    // as they are, without moving each one to world space.
    const Vector3D blockOrigin = ToLocal(ray.origin);
    const Vector3D blockDirection = ToLocalDirection(ray.direction);
    for (const FeatureDrawRecord &record : m_featureRecords) {
        if (record.vertexCount == -1 || record.lineIndexCount == -1 || record.group < 0 ||
            size_t(record.group) >= m_drawRecords.size())
            continue;
        if (!Sphere(record.radius, record.worldCenter).Intersects(ray))
            continue;
        const GeometryLodInfo &key = m_drawRecords[size_t(record.group)];
        if (record.renderable) {
            auto *shape = dynamic_cast<CRenderablePrimitive *>(record.renderable);
            if (!shape)
                continue;
            kmt::Matrix4D matrix;
            float *local = nullptr;
            ScopedLock shapeLock(*shape);
            const int32_t count = shape->GetVBPointer(matrix, &local);
            if (!local || count < 3)
                continue;
            const PickFrame frame(matrix, shape->GetPosition());
            // The ray goes into the shape's frame for the test, and the hit point comes back to
            // world space before it is measured, so the distance is in world units whatever the
            // shape's matrix does.
            const kmt::Ray inShape = frame.ToLocal(ray);
            float t = FLT_MAX;
            if (!RayIntersectsTrianglesF(inShape.origin, inShape.direction, local, count / 3, 2, &t))
                continue;
            const Vector3D at = frame.ToWorld(inShape.origin + inShape.direction * double(t));
            hits.push_back({record.featureId, float(kmt::Distance(at, ray.origin))});
            continue;
        }
        if (!blockVertices || !indices || record.vertexCount <= 0)
            continue;
        // A non-zero alpha means the feature has a fill. Its vertices form triangles in plain
        // sequence: firstVertex 12 starts at float 36, and 36 vertices make 12 triangles.
        if ((key.fillColor >> 24) != 0) {
            float t = FLT_MAX;
            if (!RayIntersectsTrianglesF(blockOrigin, blockDirection,
                                         blockVertices + 3 * size_t(record.firstVertex),
                                         record.vertexCount / 3, 2, &t))
                continue;
            const Vector3D local = blockOrigin + blockDirection * double(t);
            const float v[3] = {float(local.x), float(local.y), float(local.z)};
            hits.push_back({record.featureId, float(kmt::Distance(ToWorld(v), ray.origin))});
            continue;
        }
        // Outline only: segments widened to a few pixels on screen.
        const FrameContext *frame = m_scene ? &m_scene->GetFrameContext() : nullptr;
        // Read as the cotangent of half the vertical view angle: 1 gives 90 degrees, and about
        // 2.414 gives 45. Without a scene, or with a value of zero or less, the fallback angle is
        // used.
        const double focal = frame ? frame->viewProjection[5] : 0.0;
        const double fovY =
            focal > 0.0 ? 2.0 * std::atan(1.0 / focal) * 180.0 / 3.14159265358979323846
                        : kFallbackFovY;
        const int32_t height = m_scene && m_scene->GetClientHeight() > 0
                                   ? m_scene->GetClientHeight()
                                   : kFallbackClientHeight;
        // Serves just for its IntersectWideSegment test, which needs the view angle and height to
        // turn pixels into a width; no hits are gathered in it.
        const IntersectViewRayVisitor wide(ray.origin, ray.direction, 0, kOutlinePickPixels, fovY,
                                           uint32_t(height), ray.direction);
        float best = FLT_MAX;
        bool segmentHit = false;
        const size_t indexTotal = size_t(m_indexBuffer.GetUnsignedCount());
        const size_t vertexTotal = size_t(m_vertexBuffer.GetCount() / 3);
        // Indexes are taken two at a time as segment ends, so an odd last one is left out.
        for (int32_t k = 0; k + 1 < record.lineIndexCount; k += 2) {
            const size_t at = size_t(record.firstLineIndex + k);
            if (at + 1 >= indexTotal || indices[at] >= vertexTotal || indices[at + 1] >= vertexTotal)
                continue;
            const Vector3D a = ToWorld(blockVertices + 3 * size_t(indices[at]));
            const Vector3D b = ToWorld(blockVertices + 3 * size_t(indices[at + 1]));
            float distance = FLT_MAX;
            // Written as a negation so that a distance that is not a number is refused too.
            if (!wide.IntersectWideSegment(ray, a, b, distance) || !(distance < best))
                continue;
            Vector3D closest;
            ClosestPointRaySegment(ray, a, b - a, closest);
            // The value kept is measured anew to the closest point, replacing the one from the
            // widened test, so the reported distance does not depend on the pixel width.
            best = float(kmt::Distance(closest, ray.origin));
            segmentHit = true;
        }
        if (segmentHit)
            hits.push_back({record.featureId, best});
    }
}
