#pragma once

#include "core/Vector3D.h"

// 3x3 rotation (or rotation-scale) matrix of doubles in row order: m[3*r+c].
// Left uninitialised by default; built by FromColumns, FromAxisAngle or a
// quaternion.
class Matrix3D {
public:
    double m[9];

    Matrix3D() = default;

    static Matrix3D FromColumns(const kmt::Vector3D &c0, const kmt::Vector3D &c1,
                                const kmt::Vector3D &c2);
    // axis must be of unit length (it is not normalised); angle in radians,
    // counter-clockwise seen from the tip of the axis.
    static Matrix3D FromAxisAngle(const kmt::Vector3D &axis, double angle);

    Matrix3D operator*(const Matrix3D &o) const;
    kmt::Vector3D Transform(const kmt::Vector3D &v) const;
    Matrix3D Transpose() const;

    // Rows 0 to 2; any other index has no row and gives null.
    const double *Row(unsigned index) const { return index < 3 ? m + 3 * index : nullptr; }
    double *Row(unsigned index) { return index < 3 ? m + 3 * index : nullptr; }
};
