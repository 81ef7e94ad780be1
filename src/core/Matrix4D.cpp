/*
 * Composes and inverts 4x4 transforms and applies them to column vectors, so in a * b the
 * right-hand matrix acts first. Inversion has two routes: a general one by cofactors, and a
 * shorter one that checks the projective row and then inverts only the 3x3 part and the
 * translation. Failure shows only in the returned value, the zero matrix for an inverse and the
 * zero vector for a point at infinity, so a caller that cares must test for it.
 */
#include "core/Matrix4D.h"

#include <cmath>

namespace kmt {

namespace {
// An absolute limit, so small scales fall under it: a uniform scale of 1e-5 has determinant 1e-15
// and is inverted, one of 1e-6 has 1e-18 and counts as singular.
constexpr double kSingularDeterminant = 1e-16;
// Shared by IsAffine and TransformPoint: changing it moves both tests.
constexpr double kMinimumW = 1e-8;
} // namespace

Matrix4D::Matrix4D() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

Matrix4D Matrix4D::Zero() {
    // Starts as the identity, so the diagonal has to be cleared.
    Matrix4D r;
    for (double &e : r.m)
        e = 0.0;
    return r;
}

void Matrix4D::Set(double m0, double m1, double m2, double m3, double m4, double m5, double m6,
                   double m7, double m8, double m9, double m10, double m11, double m12, double m13,
                   double m14, double m15) {
    m[0] = m0, m[1] = m1, m[2] = m2, m[3] = m3;
    m[4] = m4, m[5] = m5, m[6] = m6, m[7] = m7;
    m[8] = m8, m[9] = m9, m[10] = m10, m[11] = m11;
    m[12] = m12, m[13] = m13, m[14] = m14, m[15] = m15;
}

void Matrix4D::SetRotation(const Matrix3D &r) {
    m[0] = r.m[0], m[1] = r.m[1], m[2] = r.m[2];
    m[4] = r.m[3], m[5] = r.m[4], m[6] = r.m[5];
    m[8] = r.m[6], m[9] = r.m[7], m[10] = r.m[8];
}

Matrix4D Matrix4D::operator*(const Matrix4D &o) const {
    Matrix4D r;
    for (int row = 0; row < 4; ++row) {
        const double *a = m + 4 * row;
        for (int col = 0; col < 4; ++col)
            r.m[4 * row + col] =
                a[0] * o.m[col] + a[1] * o.m[4 + col] + a[2] * o.m[8 + col] + a[3] * o.m[12 + col];
    }
    return r;
}

Matrix4D Matrix4D::Transpose() const {
    Matrix4D r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r.m[4 * col + row] = m[4 * row + col];
    return r;
}

bool Matrix4D::IsAffine() const {
    // A matrix multiplied through by 2 maps points the same way but has m[15] = 2 and fails here;
    // Inverse still takes it.
    return std::fabs(m[12]) < kMinimumW && std::fabs(m[13]) < kMinimumW &&
           std::fabs(m[14]) < kMinimumW && std::fabs(m[15] - 1.0) < kMinimumW;
}

Matrix4D Matrix4D::Inverse() const {
    // 2x2 minors of rows 0-1 (a) and rows 2-3 (b); the cofactors of each row
    // are built from the minors of the other pair.
    const double a0 = m[0] * m[5] - m[1] * m[4], a1 = m[0] * m[6] - m[2] * m[4];
    const double a2 = m[0] * m[7] - m[3] * m[4], a3 = m[1] * m[6] - m[2] * m[5];
    const double a4 = m[1] * m[7] - m[3] * m[5], a5 = m[2] * m[7] - m[3] * m[6];
    const double b0 = m[8] * m[13] - m[9] * m[12], b1 = m[8] * m[14] - m[10] * m[12];
    const double b2 = m[8] * m[15] - m[11] * m[12], b3 = m[9] * m[14] - m[10] * m[13];
    const double b4 = m[9] * m[15] - m[11] * m[13], b5 = m[10] * m[15] - m[11] * m[14];

    // Signed cofactors of row 0; their products with that row sum to the determinant.
    const double c00 = m[5] * b5 - m[6] * b4 + m[7] * b3;
    const double c01 = -m[4] * b5 + m[6] * b2 - m[7] * b1;
    const double c02 = m[4] * b4 - m[5] * b2 + m[7] * b0;
    const double c03 = -m[4] * b3 + m[5] * b1 - m[6] * b0;
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02 + m[3] * c03;
    if (std::fabs(det) < kSingularDeterminant)
        return Zero();

    const double k = 1.0 / det;
    Matrix4D r;
    // The inverse is the transposed cofactor matrix over det, so the cofactors of row 0 run down
    // column 0. The first two columns use the b minors, the last two the a minors.
    r.Set(c00 * k, (-m[1] * b5 + m[2] * b4 - m[3] * b3) * k,
          (m[13] * a5 - m[14] * a4 + m[15] * a3) * k, (-m[9] * a5 + m[10] * a4 - m[11] * a3) * k,
          c01 * k, (m[0] * b5 - m[2] * b2 + m[3] * b1) * k,
          (-m[12] * a5 + m[14] * a2 - m[15] * a1) * k, (m[8] * a5 - m[10] * a2 + m[11] * a1) * k,
          c02 * k, (-m[0] * b4 + m[1] * b2 - m[3] * b0) * k,
          (m[12] * a4 - m[13] * a2 + m[15] * a0) * k, (-m[8] * a4 + m[9] * a2 - m[11] * a0) * k,
          c03 * k, (m[0] * b3 - m[1] * b1 + m[2] * b0) * k,
          (-m[12] * a3 + m[13] * a1 - m[14] * a0) * k, (m[8] * a3 - m[9] * a1 + m[10] * a0) * k);
    return r;
}

Matrix4D Matrix4D::InverseAffine() const {
    if (!IsAffine())
        return Zero();
    const double c0 = m[5] * m[10] - m[6] * m[9];
    const double c1 = m[6] * m[8] - m[4] * m[10];
    const double c2 = m[4] * m[9] - m[5] * m[8];
    const double det3 = m[0] * c0 + m[1] * c1 + m[2] * c2;
    if (std::fabs(det3) < kSingularDeterminant)
        return Zero();

    const double k = 1.0 / det3;
    Matrix4D r;
    r.m[0] = c0 * k;
    r.m[1] = (m[2] * m[9] - m[1] * m[10]) * k;
    r.m[2] = (m[1] * m[6] - m[2] * m[5]) * k;
    r.m[4] = c1 * k;
    r.m[5] = (m[0] * m[10] - m[2] * m[8]) * k;
    r.m[6] = (m[2] * m[4] - m[0] * m[6]) * k;
    r.m[8] = c2 * k;
    r.m[9] = (m[1] * m[8] - m[0] * m[9]) * k;
    r.m[10] = (m[0] * m[5] - m[1] * m[4]) * k;
    const double tx = m[3], ty = m[7], tz = m[11];
    // The new translation is minus the inverted 3x3 part times the old one, so that part must be
    // filled first. Scale 2 with tx = 4 gives r.m[0] = 0.5 and r.m[3] = -2: x = 1 goes to 6 and
    // back to 0.5 * 6 - 2 = 1.
    r.m[3] = -(r.m[0] * tx + r.m[1] * ty + r.m[2] * tz);
    r.m[7] = -(r.m[4] * tx + r.m[5] * ty + r.m[6] * tz);
    r.m[11] = -(r.m[8] * tx + r.m[9] * ty + r.m[10] * tz);
    r.m[12] = r.m[13] = r.m[14] = 0.0;
    r.m[15] = 1.0;
    return r;
}

Vector3D Matrix4D::TransformPoint(const Vector3D &p) const {
    const double w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
    if (std::fabs(w) < kMinimumW)
        return kZeroVector3D;
    // With projective row (0, 0, 1, 0), a point at z = 4 has w = 4 and its three sums are
    // quartered.
    const double k = 1.0 / w;
    return {(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3]) * k,
            (m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7]) * k,
            (m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]) * k};
}

} // namespace kmt
