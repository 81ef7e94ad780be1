/*
 * Checks the 3x3 and 4x4 matrix types against their storage convention: elements lie row by row
 * and points are column vectors, so a 4x4 matrix holds its translation in elements 3, 7 and 11 and
 * its projective row in 12 to 15. Small builders and seeded random matrices supply the inputs.
 * Inverses are judged by multiplying back to the identity, and a refused inverse by an exactly
 * zero matrix. Double and float variants run side by side where their thresholds or tolerances
 * differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/MathConstants.h"
#include "core/Matrix3D.h"
#include "core/Matrix4D.h"
#include "core/Matrix4F.h"

using kmt::Matrix4D;
using kmt::Matrix4F;
using kmt::Vector3D;

namespace {

// Values are taken row by row. The index is not checked, so a list may hold at most 16 values; a
// shorter one leaves the identity's elements in the remaining places.
Matrix4D MakeD(std::initializer_list<double> values) {
    Matrix4D m;
    int i = 0;
    for (double v : values)
        m.m[i++] = v;
    return m;
}

Matrix4F MakeF(std::initializer_list<float> values) {
    Matrix4F m;
    int i = 0;
    for (float v : values)
        m.m[i++] = v;
    return m;
}

// Compares without a tolerance because a refused inverse is exactly zero, while a valid inverse
// may have very small elements. A NaN element counts as non-zero.
bool IsZero(const Matrix4D &m) {
    for (double e : m.m)
        if (e != 0.0)
            return false;
    return true;
}

bool IsZero(const Matrix4F &m) {
    for (float e : m.m)
        if (e != 0.0f)
            return false;
    return true;
}

// The diagonal sits at indices 0, 5, 10 and 15, the multiples of 5. A tolerance of 0 demands exact
// values.
template <typename M> void ExpectIdentity(const M &m, double tolerance) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i], i % 5 == 0 ? 1.0 : 0.0, tolerance) << "element " << i;
}

Matrix4D RandomInvertible(std::mt19937 &rng) {
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    Matrix4D m;
    for (double &e : m.m)
        e = u(rng);
    // Each diagonal element ends up at 30 or more, while the other three in its row add up to at
    // most 30 in magnitude.
    for (int i = 0; i < 4; ++i)
        m.m[5 * i] += 40.0; // diagonally dominant, hence invertible
    return m;
}

} // namespace

TEST(Matrix4, ConstructionGivesIdentityOrZero) {
    ExpectIdentity(Matrix4D(), 0.0);
    ExpectIdentity(Matrix4F(), 0.0);
    ExpectIdentity(Matrix4F(false), 0.0);
    EXPECT_TRUE(IsZero(Matrix4F(true)));
}

TEST(Matrix4, SingularInversesAreZero) {
    struct Case {
        const char *name;
        Matrix4D m;
        bool zeroD;
        bool zeroF;
    };
    const Case cases[] = {
        {"two equal rows", MakeD({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 5, 2, 7, 1, 0, 3}), true, true},
        {"zero column", MakeD({0, 2, 3, 4, 0, 1, 3, 4, 0, 1, 5, 2, 0, 1, 0, 3}), true, true},
        // 1e-16 is singular for the float inverse (inclusive threshold) but
        // not for the double one (strict threshold).
        {"det exactly 1e-16", MakeD({1e-16, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), false,
         true},
        {"det below 1e-16", MakeD({0.99e-16, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), true,
         true},
        {"well conditioned", MakeD({2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 8, 3, 0, 0, 0, 1}), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsZero(c.m.Inverse()), c.zeroD);
        EXPECT_EQ(IsZero(Matrix4F::FromMatrix4D(c.m).Inverse()), c.zeroF);
    }
    // Being non-zero is not enough at the threshold: the reciprocal 1e16 must really come out,
    // with the other diagonal elements untouched.
    const Matrix4D tiny = MakeD({1e-16, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).Inverse();
    EXPECT_DOUBLE_EQ(tiny.m[0], 1e16);
    EXPECT_DOUBLE_EQ(tiny.m[5], 1.0);
    EXPECT_DOUBLE_EQ(tiny.m[10], 1.0);
    EXPECT_DOUBLE_EQ(tiny.m[15], 1.0);
}

TEST(Matrix4, InverseTimesMatrixIsIdentity) {
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        const Matrix4D m = RandomInvertible(rng);
        ExpectIdentity(m * m.Inverse(), 1e-12);
        ExpectIdentity(m.Inverse() * m, 1e-12);
        const Matrix4F f = Matrix4F::FromMatrix4D(m);
        ExpectIdentity(f * f.Inverse(), 1e-5);
    }
}

TEST(Matrix4D, InverseAffine) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-100.0, 100.0);
    for (int i = 0; i < 100; ++i) {
        Matrix4D m = RandomInvertible(rng);
        // Forces the projective row to 0, 0, 0, 1, which InverseAffine requires. The upper 3x3
        // stays invertible: its diagonal is at least 30 against at most 20 from the other two
        // elements of a row.
        m.m[12] = m.m[13] = m.m[14] = 0.0;
        m.m[15] = 1.0;
        const Matrix4D inv = m.InverseAffine();
        ExpectIdentity(m * inv, 1e-12);
        const Vector3D p(u(rng), u(rng), u(rng));
        const Vector3D back = inv.TransformPoint(m.TransformPoint(p));
        EXPECT_NEAR(kmt::Distance(back, p), 0.0, 1e-10);
    }
    struct Case {
        const char *name;
        Matrix4D m;
    };
    // Each matrix is refused for its own reason: a last element other than 1, a projective element
    // of 1e-8, and a second row that is twice the first within the 3x3 part.
    const Case zeroCases[] = {
        {"m15 = 1.5, invertible", MakeD({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5})},
        {"projective row", MakeD({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1e-8, 1})},
        {"singular 3x3", MakeD({1, 2, 3, 5, 2, 4, 6, 1, 0, 0, 1, 2, 0, 0, 0, 1})},
    };
    for (const auto &c : zeroCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(IsZero(c.m.InverseAffine()));
    }
    // The first case has determinant 1.5, so only the affine shortcut refuses it. Below, 0.99e-8
    // in the projective row still counts as affine, which puts the limit between that and 1e-8.
    EXPECT_FALSE(IsZero(zeroCases[0].m.Inverse()));
    EXPECT_TRUE(MakeD({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.99e-8, 1}).IsAffine());
}

TEST(Matrix4, TransformPointDividesByWUnlessAtInfinity) {
    struct Case {
        double w;
        bool zero;
    };
    // With the rest of the projective row zero, w equals the last element for every point.
    // Magnitudes below 1e-8 give the zero vector, whereas exactly 1e-8 still divides; w = 2 turns
    // (1, 2, 3) into (0.5, 1, 1.5).
    const Case cases[] = {{0.99e-8, true}, {-0.99e-8, true}, {0.0, true},
                          {1e-8, false},   {-1e-8, false},   {2.0, false}};
    const Vector3D p(1, 2, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.w);
        const Matrix4D d = MakeD({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, c.w});
        const Vector3D r = d.TransformPoint(p);
        if (c.zero) {
            EXPECT_EQ(r, Vector3D(0, 0, 0));
        } else {
            EXPECT_DOUBLE_EQ(r.x, 1.0 / c.w);
            EXPECT_DOUBLE_EQ(r.z, 3.0 / c.w);
        }
    }
    // Single precision: the float nearest 0.99e-8 still lies below the threshold.
    const Matrix4F f = MakeF({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.99e-8f});
    EXPECT_EQ(f.TransformPoint(p), Vector3D(0, 0, 0));
    const Matrix4F t = MakeF({1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1});
    EXPECT_EQ(t.TransformPoint(p), Vector3D(11, 22, 33));
}

TEST(Matrix4, ProductAppliesRightOperandFirst) {
    Matrix4D translate;
    translate.m[3] = 5.0;
    Matrix4D rotate;
    rotate.SetRotation(Matrix3D::FromAxisAngle({0, 0, 1}, kmt::math::kHalfPi));
    // The quarter turn takes (1, 0, 0) to (0, 1, 0), then the translation gives (5, 1, 0). In the
    // opposite order the result would be (0, 6, 0).
    const Vector3D r = (translate * rotate).TransformPoint({1, 0, 0});
    EXPECT_NEAR(r.x, 5.0, 1e-15);
    EXPECT_NEAR(r.y, 1.0, 1e-15);
    const Matrix4F tf = Matrix4F::FromMatrix4D(translate), rf = Matrix4F::FromMatrix4D(rotate);
    const Vector3D rF = (tf * rf).TransformPoint({1, 0, 0});
    EXPECT_NEAR(rF.x, 5.0, 1e-6);
    EXPECT_NEAR(rF.y, 1.0, 1e-6);
    const Matrix4D t = (translate * rotate).Transpose();
    EXPECT_DOUBLE_EQ(t.m[12], 5.0);
    EXPECT_DOUBLE_EQ(t.Transpose().m[3], 5.0);
}

TEST(Matrix4D, SetRotationKeepsTranslationAndProjectiveRow) {
    // The nines mark the elements SetRotation must overwrite; 1, 2, 3 and the bottom row 4 to 7
    // must survive.
    Matrix4D m = MakeD({9, 9, 9, 1, 9, 9, 9, 2, 9, 9, 9, 3, 4, 5, 6, 7});
    Matrix3D r;
    for (int i = 0; i < 9; ++i)
        r.m[i] = i;
    m.SetRotation(r);
    const double expected[16] = {0, 1, 2, 1, 3, 4, 5, 2, 6, 7, 8, 3, 4, 5, 6, 7};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], expected[i]) << i;
}

TEST(Matrix4F, PreMultiplyIsRowVectorTimesMatrix) {
    Matrix4F m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = static_cast<float>(i + 1);
    // Here x is 1 + 10 + 27 + 52 = 90; multiplying with the vector on the right would give 30. The
    // fourth component, 120, is dropped without dividing by it.
    const Vector3D r = Matrix4F::PreMultiply(kmt::Vector4D(1, 2, 3, 4), m);
    // component j = sum_k v_k * M[k][j]
    EXPECT_DOUBLE_EQ(r.x, 1 * 1 + 2 * 5 + 3 * 9 + 4 * 13);
    EXPECT_DOUBLE_EQ(r.y, 1 * 2 + 2 * 6 + 3 * 10 + 4 * 14);
    EXPECT_DOUBLE_EQ(r.z, 1 * 3 + 2 * 7 + 3 * 11 + 4 * 15);
}

TEST(Matrix3D, AxisAngleColumnsAndTranspose) {
    const Matrix3D r = Matrix3D::FromAxisAngle({0, 0, 1}, kmt::math::kHalfPi);
    const Vector3D v = r.Transform({1, 0, 0});
    EXPECT_NEAR(v.x, 0.0, 1e-15);
    EXPECT_NEAR(v.y, 1.0, 1e-15);
    EXPECT_NEAR(v.z, 0.0, 1e-15);

    // A rotation's transpose is its inverse.
    Vector3D axis(1, 2, -2);
    // The axis has length 3 before this. No component is zero, so the rotation mixes all three
    // coordinates, unlike the turn about z above.
    axis.Normalize();
    const Matrix3D q = Matrix3D::FromAxisAngle(axis, 0.7);
    const Matrix3D i = q * q.Transpose();
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(i.m[k], k % 4 == 0 ? 1.0 : 0.0, 1e-15);
    // The axis is left fixed.
    EXPECT_NEAR(kmt::Distance(q.Transform(axis), axis), 0.0, 1e-15);

    // The arguments become columns, so row 1 reads 2, 5, 8, and the transpose sends the y axis
    // there. Row answers null for an index past the last row.
    const Matrix3D c = Matrix3D::FromColumns({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    EXPECT_EQ(c.Transform({0, 1, 0}), Vector3D(4, 5, 6));
    EXPECT_EQ(c.Row(1)[0], 2.0);
    EXPECT_EQ(c.Row(3), nullptr);
    EXPECT_EQ(c.Transpose().Transform({0, 1, 0}), Vector3D(2, 5, 8));
}
