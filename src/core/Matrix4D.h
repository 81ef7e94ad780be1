#pragma once

#include "core/Matrix3D.h"
#include "core/Vector3D.h"

namespace kmt {

// 4x4 transform of doubles in row order (m[4*r+c]) applied to column vectors:
// translation in m[3], m[7], m[11], projective row m[12..15]. Matrices kept for
// OpenGL are in column order and must be transposed before these operations.
class Matrix4D {
public:
    double m[16];

    // Identity.
    Matrix4D();

    void Set(double m0, double m1, double m2, double m3, double m4, double m5, double m6, double m7,
             double m8, double m9, double m10, double m11, double m12, double m13, double m14,
             double m15);
    // Writes the upper-left 3x3 only; translation and projective row stay.
    void SetRotation(const Matrix3D &rotation);

    Matrix4D operator*(const Matrix4D &o) const;
    Matrix4D Transpose() const;

    // True when the projective row is (0, 0, 0, 1) within 1e-8 per element.
    bool IsAffine() const;
    // General inverse; the zero matrix when |det| < 1e-16.
    Matrix4D Inverse() const;
    // Inverse of an affine matrix; the zero matrix when the matrix is not
    // affine or its 3x3 part is singular (|det| < 1e-16).
    Matrix4D InverseAffine() const;
    // Projects M*(p, 1) back to w = 1; points whose w is below 1e-8 in
    // magnitude (at infinity) give the zero vector.
    Vector3D TransformPoint(const Vector3D &p) const;

    static Matrix4D Zero();
};

} // namespace kmt
