/*
 * Tests objects against an upright box on the globe, working in the box's own axes. The
 * constructor derives those axes from the vertical at the base point, ToBoxFrame takes world
 * points into them, and the point and sphere tests compare the result with one axis-aligned box.
 * The sphere test records nothing: 1 drops the object, 0 leaves it to the test of its points.
 */
#include "picking/Intersect3DBoxVisitor.h"

#include "core/Float4.h"
#include "core/GeometryKernelsF.h"
#include "core/SphereF.h"
#include "scene/CRenderable.h"

using kmt::Vector3D;

Intersect3DBoxVisitor::Intersect3DBoxVisitor(const Vector3D &base, double w, double d, double h,
                                             uint8_t queryMode)
    : VolumeQueryVisitor(queryMode), baseCenter(base), width(w), depth(d), height(h) {
    Vector3D up = base;
    up.Normalize();
    Vector3D east(-up.y, up.x, 0.0);
    east.Normalize();
    Vector3D north = up ^ east;
    north.Normalize();
    const Vector3D rows[3] = {east, north, up};
    for (int r = 0; r < 3; ++r) {
        frame.m[4 * r] = float(rows[r].x);
        frame.m[4 * r + 1] = float(rows[r].y);
        frame.m[4 * r + 2] = float(rows[r].z);
    }
    // The frame's origin is the middle of the bottom face, so the box centre sits at half height:
    // 10 x 20 x 6 gives centre (0, 0, 3) and half sizes (5, 10, 3).
    box = BoxF{{0.0f, 0.0f, float(h * 0.5)}, {float(w * 0.5), float(d * 0.5), float(h * 0.5)}};
}

Vector3D Intersect3DBoxVisitor::ToBoxFrame(const Vector3D &world) const {
    // Subtracted in double, so large world coordinates cancel before anything is narrowed to
    // float.
    const Vector3D q = world - baseCenter;
    const float *m = frame.m;
    return {m[0] * q.x + m[1] * q.y + m[2] * q.z, m[4] * q.x + m[5] * q.y + m[6] * q.z,
            m[8] * q.x + m[9] * q.y + m[10] * q.z};
}

bool Intersect3DBoxVisitor::IsInside(const Vector3D &world) const {
    return BoxContainsPointF(box, ToBoxFrame(world).ToFloat4());
}

long Intersect3DBoxVisitor::TestSphere(CInfoTreeItem &, uint8_t objectMask, const Vector3D &center, float radius) {
    if (!PassesMask(objectMask))
        return 1;
    const Vector3D c = ToBoxFrame(center);
    const SphereF sphere{{float(c.x), float(c.y), float(c.z)}, radius};
    return BoxIntersectsSphereF(sphere, box) ? 0 : 1;
}

long Intersect3DBoxVisitor::apply(CRenderable &node) {
    ScopedLock lock(node);
    return TestSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius());
}
