/*
 * Finds the primitives that touch a query sphere or, in containment mode, lie within it. Each
 * geometry visit starts with TestBoundingSphere, which rejects an object, records it outright, or
 * asks for the exact test. The exact test ends in Conclude, which records a find. Intersection
 * looks for one triangle, segment or point that meets the sphere, while containment demands that
 * all tested points lie within. A sphere is convex, so edges and faces between such points are
 * then inside too.
 */
#include "picking/IntersectSphereVisitor.h"

#include <algorithm>
#include <cmath>

#include "core/GeometryQueries.h"
#include "picking/PickKernels.h"
#include "primitives/CDrawArray.h"
#include "primitives/CPipeLine.h"
#include "primitives/CPolyline.h"
#include "primitives/CRenderablePrimitive.h"
#include "primitives/CSphere.h"
#include "primitives/CTerrainHole.h"
#include "primitives/CTerrainModifier.h"
#include "primitives/WideLineStrip.h"

using kmt::Vector3D;

IntersectSphereVisitor::IntersectSphereVisitor(const Vector3D &center, double radius,
                                               uint8_t queryMode)
    : IntersectVisitor(queryMode), sphere(radius, center) {}

// True means only that the exact test is still needed. False means the object is settled, either
// out of reach or already recorded, so callers stop with 1 in both cases and must not record
// again.
bool IntersectSphereVisitor::TestBoundingSphere(CInfoTreeItem &recorded, uint8_t objectMask,
                                                const Vector3D &center, float r) {
    if (!PassesMask(objectMask))
        return false;
    const double dist = Distance(sphere.center, center);
    const double R = sphere.radius;
    if (r + R < dist)
        return false;
    if (!Containment())
        return true;
    // The object's sphere fits inside when its far side does. With R = 10 and r = 3, a distance of
    // 5 records the object at once, 8 needs the exact test and 14 is out of reach.
    if (R - r > 0.0 && R - r >= dist) {
        Record(recorded);
        return false;
    }
    return true;
}

// Its 0 means recorded here; an object that TestBoundingSphere recorded makes its visit answer 1
// instead.
long IntersectSphereVisitor::Conclude(CInfoTreeItem &node, bool found) {
    if (!found)
        return 1;
    Record(node);
    return 0;
}

// Answers without testing or recording, so this visit adds no terrain hole to the results. The
// terrain modifier below is treated the same way.
long IntersectSphereVisitor::apply(CTerrainHole &) {
    return 0;
}

long IntersectSphereVisitor::apply(CTerrainModifier &) {
    return 0;
}

namespace {
// Packed local triangles against the query sphere taken into the frame.
bool TrianglesMeet(const Sphere &local, const float *v, int triangles) {
    // Each triangle takes nine floats. A null pointer or a count of zero or less finds nothing.
    for (int i = 0; v && i < triangles; ++i, v += 9)
        if (local.IntersectsTriangle({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}))
            return true;
    return false;
}
} // namespace

long IntersectSphereVisitor::apply(CRenderablePrimitive &node) {
    ScopedLock lock(node);
    if (node.GetHeightStyle() == HeightClampToGround ||
        !TestBoundingSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius()))
        return 1;
    const PickFrame frame(node.GetLocalFrame(), node.GetPosition());
    const CVertexBuffer &vertices = node.GetBuiltVertices();
    if (!Containment()) {
        // The query sphere is moved into the node's frame once, instead of moving each vertex out.
        // The position is subtracted in double first, and the radius is kept, which relies on a
        // frame that does not scale.
        const Sphere local(sphere.radius, frame.ToLocalVector(sphere.center - frame.Position()));
        const int triangles = std::min(node.GetVertexCount(), vertices.GetCount() / 3) / 3;
        return Conclude(node, TrianglesMeet(local, vertices.GetPointer(), triangles));
    }
    bool all = true;
    if (node.GetAttribute() == CRenderablePrimitive::kFlat) {
        for (const Vector3D &p : node.GetWorldRing())
            all = all && Within(p);
        const WideLineStrip *wide = node.GetWideBorder();
        // A wide border reaches beyond the ring it follows, so the ring may fit while the border
        // sticks out. Its vertices are therefore checked too, but only once the ring has passed.
        if (all && std::fabs(node.GetLineWidth()) >= CRenderablePrimitive::kThinLineWidth && wide) {
            const float *v = wide->GetVertices().GetPointer();
            const int n = std::min(wide->GetVertexCount(), wide->GetVertices().GetCount() / 3);
            for (int i = 0; v && all && i < n; ++i)
                all = Within(frame.ToWorld(v + 3 * i));
        }
    } else if (node.GetAttribute() == CRenderablePrimitive::kSolid) {
        // For solids the vertices named by the line indices are checked. An index beyond the
        // vertex buffer is skipped and does not affect the result.
        const CVertexBuffer &lines = node.GetBuiltLineIndices();
        const uint32_t *idx = lines.GetUnsignedPointer();
        const int count = std::min(node.GetLineIndexCount(), lines.GetUnsignedCount());
        const uint32_t vertexCount = uint32_t(vertices.GetCount() / 3);
        for (int i = 0; idx && all && i < count; ++i)
            if (idx[i] < vertexCount)
                all = Within(frame.ToWorld(vertices.GetPointer() + 3 * idx[i]));
    }
    return Conclude(node, all);
}

