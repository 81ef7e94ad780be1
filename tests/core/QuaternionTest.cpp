/*
 * Checks the rotation types Quat and Quaternion against known turns and against random ones drawn
 * from constant seeds. Fixed cases pin components, axes and signs, while the random loops compare
 * two routes to one result, such as a matrix against direct rotation or a product against two
 * rotations in turn. Components of a Quaternion are also passed through Quat's angle and axis, so
 * both types must share one sign convention.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/MathConstants.h"
#include "core/Quat.h"
#include "core/Quaternion.h"

using kmt::Vector3D;
using kmt::math::kPi;

namespace {

// Compares components, not rotations: q and -q turn vectors alike, yet the wrong sign fails here.
void ExpectQuat(const Quat &q, double x, double y, double z, double w, double tolerance) {
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
    EXPECT_NEAR(q.w, w, tolerance);
}

void ExpectVector(const Vector3D &v, const Vector3D &expected, double tolerance) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

// Three independent normal draws have no preferred direction, so the normalised vector is spread
// evenly over the sphere.
Vector3D RandomUnit(std::mt19937 &rng) {
    std::normal_distribution<double> n;
    Vector3D v(n(rng), n(rng), n(rng));
    v.Normalize();
    return v;
}

} // namespace

// A half turn fits many axes, so the opposite cases pin the one chosen: from crossed with the x, y
// or z axis. For (0.6, 0.8, 0) crossed with z that is (0.8, -0.6, 0), with w = cos 90° = 0.
TEST(Quat, MakeRotateBetween) {
    const double s45 = std::sin(kPi / 4);
    struct Case {
        Vector3D from, to;
        Quat expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1, 0}},               // opposite, |a.y| < 0.6
        {{0, 0, 1}, {0, 0, -1}, {0, 1, 0, 0}},               // opposite, |a.x| < 0.6
        {{0.6, 0.8, 0}, {-0.6, -0.8, 0}, {0.8, -0.6, 0, 0}}, // opposite, third branch
        {{0, 0, 2}, {0, 0, 3}, {0, 0, 0, 1}},                // same direction, lengths differ
        {{1, 0, 0}, {0, 1, 0}, {0, 0, s45, s45}},
        {{5, 0, 0}, {0, 5, 0}, {0, 0, s45, s45}}, // equal lengths share the root
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.y << "," << c.from.z);
        Quat q;
        q.MakeRotateBetween(c.from, c.to);
        ExpectQuat(q, c.expected.x, c.expected.y, c.expected.z, c.expected.w, 1e-12);
    }
}

TEST(Quat, MakeRotateBetweenTurnsFromOntoTo) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> length(0.1, 100.0);
    for (int i = 0; i < 500; ++i) {
        const Vector3D a = RandomUnit(rng), b = RandomUnit(rng);
        Quat q;
        q.MakeRotateBetween(a * length(rng), b * length(rng));
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-12);
        // Rotation keeps length, so the unit vector a must land on unit b whatever lengths were
        // passed in.
        ExpectVector(q.Rotate(a), b, 1e-9);
    }
    // Nearly opposite directions still rotate one onto the other.
    const Vector3D a(0.36, 0.48, 0.8);
    Quat q;
    q.MakeRotateBetween(a, -a);
    // Only the turned vector is checked, since a half turn about another axis perpendicular to a
    // would be equally right.
    ExpectVector(q.Rotate(a), -a, 1e-12);
}

TEST(Quat, AngleAxisRoundTrip) {
    struct Case {
        Quat q;
        double angle;
        Vector3D axis;
    };
    // With no vector part the axis falls back to z, and w = -1 reads as a full turn, 2 * acos(-1),
    // not as zero.
    const Case cases[] = {
        {{0, 0, 0, 1}, 0.0, {0, 0, 1}},
        {{0, 0, 0, -1}, 2 * kPi, {0, 0, 1}},
        {{0, 0, 1, 0}, kPi, {0, 0, 1}},
        {{0, -1, 0, 0}, kPi, {0, -1, 0}},
    };
    for (const auto &c : cases) {
        double angle;
        Vector3D axis;
        c.q.GetRotate(angle, axis);
        EXPECT_NEAR(angle, c.angle, 1e-15);
        ExpectVector(axis, c.axis, 0.0);
    }

    // An axis this short counts as no axis, so the angle 1.3 is dropped and the exact identity
    // results.
    Quat tiny;
    tiny.SetAngleAxis(1.3, 0.9e-7, 0, 0);
    ExpectQuat(tiny, 0, 0, 0, 1, 0.0);
    Quat zero(2.0, Vector3D(0, 0, 0));
    ExpectQuat(zero, 0, 0, 0, 1, 0.0);
    const Quat longAxis(kPi, Vector3D(0, 0, 2)); // axis normalised here
    ExpectQuat(longAxis, 0, 0, 1, std::cos(kPi / 2), 1e-15);

    std::mt19937 rng(9);
    // Within one positive turn the half angle's sine is not negative, so angle and axis come back
    // with their own signs.
    std::uniform_real_distribution<double> angles(0.0, 2 * kPi);
    for (int i = 0; i < 200; ++i) {
        const Vector3D axis = RandomUnit(rng);
        const double angle = angles(rng);
        Quat q;
        q.MakeRotate(angle, axis * 3.0);
        double a, ax, ay, az;
        q.GetAngleAxis(a, ax, ay, az);
        EXPECT_NEAR(a, angle, 1e-9);
        ExpectVector({ax, ay, az}, axis, 1e-9);
    }
}

TEST(Quaternion, RotateAndMatrixAgree) {
    const Quaternion q = Quaternion::FromAngleAxis(kPi / 2, {0, 0, 1});
    ExpectVector(q.Rotate({1, 0, 0}), {0, 1, 0}, 1e-15);
    // Pins the matrix layout too: its transpose would send x to (0, -1, 0).
    ExpectVector(q.ToMatrix3D().Transform({1, 0, 0}), {0, 1, 0}, 1e-15);

    std::mt19937 rng(13);
    std::uniform_real_distribution<double> angles(-kPi, kPi), u(-10, 10);
    for (int i = 0; i < 200; ++i) {
        const Quaternion r = Quaternion::FromAngleAxis(angles(rng), RandomUnit(rng));
        const Vector3D v(u(rng), u(rng), u(rng));
        ExpectVector(r.ToMatrix3D().Transform(v), r.Rotate(v), 1e-12);
        // Quat turns the same way for the same angle and axis.
        double angle;
        Vector3D axis;
        // A negative angle may come back positive about the reversed axis, which is the same turn,
        // so rotated vectors are compared instead of components.
        Quat(r.x, r.y, r.z, r.w).GetRotate(angle, axis);
        ExpectVector(Quat(angle, axis).Rotate(v), r.Rotate(v), 1e-9);
    }
}

TEST(Quaternion, ProductAppliesRightOperandFirst) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> angles(-kPi, kPi), u(-10, 10);
    for (int i = 0; i < 200; ++i) {
        const Quaternion p = Quaternion::FromAngleAxis(angles(rng), RandomUnit(rng));
        const Quaternion q = Quaternion::FromAngleAxis(angles(rng), RandomUnit(rng));
        const Vector3D v(u(rng), u(rng), u(rng));
        ExpectVector((p * q).Rotate(v), p.Rotate(q.Rotate(v)), 1e-12);
    }
    // Non-commuting quarter turns: z then x differs from x then z.
    const Quaternion z = Quaternion::FromAngleAxis(kPi / 2, {0, 0, 1});
    const Quaternion x = Quaternion::FromAngleAxis(kPi / 2, {1, 0, 0});
    // z first takes (1, 0, 0) to (0, 1, 0), then x lifts that to (0, 0, 1). In the other order x
    // leaves its own axis alone and z gives (0, 1, 0).
    ExpectVector((x * z).Rotate({1, 0, 0}), {0, 0, 1}, 1e-15);
    ExpectVector((z * x).Rotate({1, 0, 0}), {0, 1, 0}, 1e-15);
}
