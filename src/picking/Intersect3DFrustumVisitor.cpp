/*
 * Tests objects against an observer's viewing pyramid. The constructor turns the line of sight and
 * the local vertical into a quaternion, and the two opening angles into side slopes, for one float
 * frustum with its apex at the origin. Points and bounding spheres are therefore moved by the apex
 * before each test. The sphere test settles what it can and answers 0 only for objects whose
 * points must still be examined.
 */
#include "picking/Intersect3DFrustumVisitor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/GeometryKernelsF.h"
#include "core/SphereF.h"
#include "scene/CRenderable.h"

using kmt::Vector3D;

namespace {
struct Quaternion4 {
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};

// The axis must have unit length, or the result is no pure rotation. Half the angle goes in: a
// quarter turn about y gives (0, 0.707, 0, 0.707).
Quaternion4 AngleAxis(const Vector3D &axis, double angle) {
    const double s = std::sin(angle / 2.0);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0)};
}

// a * b: b applied first.
Quaternion4 Product(const Quaternion4 &a, const Quaternion4 &b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Expanded form of q v q*, valid for unit quaternions only.
Vector3D Rotate(const Quaternion4 &q, const Vector3D &v) {
    const Vector3D u(q.x, q.y, q.z);
    return v + (u ^ v) * (2.0 * q.w) + (u ^ (u ^ v)) * 2.0;
}

// Turns the frame's +z onto d and its +y onto up; the identity when d lies
// along the z axis.
Quaternion4 FrameOrientation(const Vector3D &d, const Vector3D &up) {
    const double k = d.z;
    if (!(k > -1.0 && k < 1.0))
        return {};
    // This is z ^ d, the axis that carries +z to d by the shortest turn. For d = (1, 0, 0) it is
    // +y, turned by acos(0) = 90°.
    Vector3D axis(-d.y, d.x, 0.0);
    axis.Normalize();
    const Quaternion4 q1 = AngleAxis(axis, std::acos(k));
    Vector3D y1 = Rotate(q1, Vector3D(0.0, 1.0, 0.0));
    y1.Normalize();
    // Both vectors are perpendicular to d, so the remaining error is a pure roll about d. Rounding
    // can push the dot product just past 1, where acos would give NaN, hence the clamp.
    const double roll = std::acos(std::clamp(y1.Dot(up), -1.0, 1.0));
    if (roll < 0.0001)
        return q1;
    Vector3D rollAxis = y1 ^ up;
    // Normalize answers the length before scaling; near zero, y1 and up are parallel or up itself
    // is zero. The length of up tells the two apart.
    if (rollAxis.Normalize() < 1e-12) {
        // Looking along the vertical there is no up: any roll serves. A
        // half turn has no axis of its own either: it is taken about d.
        if (up.Length() < 0.5)
            return q1;
        rollAxis = d;
    }
    return Product(AngleAxis(rollAxis, roll), q1);
}
} // namespace

Intersect3DFrustumVisitor::Intersect3DFrustumVisitor(const Vector3D &apexPoint,
                                                     const Vector3D &target, double horizontal,
                                                     double vertical, uint8_t queryMode)
    : VolumeQueryVisitor(queryMode), apex(apexPoint) {
    Vector3D d = target - apex;
    const double far = d.Normalize();
    // The direction from the globe's centre through the apex serves as the local vertical.
    Vector3D vertical3 = apex;
    vertical3.Normalize();
    Vector3D side = d ^ vertical3;
    side.Normalize();
    Vector3D up = side ^ d;
    up.Normalize();
    const double limit = 179.0 * std::numbers::pi / 180.0;
    // At 180° the tangent of the half angle has no finite value; 179° still gives a slope of about
    // 115, and 90° gives 1.
    const double h = std::min(std::fabs(horizontal), limit), v = std::min(std::fabs(vertical), limit);
    const Quaternion4 q = FrameOrientation(d, up);
    frustum = FrustumF{{0.0f, 0.0f, 0.0f},
                       {float(q.x), float(q.y), float(q.z), float(q.w)},
                       float(std::tan(h / 2.0)),
                       float(-std::tan(h / 2.0)),
                       float(std::tan(v / 2.0)),
                       float(-std::tan(v / 2.0)),
                       1.0f,
                       float(far)};
}

bool Intersect3DFrustumVisitor::IsInside(const Vector3D &world) const {
    return FrustumContainsPointF(frustum, (world - apex).ToFloat4());
}

long Intersect3DFrustumVisitor::TestSphere(CInfoTreeItem &recorded, uint8_t objectMask, const Vector3D &center,
                      float radius) {
    if (!PassesMask(objectMask))
        return 1;
    const Vector3D c = center - apex;
    const SphereF sphere{{float(c.x), float(c.y), float(c.z)}, radius};
    const int where = FrustumIntersectsSphereF(sphere, frustum);
    if (where == 0)
        return 1;
    // A sphere wholly inside (2) settles the object in both modes. Answering 1 after recording
    // keeps the point tests from running on an object already reported.
    if (where == 2 || mode == 0) {
        Record(recorded);
        return 1;
    }
    return 0;
}

long Intersect3DFrustumVisitor::apply(CRenderable &node) {
    ScopedLock lock(node);
    return TestSphere(node, node.GetVisibleMask(), node.GetCenter(), node.GetBSRadius());
}
