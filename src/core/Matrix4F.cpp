/*
 * Does the work of Matrix4D on float storage: products and sums are formed in double, and F rounds
 * what a matrix stores. The inverse also rounds midway, at its minors and determinant. Transformed
 * points and row vectors come back in double, without that rounding. A singular matrix gives the
 * zero matrix and a point at infinity the zero vector, so callers must test for these values.
 */
#include "core/Matrix4F.h"

#include <cmath>

namespace kmt {

namespace {
constexpr float kSingularDeterminantF = 1e-16f;
constexpr double kMinimumW = 1e-8;

inline float F(double v) {
    return static_cast<float>(v);
}
} // namespace

Matrix4F::Matrix4F(bool zero) {
    const float diagonal = zero ? 0.0f : 1.0f;
    // Indices 0, 5, 10 and 15 are the diagonal.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? diagonal : 0.0f;
}

Matrix4F Matrix4F::FromMatrix4D(const Matrix4D &d) {
    Matrix4F r;
    // Both classes share one layout, so elements go over index by index. Precision is lost here: a
    // translation of 16777217 has no float of its own and becomes 16777216.
    for (int i = 0; i < 16; ++i)
        r.m[i] = F(d.m[i]);
    return r;
}

void Matrix4F::Set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                   float m8, float m9, float m10, float m11, float m12, float m13, float m14,
                   float m15) {
    m[0] = m0, m[1] = m1, m[2] = m2, m[3] = m3;
    m[4] = m4, m[5] = m5, m[6] = m6, m[7] = m7;
    m[8] = m8, m[9] = m9, m[10] = m10, m[11] = m11;
    m[12] = m12, m[13] = m13, m[14] = m14, m[15] = m15;
}

Matrix4F Matrix4F::operator*(const Matrix4F &o) const {
    Matrix4F r;
    for (int row = 0; row < 4; ++row) {
        const float *a = m + 4 * row;
        // The casts keep each product and the sum in double. A row (16777216, 1, -16777216, 0)
        // times a column of ones gives 1; summed in float, the 1 would be lost and the result
        // would be 0.
        for (int col = 0; col < 4; ++col)
            r.m[4 * row + col] = F(double(a[0]) * o.m[col] + double(a[1]) * o.m[4 + col] +
                                   double(a[2]) * o.m[8 + col] + double(a[3]) * o.m[12 + col]);
    }
    return r;
}

Matrix4F Matrix4F::Transpose() const {
    Matrix4F r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r.m[4 * col + row] = m[4 * row + col];
    return r;
}

Matrix4F Matrix4F::Inverse() const {
    const double m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6],
                 m7 = m[7], m8 = m[8], m9 = m[9], m10 = m[10], m11 = m[11], m12 = m[12],
                 m13 = m[13], m14 = m[14], m15 = m[15];
    // The minors and the determinant are kept in float, so the singularity
    // threshold sees what a single-precision caller would.
    const double a0 = F(m0 * m5 - m1 * m4), a1 = F(m0 * m6 - m2 * m4);
    const double a2 = F(m0 * m7 - m3 * m4), a3 = F(m1 * m6 - m2 * m5);
    const double a4 = F(m1 * m7 - m3 * m5), a5 = F(m2 * m7 - m3 * m6);
    const double b0 = F(m8 * m13 - m9 * m12), b1 = F(m8 * m14 - m10 * m12);
    const double b2 = F(m8 * m15 - m11 * m12), b3 = F(m9 * m14 - m10 * m13);
    const double b4 = F(m9 * m15 - m11 * m13), b5 = F(m10 * m15 - m11 * m14);
    // Laplace expansion by row pairs: each minor of rows 0-1 times the complementary minor of rows
    // 2-3. The sum is formed in double and rounded once, and a value too small for a float becomes
    // 0 and is caught below.
    const float det = F(a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0);
    if (std::fabs(det) <= kSingularDeterminantF)
        return Matrix4F(true);

    const double k = 1.0 / det;
    Matrix4F r;
    // Same arrangement as in Matrix4D::Inverse: elements enter unrounded, minors already rounded
    // to float.
    r.Set(F((m5 * b5 - m6 * b4 + m7 * b3) * k), F((-m1 * b5 + m2 * b4 - m3 * b3) * k),
          F((m13 * a5 - m14 * a4 + m15 * a3) * k), F((-m9 * a5 + m10 * a4 - m11 * a3) * k),
          F((-m4 * b5 + m6 * b2 - m7 * b1) * k), F((m0 * b5 - m2 * b2 + m3 * b1) * k),
          F((-m12 * a5 + m14 * a2 - m15 * a1) * k), F((m8 * a5 - m10 * a2 + m11 * a1) * k),
          F((m4 * b4 - m5 * b2 + m7 * b0) * k), F((-m0 * b4 + m1 * b2 - m3 * b0) * k),
          F((m12 * a4 - m13 * a2 + m15 * a0) * k), F((-m8 * a4 + m9 * a2 - m11 * a0) * k),
          F((-m4 * b3 + m5 * b1 - m6 * b0) * k), F((m0 * b3 - m1 * b1 + m2 * b0) * k),
          F((-m12 * a3 + m13 * a1 - m14 * a0) * k), F((m8 * a3 - m9 * a1 + m10 * a0) * k));
    return r;
}

Vector3D Matrix4F::TransformPoint(const Vector3D &p) const {
    const double w = m[12] * p.x + m[13] * p.y + m[14] * p.z + double(m[15]);
    if (std::fabs(w) < kMinimumW)
        return kZeroVector3D;
    const double k = 1.0 / w;
    return {(m[0] * p.x + m[1] * p.y + m[2] * p.z + double(m[3])) * k,
            (m[4] * p.x + m[5] * p.y + m[6] * p.z + double(m[7])) * k,
            (m[8] * p.x + m[9] * p.y + m[10] * p.z + double(m[11])) * k};
}

Vector3D Matrix4F::PreMultiply(const Vector4D &v, const Matrix4F &M) {
    // The walk goes down the columns of M, so the bottom row counts only through v.w. For an
    // identity with a[12] set to 5, v = (1, 2, 3, 1) gives (6, 2, 3), and with w = 0 it gives (1,
    // 2, 3).
    const float *a = M.m;
    return {v.x * a[0] + v.y * a[4] + v.z * a[8] + v.w * a[12],
            v.x * a[1] + v.y * a[5] + v.z * a[9] + v.w * a[13],
            v.x * a[2] + v.y * a[6] + v.z * a[10] + v.w * a[14]};
}

} // namespace kmt
