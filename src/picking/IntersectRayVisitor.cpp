/*
 * Finds what a ray hits among the drawing primitives and keeps the list of hits. Each visit first
 * passes the cheap gate in apply(CRenderable &), then tests triangles, ribbons or lines, and hands
 * the distance to RecordOrMiss, which calls AddHit. The tests run in floats, so the ray is first
 * taken into the node's local frame or the points are made relative to the ray's origin. In
 * nearest mode the distance recorded so far also lets the gate skip objects lying wholly behind
 * it, so visits depend on the hits before them. A visit answers 0 for a geometric hit and 1 for a
 * miss.
 */
#include "picking/IntersectRayVisitor.h"

#include <algorithm>
#include <cmath>

#include "core/GeometryQueries.h"
#include "core/Plane.h"
#include "picking/PickKernels.h"
#include "primitives/CBuilding.h"
#include "primitives/CDrawArray.h"
#include "primitives/CPipeLine.h"
#include "primitives/CPolyline.h"
#include "primitives/CRenderablePrimitive.h"
#include "primitives/CSphere.h"
#include "primitives/WideLineStrip.h"

using kmt::Vector3D;

namespace {
constexpr double kThinLine = CRenderablePrimitive::kThinLineWidth;

// The triangle (a, b, c) against a ray, both faces.
bool TriangleHit(const kmt::Ray &ray, const Vector3D &a, const Vector3D &b, const Vector3D &c,
                 float &t) {
    // Narrowed to float here, so callers pass points already relative to a nearby origin, not
    // world coordinates.
    const float tri[9] = {float(a.x), float(a.y), float(a.z), float(b.x), float(b.y),
                          float(b.z), float(c.x), float(c.y), float(c.z)};
    return NearestTriangleHit(ray, tri, 1, t);
}

// A segment as a quad of half width `half` along `side`: its parameter.
bool QuadHit(const kmt::Ray &ray, const Vector3D &a, const Vector3D &b, const Vector3D &offset,
             float &t) {
    // The offset is the whole half-width vector, so the quad spans a - offset to a + offset, split
    // along one diagonal. Each triangle has its own parameter, and only that of a triangle really
    // hit is used.
    float t1 = FLT_MAX, t2 = FLT_MAX;
    const bool h1 = TriangleHit(ray, a - offset, b - offset, b + offset, t1);
    const bool h2 = TriangleHit(ray, a - offset, b + offset, a + offset, t2);
    if (!h1 && !h2)
        return false;
    t = std::min(h1 ? t1 : FLT_MAX, h2 ? t2 : FLT_MAX);
    return true;
}

// Reads without a bounds check; the caller compares i with the vertex count first.
Vector3D At(const float *v, uint32_t i) {
    return {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
}

// The last condition guarantees three floats for each counted vertex, so StripHit can run over the
// ribbon without checking the buffer again. The width is compared by size, ignoring its sign.
bool HasRibbon(const CRenderablePrimitive &node) {
    const WideLineStrip *wide = node.GetWideBorder();
    return std::fabs(node.GetLineWidth()) >= kThinLine && wide && wide->GetVertexCount() > 2 &&
           wide->GetVertices().GetCount() >= 3 * wide->GetVertexCount();
}
} // namespace

IntersectRayVisitor::IntersectRayVisitor(const Vector3D &origin, const Vector3D &direction,
                                         uint8_t queryMode)
    : IntersectVisitor(queryMode), ray(origin, direction) {
    // With unit length, a ray parameter measured from the origin is itself a world distance; the
    // pipe and draw-array visits rely on this.
    ray.direction.Normalize();
}

// Hits at 10, 8 and 9 leave only the 8 in nearest mode, the last call answering false. In the
// other mode all three stay in that order and nearest ends at 8.
bool IntersectRayVisitor::AddHit(Object *object, float distance) {
    if (NearestMode()) {
        if (distance > nearest)
            return false;
        hits.clear();
    }
    hits.push_back({object, distance, Vector3D(1.0, 0.0, 0.0)});
    nearest = std::min(nearest, distance);
    return true;
}

bool IntersectRayVisitor::SetNearestHit(Object *object, float distance, const Vector3D &vector) {
    if (!NearestMode() || distance > nearest)
        return false;
    hits.clear();
    hits.push_back({object, distance, vector});
    nearest = distance;
    return true;
}

// Since nearest is not lowered, several calls in a row are all measured against the same limit.
// The list can then hold a hit closer than nearest.
bool IntersectRayVisitor::AddNearHit(Object *object, float distance, const Vector3D &vector) {
    if (!NearestMode() || distance > nearest)
        return false;
    hits.push_back({object, distance, vector});
    return true;
}

// Scans the list because AddNearHit may have appended a closer hit than the one nearest stands
// for. On a tie the first recorded wins. The pointer leads into hits and is void once the list
// changes.
const IntersectRayVisitor::IntersectObject *IntersectRayVisitor::Nearest() const {
    const IntersectObject *best = nullptr;
    for (const IntersectObject &hit : hits)
        if (!best || hit.distance < best->distance)
            best = &hit;
    return best;
}

float IntersectRayVisitor::WorldDistance(const PickFrame &frame, const kmt::Ray &local,
                                         float t) const {
    // The hit point is taken back to world space because the local parameter t need not be a world
    // length.
    return float(Distance(ray.origin, frame.ToWorld(local.origin + local.direction * t)));
}

long IntersectRayVisitor::RecordOrMiss(CInfoTreeItem &node, bool hit, float distance) {
    if (!hit)
        return 1;
    // The answer of AddHit is ignored: an object that is hit but lies behind the nearest one still
    // yields 0.
    AddHit(&node, distance);
    return 0;
}

long IntersectRayVisitor::apply(CRenderable &node) {
    // The primitive visits call this gate while holding the same node's lock, so the lock must
    // allow a second entry by the same thread.
    ScopedLock lock(node);
    if (!PassesMask(node.GetVisibleMask()))
        return 1;
    if (node.GetHeightStyle() == HeightClampToGround)
        return 1;
    const Vector3D center = node.GetCenter();
    const float radius = node.GetBSRadius();
    if (!RayIntersectsSphere(ray.origin, ray.direction, center, radius))
        return 1;
    // The closest the object can be is the near side of its sphere. With the centre at 100 and
    // radius 10 that is 90: a nearest hit at 85 skips the object, one at 95 does not. From inside
    // the sphere the difference is negative and nothing is skipped.
    if (NearestMode() && nearest < DistanceF(ray.origin, center) - radius)
        return 1;
    return 0;
}

bool IntersectRayVisitor::LineHit(const kmt::Ray &local, const float *vertices, int vertexFloats,
                                  const uint32_t *indices, int indexCount, float &t) {
    if (!vertices || !indices)
        return false;
    // The buffer size counts floats, three to a vertex. Negative sizes become 0 before the cast,
    // which would otherwise wrap to a huge count and defeat the index check below.
    const uint32_t vertexCount = uint32_t(std::max(vertexFloats, 0) / 3);
    float best = FLT_MAX;
    for (int i = 0; i + 1 < indexCount; i += 2) {
        if (indices[i] >= vertexCount || indices[i + 1] >= vertexCount)
            continue;
        const Vector3D a = At(vertices, indices[i]), b = At(vertices, indices[i + 1]);
        Vector3D d = b - a;
        d.Normalize();
        // Perpendicular to both line and ray, so the quad turns its face to the ray as far as the
        // line allows.
        const Vector3D side = d ^ local.direction;
        // This is the half width. With a unit local direction, a line crossing the ray at a right
        // angle 200 away gets 2 on either side.
        const double width = 0.01 * Distance(local.origin, (a + b) * 0.5);
        float candidate;
        if (QuadHit(local, a, b, side * width, candidate))
            best = std::min(best, candidate);
    }
    if (best == FLT_MAX)
        return false;
    t = best;
    return true;
}

// Neighbouring triangles share two vertices, so the window moves on by one vertex: 5 vertices make
// 3 triangles. It stops at the first triangle hit, in strip order, which need not be the nearest.
bool IntersectRayVisitor::StripHit(const kmt::Ray &local, const float *vertices, int vertexCount,
                                   float &t) {
    for (int i = 0; vertices && i + 2 < vertexCount; ++i)
        if (NearestTriangleHit(local, vertices + 3 * i, 1, t))
            return true;
    return false;
}

long IntersectRayVisitor::apply(CRenderablePrimitive &node) {
    if (!Picks(kPickPrimitives))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    // Solids (cylinders, cones, 3D arrows) keep no outline ring: what they
    // show is their built vertices, so those decide whether there is
    // anything to hit.
    if (node.GetBuiltVertices().GetCount() == 0)
        return 1;
    const PickFrame frame(node.GetLocalFrame(), node.GetPosition());
    const kmt::Ray local = frame.ToLocal(ray);
    float t;
    // The ribbon goes first because a wide border reaches beyond the shape's edge. A miss here
    // decides nothing and falls through to the fill or the outline.
    if (node.GetAttribute() == CRenderablePrimitive::kFlat && HasRibbon(node)) {
        const WideLineStrip &wide = *node.GetWideBorder();
        if (StripHit(local, wide.GetVertices().GetPointer(), wide.GetVertexCount(), t))
            return RecordOrMiss(node, true, WorldDistance(frame, local, t));
    }
    const CVertexBuffer &vertices = node.GetBuiltVertices();
    // A visible fill decides alone, without a look at the outline. With no background alpha only
    // the lines count, so the ray passes through the middle of an unfilled shape.
    if (node.GetBgAlpha() > 0.0 && node.GetVertexCount() > 0) {
        // The count is limited to what the buffer holds, then cut to whole triangles: 36 vertices
        // announced but 90 floats present gives min(36, 30) / 3 = 10.
        const bool hit = NearestTriangleHit(local, vertices.GetPointer(),
                                            std::min(node.GetVertexCount(), vertices.GetCount() / 3) / 3, t);
        return RecordOrMiss(node, hit, hit ? WorldDistance(frame, local, t) : 0.0f);
    }
    const CVertexBuffer &lines = node.GetBuiltLineIndices();
    const bool hit = LineHit(local, vertices.GetPointer(), vertices.GetCount(),
                             lines.GetUnsignedPointer(),
                             std::min(node.GetLineIndexCount(), lines.GetUnsignedCount()), t);
    return RecordOrMiss(node, hit, hit ? WorldDistance(frame, local, t) : 0.0f);
}

long IntersectRayVisitor::apply(CPolyline &node) {
    if (!Picks(kPickPrimitives))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    const PickFrame frame(node.GetLocalFrame(), node.GetPosition());
    const kmt::Ray local = frame.ToLocal(ray);
    float t;
    if (HasRibbon(node)) {
        const WideLineStrip &wide = *node.GetWideBorder();
        if (StripHit(local, wide.GetVertices().GetPointer(), wide.GetVertexCount(), t))
            return RecordOrMiss(node, true, WorldDistance(frame, local, t));
    }
    const CVertexBuffer &vertices = node.GetBuiltVertices();
    const bool building = node.GetType() == CBuilding::kType;
    // Buildings are hit through their faces even when the background is fully transparent; other
    // polylines then fall back to their lines.
    if ((node.GetBgAlpha() > 0.0 || building) && node.GetVertexCount() > 0) {
        const bool hit = NearestTriangleHit(local, vertices.GetPointer(),
                                            std::min(node.GetVertexCount(), vertices.GetCount() / 3) / 3, t);
        return RecordOrMiss(node, hit, hit ? WorldDistance(frame, local, t) : 0.0f);
    }
    const std::vector<uint32_t> lines = node.GetLineIndices();
    const CVertexBuffer &lineVertices = node.GetLineVertices();
    const bool hit = LineHit(local, lineVertices.GetPointer(), lineVertices.GetCount(),
                             lines.data(), int(lines.size()), t);
    return RecordOrMiss(node, hit, hit ? WorldDistance(frame, local, t) : 0.0f);
}

long IntersectRayVisitor::apply(CSphere &node) {
    if (!Picks(kPickPrimitives))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    kmt::Matrix4D matrix;
    float *triangles = nullptr;
    // The count is in vertices, three to a triangle. The matrix only satisfies the call; the ray
    // is taken into local space by PickFrame instead.
    const int count = node.GetVBPointer(matrix, &triangles);
    if (node.GetRadius() == 0.0 || count <= 0 || !triangles)
        return 1;
    const PickFrame frame(node.GetLocalFrame(), node.GetPosition());
    const kmt::Ray local = frame.ToLocal(ray);
    float t;
    bool hit;
    if (node.GetBgAlpha() > 0.0) {
        hit = NearestTriangleHit(local, triangles, count / 3, t);
    } else {
        const CVertexBuffer &vertices = node.GetBuiltVertices();
        const CVertexBuffer &lines = node.GetBuiltLineIndices();
        hit = LineHit(local, vertices.GetPointer(), vertices.GetCount(), lines.GetUnsignedPointer(),
                      std::min(node.GetLineIndexCount(), lines.GetUnsignedCount()), t);
    }
    return RecordOrMiss(node, hit, hit ? WorldDistance(frame, local, t) : 0.0f);
}

long IntersectRayVisitor::apply(CPipeLine &node) {
    if (!Picks(kPickPrimitives))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    // Relative to the ray's origin: world coordinates do not fit floats.
    const kmt::Ray rel(Vector3D(), ray.direction);
    const double r = node.GetRadius();
    const Vector3D axis = node.GetDirEP();
    const Vector3D s = node.GetStartEP() - ray.origin;
    const Vector3D e = s + axis * node.GetLength();
    float best = FLT_MAX, t;
    // The pipe's body is replaced by a flat quad through its axis, so a side hit reports about the
    // distance of the axis, not of the near surface. The offset shrinks with the angle between ray
    // and pipe: at 30° a radius of 2 gives a half width of 1.
    if (QuadHit(rel, s, e, (axis ^ ray.direction) * r, t))
        best = t;
    // Seen end on, the quad narrows to nothing, and the discs closing the two ends take over. The
    // ray starts at the origin, so the length of the cap point is its distance.
    for (const Vector3D &capCenter : {s, e}) {
        const Plane::RayHit cap = Plane(axis, capCenter).IntersectRay(rel);
        if (cap.hit && Distance(cap.point, capCenter) <= r)
            best = std::min(best, float(cap.point.Length()));
    }
    return RecordOrMiss(node, best < FLT_MAX, best);
}

long IntersectRayVisitor::apply(CDrawArray &node) {
    if (!Picks(kPickPrimitives))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    const std::vector<Vector3D> &points = node.GetVertexArray();
    // The announced count may exceed the stored points, so the smaller one bounds every index
    // below.
    const int n = std::min<int>(node.GetVertexCount(), int(points.size()));
    if (n <= 0)
        return 1;
    // Relative to the ray's origin: world coordinates do not fit floats.
    const kmt::Ray rel(Vector3D(), ray.direction);
    auto p = [&](int i) { return points[size_t(i)] - ray.origin; };
    float best = FLT_MAX, t;
    // A segment is hit within 1 % of its first point's distance from the
    // eye, measured to the nearest point of the segment: a capsule, round
    // at its ends like the spheres of the point style, so a click just past
    // an end point still takes the line, and the reach is the same in every
    // direction across the line.
    auto segment = [&](int i, int j) {
        const Vector3D a = p(i), b = p(j);
        Vector3D closest;
        const double width = 0.01 * a.Length();
        // The query answers a squared distance, hence the squared width. A first point 300 away
        // gives a reach of 3, compared as 9.
        if (ClosestPointRaySegment(rel, a, b - a, closest) <= width * width)
            best = std::min(best, float(closest.Length()));
    };
    auto triangle = [&](int i, int j, int k) {
        if (TriangleHit(rel, p(i), p(j), p(k), t))
            best = std::min(best, t);
    };
    // The style sets how points are joined: 0 single points, 1 separate pairs, 2 a closed loop, 3
    // an open line, 4 separate triangles, 5 a strip, 6 a fan around point 0. Incomplete groups at
    // the end are dropped, so 5 points in style 1 give the segments 0-1 and 2-3. Another style
    // leaves best at FLT_MAX, a miss.
    switch (node.GetStyle()) {
    case 0:
        for (int i = 0; i < n; ++i) {
            const Vector3D v = p(i);
            // The reported distance is that of the point itself, not of where the ray enters the
            // sphere around it.
            if (RayIntersectsSphere(rel.origin, rel.direction, v, 0.01 * v.Length()))
                best = std::min(best, float(v.Length()));
        }
        break;
    case 1:
        for (int i = 0; i + 1 < n; i += 2)
            segment(i, i + 1);
        break;
    case 2:
        for (int i = 1; i < n; ++i)
            segment(i - 1, i);
        if (n > 1)
            segment(n - 1, 0);
        break;
    case 3:
        for (int i = 1; i < n; ++i)
            segment(i - 1, i);
        break;
    case 4:
        for (int i = 0; i + 2 < n; i += 3)
            triangle(i, i + 1, i + 2);
        break;
    case 5:
        for (int i = 0; i + 2 < n; ++i)
            triangle(i, i + 1, i + 2);
        break;
    case 6:
        for (int i = 0; i + 2 < n; ++i)
            triangle(0, i + 1, i + 2);
        break;
    default:
        break;
    }
    return RecordOrMiss(node, best < FLT_MAX, best);
}
