/*
 * Turns a pixel tolerance into a world radius that grows with depth and tests the vertices and
 * edges of objects against the cursor's ray. The visits of primitives, spheres and polylines first
 * pass the bounding-sphere gate, then hand their buffers and frame to SnapIndexed, which feeds a
 * Snap that records at most one hit per object. The squared value in nearest is shared by the
 * whole walk: it gates later objects and is stored as the distance of a snapped hit.
 */
#include "picking/IntersectViewRayVisitor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/GeometryQueries.h"
#include "picking/PickKernels.h"
#include "primitives/CDrawArray.h"
#include "primitives/CPolyline.h"
#include "primitives/CRenderablePrimitive.h"
#include "primitives/CSphere.h"

using kmt::Vector3D;

IntersectViewRayVisitor::IntersectViewRayVisitor(const Vector3D &eye, const Vector3D &direction,
                                                 uint8_t snap, int32_t pixelTolerance,
                                                 double fovY, uint32_t viewportHeight,
                                                 const Vector3D &view)
    : IntersectRayVisitor(eye, direction, 0), snapMode(snap), viewDirection(view) {
    // A negative tolerance would otherwise square into a large one.
    const double p = std::max<double>(double(pixelTolerance) + 1.0, 1.0);
    squaredPixelTolerance = float(p * p);
    // World height of one pixel at depth 1, times p. With a tolerance of 4, a 90 degree field of
    // view and 1000 rows, p is 5 and this is 2 * 1 * 5 / 1000 = 0.01, so at depth 100 a point may
    // lie 1 unit off the ray. A viewport height of 0 is taken as 1 to avoid dividing by zero.
    tolerancePerDepth = 2.0 * std::tan(fovY * 0.5 * std::numbers::pi / 180.0) * p /
                        double(std::max<uint32_t>(viewportHeight, 1));
}

double IntersectViewRayVisitor::PickToleranceAt(const Vector3D &point) const {
    // Depth runs along the view direction, not along the ray, so points on one plane parallel to
    // the screen share a tolerance. viewDirection has to be of unit length for this.
    return tolerancePerDepth * (point - ray.origin).Dot(viewDirection);
}

double IntersectViewRayVisitor::DistanceSqToRay(const Vector3D &point) const {
    const Vector3D v = point - ray.origin;
    const double b = v.Dot(ray.direction);
    // Pythagoras: for a ray along x and v = (3, 4, 0), b is 3 and the result is 25 - 9 = 16. For
    // points on the ray, rounding can push the difference just below zero, hence the inner max.
    return b > 0.0 ? std::max(v.LengthSquared() - b * b, 0.0) : v.LengthSquared();
}

bool IntersectViewRayVisitor::IntersectWideSegment(const kmt::Ray &worldRay, const Vector3D &a,
                                                   const Vector3D &b, float &distance) const {
    Vector3D d = b - a;
    d.Normalize();
    // n is perpendicular to both the segment and the ray, so the ray sees the quad's full width.
    // Each end uses its own tolerance, which makes the quad narrower at the end with less depth.
    Vector3D n = d ^ worldRay.direction;
    n.Normalize();
    const Vector3D ra = a - worldRay.origin, rb = b - worldRay.origin;
    const Vector3D na = n * PickToleranceAt(a), nb = n * PickToleranceAt(b);
    // The corners are relative to the ray origin, subtracted in double first, because coordinates
    // of globe size would lose fine detail as floats. The ray tested below therefore starts at
    // zero.
    const float tris[18] = {float((ra - na).x), float((ra - na).y), float((ra - na).z),
                            float((rb - nb).x), float((rb - nb).y), float((rb - nb).z),
                            float((rb + nb).x), float((rb + nb).y), float((rb + nb).z),
                            float((ra - na).x), float((ra - na).y), float((ra - na).z),
                            float((rb + nb).x), float((rb + nb).y), float((rb + nb).z),
                            float((ra + na).x), float((ra + na).y), float((ra + na).z)};
    return NearestTriangleHit(kmt::Ray(Vector3D(), worldRay.direction), tris, 2, distance);
}

bool IntersectViewRayVisitor::AddHit(Object *object, float distance) {
    return IntersectRayVisitor::AddHit(object, distance * distance);
}

void IntersectViewRayVisitor::Snap::Vertex(const Vector3D &v) {
    IntersectViewRayVisitor &vis = m_visitor;
    if (!(vis.snapMode & kSnapVertices))
        return;
    // Within one object the vertex nearest the eye wins among those within
    // tolerance, whatever their order; the nearest of earlier objects
    // gates only until this object has a vertex. (Gating later vertices by
    // the nearest once it holds a distance from the ray would compare it
    // with distances from the eye, and leave the first vertex found.)
    const double w = DistanceSquared(vis.ray.origin, v);
    if (m_vertex ? w >= m_vertexEyeDistance : w > vis.nearest)
        return;
    const double tau = vis.PickToleranceAt(v);
    const double q = vis.DistanceSqToRay(v);
    if (tau * tau >= q) {
        vis.nearest = float(q);
        m_point = v;
        m_found = m_vertex = true;
        m_vertexEyeDistance = w;
    }
}

