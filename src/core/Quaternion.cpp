/*
 * Builds rotations from an axis and angle, chains them, and applies them directly or as a
 * row-major matrix.
 */
#include "core/Quaternion.h"

#include <cmath>

Quaternion Quaternion::FromAngleAxis(double angle, const kmt::Vector3D &axis) {
    // Half the angle, since the quaternion acts on both sides of the vector in Rotate.
    const double s = std::sin(angle * 0.5);
    return {std::cos(angle * 0.5), s * axis.x, s * axis.y, s * axis.z};
}

Quaternion Quaternion::operator*(const Quaternion &o) const {
    return {w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + o.w * x + (y * o.z - z * o.y),
            w * o.y + o.w * y + (z * o.x - x * o.z), w * o.z + o.w * z + (x * o.y - y * o.x)};
}

kmt::Vector3D Quaternion::Rotate(const kmt::Vector3D &v) const {
    const kmt::Vector3D u(x, y, z);
    const kmt::Vector3D t = u ^ v;
    // A quarter turn about z takes (1, 0, 0) to (1, 1, 0) + (-1, 0, 0) = (0, 1, 0).
    return v + t * (2.0 * w) + (u ^ t) * 2.0;
}

Matrix3D Quaternion::ToMatrix3D() const {
    Matrix3D r;
    r.m[0] = 1 - 2 * (y * y + z * z), r.m[1] = 2 * (x * y - w * z), r.m[2] = 2 * (x * z + w * y);
    r.m[3] = 2 * (x * y + w * z), r.m[4] = 1 - 2 * (x * x + z * z), r.m[5] = 2 * (y * z - w * x);
    r.m[6] = 2 * (x * z - w * y), r.m[7] = 2 * (y * z + w * x), r.m[8] = 1 - 2 * (x * x + y * y);
    return r;
}
