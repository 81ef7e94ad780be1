/*
 * Checks the three-component double vector on small inputs with known answers, along with the
 * distance helpers and the angle constants. Exact comparison is used where the arithmetic has no
 * rounding, and a tolerance where a root, a division or single precision comes in. The edge cases
 * are those that break naive code: zero length, underflow, NaN, negative zero and small
 * differences between globe-sized coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/MathConstants.h"
#include "core/Vector2D.h"
#include "core/Vector3D.h"

using kmt::Vector3D;

namespace {

// One vector, the length that normalizing must return, and the components it must leave behind.
struct NormalizeCase {
    Vector3D input;
    double length;
    Vector3D unit;
};

} // namespace

TEST(Vector3D, NormalizeReturnsLengthAndKeepsZeroVectorZero) {
    // The two tiny inputs lie on either side of the underflow limit: 1e-150 squared is 1e-300,
    // still a double, while 1e-200 squared would be 1e-400, below the smallest one.
    const NormalizeCase cases[] = {
        {{0, 0, 0}, 0.0, {0, 0, 0}},
        {{3, 4, 0}, 5.0, {0.6, 0.8, 0}},
        {{0, 0, -2}, 2.0, {0, 0, -1}},
        {{1e-150, 0, 0}, 1e-150, {1, 0, 0}},
        // Squares underflow to zero: the vector counts as zero and stays.
        {{1e-200, 0, 0}, 0.0, {1e-200, 0, 0}},
    };
    for (const auto &c : cases) {
        Vector3D v = c.input;
        EXPECT_DOUBLE_EQ(v.Normalize(), c.length);
        EXPECT_NEAR(v.x, c.unit.x, 1e-15);
        EXPECT_NEAR(v.y, c.unit.y, 1e-15);
        EXPECT_NEAR(v.z, c.unit.z, 1e-15);
        // Dividing the zero vector by its length would give 0/0, which is NaN.
        EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z));
    }
}

TEST(Vector3D, CrossIsRightHandedAndBothFormsAgree) {
    const Vector3D x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    EXPECT_EQ(x ^ y, z);
    EXPECT_EQ(y ^ z, x);
    EXPECT_EQ(z ^ x, y);
    // Worked by hand, a ^ b is (-9.75, -27, -5.625); its dot product with a is -14.625 + 54 -
    // 39.375 = 0.
    const Vector3D a(1.5, -2, 7), b(-3, 0.25, 4);
    Vector3D out;
    a.Cross(b, out);
    EXPECT_EQ(out, a ^ b);
    EXPECT_NEAR(out.Dot(a), 0.0, 1e-12);
    EXPECT_NEAR(out.Dot(b), 0.0, 1e-12);
}

TEST(Vector3D, EqualityIsExact) {
    // Positive and negative zero compare equal as numbers though their bits differ, so a bytewise
    // comparison would fail here.
    EXPECT_EQ(Vector3D(0, 0, 0), Vector3D(-0.0, -0.0, -0.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Vector3D(nan, 0, 0) == Vector3D(nan, 0, 0));
    // The neighbouring double of 3 is about 4.4e-16 away: equality allows no tolerance at all.
    EXPECT_FALSE(Vector3D(1, 2, 3) == Vector3D(1, 2, std::nextafter(3.0, 4.0)));
}

TEST(Vector3D, DefaultIsZeroAndOperatorsLeaveOperandsUnchanged) {
    Vector3D array[3];
    for (const auto &v : array)
        EXPECT_EQ(v, Vector3D(0, 0, 0));
    const Vector3D a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(a + b, Vector3D(5, 7, 9));
    EXPECT_EQ(b - a, Vector3D(3, 3, 3));
    EXPECT_EQ(a * 2.0, Vector3D(2, 4, 6));
    EXPECT_EQ(a, Vector3D(1, 2, 3));
    Vector3D c = a;
    c += b;
    c -= Vector3D(1, 1, 1);
    // (1, 2, 3) + (4, 5, 6) - (1, 1, 1) = (4, 6, 8).
    EXPECT_EQ(c, Vector3D(4, 6, 8));
    EXPECT_DOUBLE_EQ(a.Dot(b), 32.0);
}

TEST(Vector3D, DistancesInDoubleAndSinglePrecision) {
    struct Case {
        Vector3D a, b;
        double distance;
        double tolerance;
    };
    // The first length is the root of 9 + 16 + 144 = 169, the last the diagonal of a cube of side
    // 2.
    const Case cases[] = {
        {{0, 0, 0}, {3, 4, 12}, 13.0, 0.0},
        {{6378137, 0, 0}, {6378137, 0.5, 0}, 0.5, 0.0},
        {{-1, -1, -1}, {1, 1, 1}, 2 * std::sqrt(3.0), 1e-15},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(kmt::Distance(c.a, c.b), c.distance, c.tolerance);
        EXPECT_NEAR(kmt::DistanceSquared(c.a, c.b), c.distance * c.distance, 1e-12);
        // The float forms get a relative tolerance, since a float carries only about seven digits.
        EXPECT_NEAR(kmt::DistanceF(c.a, c.b), c.distance, 1e-6 * c.distance);
        EXPECT_NEAR(kmt::DistanceSquaredF(c.a, c.b), c.distance * c.distance,
                    1e-6 * c.distance * c.distance);
    }
    // The single-precision form rounds the difference, not the operands: a
    // difference of 0.1 at globe scale survives.
    EXPECT_NEAR(kmt::DistanceF({6378137.0, 0, 0}, {6378137.1, 0, 0}), 0.1f, 1e-6f);
}

TEST(Vector3D, ToFloat4PacksComponents) {
    // All three values fit a float without rounding, so exact comparison is right; only x, y and z
    // are checked.
    const Float4 f = Vector3D(1.5, -2.25, 1e10).ToFloat4();
    EXPECT_EQ(f.x, 1.5f);
    EXPECT_EQ(f.y, -2.25f);
    EXPECT_EQ(f.z, 1e10f);
}

TEST(MathConstants, MatchTheirDefinitions) {
    // Pi must be the very double that acos gives; the products below may differ by a few last
    // places.
    EXPECT_EQ(kmt::math::kPi, std::acos(-1.0));
    EXPECT_DOUBLE_EQ(kmt::math::kDegToRad * 180.0, kmt::math::kPi);
    EXPECT_DOUBLE_EQ(kmt::math::kRadToDeg * kmt::math::kPi, 180.0);
    EXPECT_DOUBLE_EQ(kmt::math::kPointThreePi, 0.3 * kmt::math::kPi);
    EXPECT_DOUBLE_EQ(kmt::math::kThreeQuarterPi, 3 * kmt::math::kQuarterPi);
}