void IntersectViewRayVisitor::Snap::Edge(const Vector3D &a, const Vector3D &b) {
    IntersectViewRayVisitor &vis = m_visitor;
    // A vertex within tolerance beats every edge of its object.
    if (!(vis.snapMode & kSnapEdges) || m_vertex)
        return;
    Vector3D p;
    const double q = ClosestPointRaySegment(vis.ray, a, b - a, p);
    const double w = DistanceSquared(vis.ray.origin, p);
    const double tau = vis.PickToleranceAt(p);
    // Two distances decide: q, from the ray, says whether the edge is close enough to the cursor,
    // and w, from the eye, whether it lies in front of what was kept so far. A tie keeps the
    // earlier candidate.
    if (vis.nearest > w && tau * tau >= q) {
        vis.nearest = float(w);
        m_point = p;
        m_found = true;
    }
}

long IntersectViewRayVisitor::Snap::Finish(Object &object) {
    if (!m_found)
        return 1;
    m_visitor.hits.push_back({&object, m_visitor.nearest, m_point});
    return 0;
}

long IntersectViewRayVisitor::apply(CRenderable &node) {
    // The typed visits call this while holding the same node's lock, so the lock has to let its
    // owner enter again.
    ScopedLock lock(node);
    if (!PassesMask(node.GetVisibleMask()))
        return 1;
    const Vector3D center = node.GetCenter();
    const double tau0 = PickToleranceAt(center);
    const float radius = node.GetBSRadius();
    if (!RayIntersectsSphere(ray.origin, ray.direction, center, radius + tau0))
        return 1;
    // Distance from the eye to the near side of the widened sphere. A centre at 100 with radius 10
    // and tolerance 1 gives 89, so the object is skipped once nearest is below 89 * 89 = 7921.
    // Zero or less means the eye is inside the sphere, and nothing can be ruled out.
    const float d = DistanceF(ray.origin, center) - radius - float(tau0);
    if (d > 0.0f && nearest < d * d)
        return 1;
    return 0;
}

long IntersectViewRayVisitor::apply(CDrawArray &) {
    return 1;
}

long IntersectViewRayVisitor::SnapIndexed(CInfoTreeItem &node, const PickFrame &frame,
                                          const float *vertices, int vertexFloats,
                                          const uint32_t *indices, int indexCount,
                                          bool vertexEveryIndex) {
    Snap snap(*this);
    const uint32_t count = uint32_t(std::max(vertexFloats, 0) / 3);
    if (!vertices)
        return 1;
    if (vertexEveryIndex) {
        // Offers only the vertices that some line uses. An index shared by several lines does no
        // harm, since a vertex is not nearer than itself.
        for (int i = 0; i < indexCount; ++i)
            if (indices[i] < count)
                snap.Vertex(frame.ToWorld(vertices + 3 * indices[i]));
    } else {
        for (uint32_t i = 0; i < count; ++i)
            snap.Vertex(frame.ToWorld(vertices + 3 * i));
    }
    // Edges come after all the vertices, because Snap can pass over an edge only once a vertex has
    // been accepted. An odd last index has no partner and is ignored.
    for (int i = 0; i + 1 < indexCount; i += 2)
        if (indices[i] < count && indices[i + 1] < count)
            snap.Edge(frame.ToWorld(vertices + 3 * indices[i]),
                      frame.ToWorld(vertices + 3 * indices[i + 1]));
    return snap.Finish(node);
}

long IntersectViewRayVisitor::apply(CRenderablePrimitive &node) {
    if (!Picks(kPickPrimitives))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    if (node.GetHeightStyle() == HeightClampToGround || node.GetVertexCount() <= 0)
        return 1;
    const CVertexBuffer &vertices = node.GetBuiltVertices();
    const CVertexBuffer &lines = node.GetBuiltLineIndices();
    // Taking the smaller count keeps reads inside the index buffer when the node's own count is
    // larger.
    return SnapIndexed(node, PickFrame(node.GetLocalFrame(), node.GetPosition()),
                       vertices.GetPointer(), vertices.GetCount(), lines.GetUnsignedPointer(),
                       std::min(node.GetLineIndexCount(), lines.GetUnsignedCount()), true);
}

long IntersectViewRayVisitor::apply(CSphere &node) {
    if (!Picks(kPickPrimitives))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    const CVertexBuffer &vertices = node.GetBuiltVertices();
    if (node.GetRadius() == 0.0 || vertices.GetCount() == 0)
        return 1;
    const CVertexBuffer &lines = node.GetBuiltLineIndices();
    return SnapIndexed(node, PickFrame(node.GetLocalFrame(), node.GetPosition()),
                       vertices.GetPointer(), vertices.GetCount(), lines.GetUnsignedPointer(),
                       std::min(node.GetLineIndexCount(), lines.GetUnsignedCount()), true);
}

long IntersectViewRayVisitor::apply(CPolyline &node) {
    if (!Picks(kPickPrimitives))
        return 1;
    ScopedLock lock(node);
    if (apply(static_cast<CRenderable &>(node)) == 1)
        return 1;
    const std::vector<uint32_t> lines = node.GetLineIndices();
    if (node.GetHeightStyle() == HeightClampToGround || lines.empty())
        return 1;
    // Snaps to what the line draws: every vertex of its outline and the
    // outline's segments. The edges of its fill's triangles would add the
    // diagonals across a polygon's inside, where nothing is drawn.
    const CVertexBuffer &vertices = node.GetLineVertices();
    return SnapIndexed(node, PickFrame(node.GetLocalFrame(), node.GetPosition()),
                       vertices.GetPointer(), vertices.GetCount(), lines.data(),
                       int(lines.size()), false);
}
