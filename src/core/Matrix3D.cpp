/*
 * Builds 3x3 rotations from column vectors or from an axis and an angle, then chains, applies and
 * transposes them; results are returned as new values and the operands stay as they were.
 */
#include "core/Matrix3D.h"

#include <cmath>

Matrix3D Matrix3D::FromColumns(const kmt::Vector3D &c0, const kmt::Vector3D &c1,
                               const kmt::Vector3D &c2) {
    Matrix3D r;
    r.m[0] = c0.x, r.m[1] = c1.x, r.m[2] = c2.x;
    r.m[3] = c0.y, r.m[4] = c1.y, r.m[5] = c2.y;
    r.m[6] = c0.z, r.m[7] = c1.z, r.m[8] = c2.z;
    return r;
}

Matrix3D Matrix3D::FromAxisAngle(const kmt::Vector3D &axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    const double x = axis.x, y = axis.y, z = axis.z;
    Matrix3D r;
    // Rodrigues' formula, row by row. For axis (0, 0, 1) and a quarter turn, c is about 0 and s
    // and t about 1, so m[1] = -1 and m[3] = 1: Transform takes (1, 0, 0) to (0, 1, 0).
    r.m[0] = t * x * x + c, r.m[1] = t * x * y - s * z, r.m[2] = t * x * z + s * y;
    r.m[3] = t * x * y + s * z, r.m[4] = t * y * y + c, r.m[5] = t * y * z - s * x;
    r.m[6] = t * x * z - s * y, r.m[7] = t * y * z + s * x, r.m[8] = t * z * z + c;
    return r;
}

Matrix3D Matrix3D::operator*(const Matrix3D &o) const {
    Matrix3D r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.m[3 * row + col] = m[3 * row] * o.m[col] + m[3 * row + 1] * o.m[3 + col] +
                                 m[3 * row + 2] * o.m[6 + col];
    return r;
}

kmt::Vector3D Matrix3D::Transform(const kmt::Vector3D &v) const {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

Matrix3D Matrix3D::Transpose() const {
    Matrix3D r;
    // Row i becomes column i; i stays below 3, so Row never gives null here.
    for (unsigned i = 0; i < 3; ++i) {
        const double *row = Row(i);
        r.m[i] = row[0];
        r.m[3 + i] = row[1];
        r.m[6 + i] = row[2];
    }
    return r;
}
