#pragma once

#include "core/Matrix4D.h"
#include "core/Vector3D.h"
#include "core/Vector4D.h"

namespace kmt {

// 4x4 transform of floats with the layout of Matrix4D (row order, column
// vectors). Arithmetic is done in double and each stored result rounded to
// float. Placed entities and primitives hand out their rotation-scale
// matrices in this form.
class Matrix4F {
public:
    float m[16];

    // Identity, or the zero matrix when zero is true.
    explicit Matrix4F(bool zero = false);

    static Matrix4F FromMatrix4D(const Matrix4D &d);

    void Set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
             float m8, float m9, float m10, float m11, float m12, float m13, float m14, float m15);

    Matrix4F operator*(const Matrix4F &o) const;
    Matrix4F Transpose() const;
    // The zero matrix when the single-precision determinant is at most the
    // single-precision 1e-16 in magnitude (inclusive, unlike Matrix4D).
    Matrix4F Inverse() const;
    // As Matrix4D::TransformPoint, with the elements widened to double.
    Vector3D TransformPoint(const Vector3D &p) const;
    // Row vector v times M, without the projective division:
    // component j = v.x*M[0][j] + v.y*M[1][j] + v.z*M[2][j] + v.w*M[3][j].
    static Vector3D PreMultiply(const Vector4D &v, const Matrix4F &M);
};

} // namespace kmt