long IntersectSphereVisitor::apply(CPolyline &node) {
    // Handed over before the lock is taken, since the general visit locks the node and runs the
    // bounding test itself. Only intersection mode goes on below.
    if (Containment())
        return apply(static_cast<CRenderablePrimitive &>(node));
    ScopedLock lock(node);
    if (node.GetHeightStyle() == HeightClampToGround ||
        !TestBoundingSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius()))
        return 1;
    const PickFrame frame(node.GetLocalFrame(), node.GetPosition());
    const std::vector<uint32_t> lines = node.GetLineIndices();
    const CVertexBuffer &vertices = node.GetLineVertices();
    const float *v = vertices.GetPointer();
    const uint32_t count = uint32_t(vertices.GetCount() / 3);
    // Indices come in pairs, one segment each, and both must lie in the buffer. Only these lines
    // are tested here, not the filled area, and the first segment to meet the sphere ends the
    // search.
    for (size_t i = 0; v && i + 1 < lines.size(); i += 2)
        if (lines[i] < count && lines[i + 1] < count &&
            SegmentIntersectsSphere(frame.ToWorld(v + 3 * lines[i]),
                                    frame.ToWorld(v + 3 * lines[i + 1]), sphere.center,
                                    sphere.radius))
            return Conclude(node, true);
    return 1;
}

long IntersectSphereVisitor::apply(CSphere &node) {
    if (node.GetRadius() == 0.0)
        return 1;
    if (Containment())
        return apply(static_cast<CRenderablePrimitive &>(node));
    ScopedLock lock(node);
    if (!TestBoundingSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius()))
        return 1;
    kmt::Matrix4D matrix;
    float *triangles = nullptr;
    // The count is in vertices. A null triangle pointer is caught in TrianglesMeet, which then
    // finds nothing.
    const int count = node.GetVBPointer(matrix, &triangles);
    const PickFrame frame(node.GetLocalFrame(), node.GetPosition());
    const Sphere local(sphere.radius, frame.ToLocalVector(sphere.center - frame.Position()));
    return Conclude(node, TrianglesMeet(local, triangles, count / 3));
}

long IntersectSphereVisitor::apply(CPipeLine &node) {
    ScopedLock lock(node);
    if (!TestBoundingSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius()))
        return 1;
    const Vector3D start = node.GetStartEP();
    const double length = node.GetLength();
    // Containment is judged by the two end points of the axis; the pipe's radius does not enter.
    if (Containment())
        return Conclude(node, Within(start) && Within(start + node.GetDirEP() * length));
    // A negative length runs against the direction, so the axis is flipped and the length made
    // positive: direction +x with length -5 becomes -x with 5, the same stretch of pipe.
    const Vector3D axis = length < 0.0 ? -node.GetDirEP() : node.GetDirEP();
    return Conclude(node, SphereIntersectsCylinder(sphere.center, sphere.radius, start, axis,
                                                   node.GetRadius(), std::fabs(length)));
}

long IntersectSphereVisitor::apply(CDrawArray &node) {
    ScopedLock lock(node);
    if (!TestBoundingSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius()))
        return 1;
    const std::vector<Vector3D> &p = node.GetVertexArray();
    const int n = std::min<int>(node.GetVertexCount(), int(p.size()));
    if (Containment()) {
        bool all = true;
        for (int i = 0; all && i < n; ++i)
            all = Within(p[size_t(i)]);
        return Conclude(node, all);
    }
    const kmt::Vector3D &c = sphere.center;
    const double R = sphere.radius;
    // Segments are tested in world coordinates, unlike the triangles below, which are moved to the
    // centre first.
    auto seg = [&](int i, int j) { return SegmentIntersectsSphere(p[size_t(i)], p[size_t(j)], c, R); };
    // Triangles relative to the centre: world coordinates do not fit floats.
    const Sphere rel(R, Vector3D());
    auto tri = [&](int i, int j, int k) {
        return rel.IntersectsTriangle(p[size_t(i)] - c, p[size_t(j)] - c, p[size_t(k)] - c);
    };
    bool found = false;
    // Points are joined by the same style numbers as in the ray pick, and the two must stay in
    // step. Each loop stops at the first part that meets the sphere.
    switch (node.GetStyle()) {
    case 0:
        for (int i = 0; !found && i < n; ++i)
            found = Within(p[size_t(i)]);
        break;
    case 1:
        for (int i = 0; !found && i + 1 < n; i += 2)
            found = seg(i, i + 1);
        break;
    case 2:
    case 3:
        for (int i = 1; !found && i < n; ++i)
            found = seg(i - 1, i);
        // Styles 2 and 3 share the open line; only style 2 adds the edge from the last point back
        // to the first.
        if (!found && node.GetStyle() == 2 && n > 1)
            found = seg(n - 1, 0);
        break;
    case 4:
        for (int i = 0; !found && i + 2 < n; i += 3)
            found = tri(i, i + 1, i + 2);
        break;
    case 5:
        for (int i = 0; !found && i + 2 < n; ++i)
            found = tri(i, i + 1, i + 2);
        break;
    case 6:
        // Each triangle shares point 0: five points give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
        for (int i = 0; !found && i + 2 < n; ++i)
            found = tri(0, i + 1, i + 2);
        break;
    default:
        break;
    }
    return Conclude(node, found);
}
