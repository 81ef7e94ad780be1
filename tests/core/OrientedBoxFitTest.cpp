/*
 * Checks the single-precision fit of an oriented box to a point set, first through its numeric
 * building blocks and then through ComputeOrientedBoxF as a whole. The cubic solver and the
 * eigenvector, determinant and quaternion kernels run on inputs with known answers. For turned
 * boxes and random clouds the fit is judged by its properties instead, because the order and sign
 * of the box axes are left open: the points are taken into the box's own frame and held against
 * its extents, and the orientation must have unit length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/GeometryKernelsF.h"
#include "core/OrientedBoxFit.h"
#include "core/Quaternion.h"

namespace {

struct Point3 {
    float x, y, z;
};

// Box coordinates of p relative to the box centre.
Float4 InBoxFrame(const OrientedBoxF &box, const Float4 &p) {
    // For a unit quaternion the three columns are the box axes in world space, so the dot products
    // apply the transposed rotation, which is its inverse.
    Float4 c0, c1, c2;
    RotationColumnsF(box.orientation, c0, c1, c2);
    const Float4 d = p - Float4(box.center[0], box.center[1], box.center[2]);
    return {Dot3(c0, d), Dot3(c1, d), Dot3(c2, d)};
}

// The extents are half lengths measured from the centre, hence the test on absolute values; the
// tolerance absorbs single-precision rounding.
void ExpectContains(const OrientedBoxF &box, const Float4 &p, float tolerance) {
    const Float4 local = InBoxFrame(box, p);
    EXPECT_LE(std::fabs(local.x), box.extents[0] + tolerance);
    EXPECT_LE(std::fabs(local.y), box.extents[1] + tolerance);
    EXPECT_LE(std::fabs(local.z), box.extents[2] + tolerance);
}

float QuatLength(const OrientedBoxF &box) {
    const float *q = box.orientation;
    return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
}

} // namespace

TEST(OrientedBoxFit, SolveCubic) {
    struct Case {
        float a, b, c;
        // True only when all three roots are real: x^3+x^2+x+1 has the real root -1 and still
        // expects false.
        bool real;
        float roots[3];
    };
    const Case cases[] = {
        {-6, 11, -6, true, {3, 1, 2}}, // (x-1)(x-2)(x-3), in the solver's order
        {0, 0, 0, true, {0, 0, 0}},    {1, 1, 1, false, {}}, // x^3+x^2+x+1 = (x+1)(x^2+1)
        {0, 1, 1, false, {}},                                // x^3 + x + 1
        {-3, 0, 4, true, {2, -1, 2}},                        // double root 2: (x-2)^2 (x+1)
        {0, -1, 0, true, {1, -1, 0}},                        // x (x-1)(x+1)
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        float roots[3] = {};
        ASSERT_EQ(SolveCubicF(c.a, c.b, c.c, roots), c.real);
        if (!c.real)
            continue;
        // Roots are compared by position, so the solver's output order is part of what is checked,
        // as in 3, 1, 2 for the first case.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(roots[i], c.roots[i], 2e-3f) << i;
    }
}

TEST(OrientedBoxFit, EigenvectorsOfSymmetricMatrices) {
    Float4 w1, w2, w3;
    ASSERT_TRUE(EigenSymmetric3F(5, 2, 9, 0, 0, 0, w1, w2, w3));
    // Diagonal: the unit axes in some order and sign.
    float total[3] = {};
    for (const Float4 *w : {&w1, &w2, &w3}) {
        EXPECT_NEAR(Dot3(*w, *w), 1.0f, 1e-5f);
        total[0] += std::fabs(w->x), total[1] += std::fabs(w->y), total[2] += std::fabs(w->z);
    }
    // Summing absolute components ignores order and sign. Two vectors on the same axis would give
    // one total of 2 and another of 0.
    for (float t : total)
        EXPECT_NEAR(t, 1.0f, 1e-4f);

    // A general symmetric matrix: A w = lambda w with orthogonal unit w.
    const SymmetricMatrix3F A{4, 3, 2, 1, 0.5f, -0.25f};
    ASSERT_TRUE(EigenSymmetric3F(A.xx, A.yy, A.zz, A.xy, A.xz, A.yz, w1, w2, w3));
    for (const Float4 *w : {&w1, &w2, &w3}) {
        const Float4 Aw(A.xx * w->x + A.xy * w->y + A.xz * w->z,
                        A.xy * w->x + A.yy * w->y + A.yz * w->z,
                        A.xz * w->x + A.yz * w->y + A.zz * w->z);
        // The solver returns vectors only, so the eigenvalue is recovered as w . Aw, which holds
        // for a unit w.
        const float lambda = Dot3(Aw, *w);
        const Float4 residual = Aw - *w * lambda;
        EXPECT_LT(Dot3(residual, residual), 1e-6f);
    }
    EXPECT_NEAR(Dot3(w1, w2), 0.0f, 1e-4f);
    EXPECT_NEAR(Dot3(w1, w3), 0.0f, 1e-4f);

    // Three equal vectors fall back to the unit axes.
    ComputeEigenvectorsF({0, 0, 0, 0, 0, 0}, 0, 0, 0, w1, w2, w3);
    EXPECT_EQ(w1.x, 1.0f);
    EXPECT_EQ(w2.y, 1.0f);
    EXPECT_EQ(w3.z, 1.0f);
}

TEST(OrientedBoxFit, DeterminantAndQuaternionFromMatrix) {
    // The three values are the product 2*3*4*5, the sign change from swapping two unit vectors,
    // and zero because the second vector is twice the first.
    EXPECT_FLOAT_EQ(DeterminantF({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 5}), 120);
    EXPECT_FLOAT_EQ(DeterminantF({0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}), -1);
    EXPECT_FLOAT_EQ(DeterminantF({1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 5, 2}, {7, 1, 0, 3}), 0);

    const float h = std::sqrt(0.5f);
    struct Case {
        const char *name;
        Float4 c0, c1, c2;
        Float4 expected;
    };
    // At 150 degrees the trace is 1 + 2cos(150), about -0.73, yet w is not zero. The half angle of
    // 75 degrees gives sin 0.9659 for x and cos 0.2588 for w.
    const double turn150 = 150.0 * 3.141592653589793 / 180.0;
    const float c = float(std::cos(turn150)), s = float(std::sin(turn150));
    // Components are in x, y, z, w order. The half turns have trace -1 and so w = 0, which leaves
    // the axis to be found from the other matrix entries.
    const Case cases[] = {
        {"quarter turn about z", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, h, h}},
        {"150 degrees about x", {1, 0, 0}, {0, c, s}, {0, -s, c}, {0.9659258f, 0, 0, 0.2588190f}},
        {"half turn about (1,-1,0)", {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, {h, -h, 0, 0}},
        {"half turn about (0,1,-1)", {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {0, h, -h, 0}},
        {"half turn about (1,0,-1)", {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {h, 0, -h, 0}},
        {"identity", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0, 1}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const Float4 q = QuatFromMatrixF(k.c0, k.c1, k.c2);
        // q and -q are the same rotation, so comparing components also pins the sign that the
        // conversion picks.
        EXPECT_NEAR(q.x, k.expected.x, 1e-5f);
        EXPECT_NEAR(q.y, k.expected.y, 1e-5f);
        EXPECT_NEAR(q.z, k.expected.z, 1e-5f);
        EXPECT_NEAR(q.w, k.expected.w, 1e-5f);
        // And back: R(q) has the given columns.
        const float qa[4] = {q.x, q.y, q.z, q.w};
        Float4 r0, r1, r2;
        RotationColumnsF(qa, r0, r1, r2);
        EXPECT_NEAR(Dot3(r0, k.c0), 1.0f, 1e-5f);
        EXPECT_NEAR(Dot3(r1, k.c1), 1.0f, 1e-5f);
        EXPECT_NEAR(Dot3(r2, k.c2), 1.0f, 1e-5f);
    }
}

TEST(OrientedBoxFit, DegenerateInputs) {
    const Point3 single[] = {{1, 2, 3}};
    OrientedBoxF box;
    ComputeOrientedBoxF(box, 1, single, sizeof(Point3));
    EXPECT_FLOAT_EQ(box.center[0], 1);
    EXPECT_FLOAT_EQ(box.center[1], 2);
    EXPECT_FLOAT_EQ(box.center[2], 3);
    // A single point has no spread, so the extents must be exactly zero and the orientation
    // exactly the identity, with w stored last.
    for (float e : box.extents)
        EXPECT_EQ(e, 0.0f);
    EXPECT_EQ(box.orientation[0], 0.0f);
    EXPECT_EQ(box.orientation[1], 0.0f);
    EXPECT_EQ(box.orientation[2], 0.0f);
    EXPECT_EQ(box.orientation[3], 1.0f);

    const Point3 same[] = {{4, 5, 6}, {4, 5, 6}, {4, 5, 6}};
    ComputeOrientedBoxF(box, 3, same, sizeof(Point3));
    EXPECT_FLOAT_EQ(box.center[0], 4);
    EXPECT_EQ(box.orientation[3], 1.0f);

    // Segment: the long extent is 1 along x, the others zero.
    const Point3 segment[] = {{0, 0, 0}, {2, 0, 0}};
    ComputeOrientedBoxF(box, 2, segment, sizeof(Point3));
    EXPECT_NEAR(box.center[0], 1, 1e-6f);
    EXPECT_NEAR(box.center[1], 0, 1e-6f);
    EXPECT_NEAR(box.center[2], 0, 1e-6f);
    float extents[3] = {box.extents[0], box.extents[1], box.extents[2]};
    // Which box axis takes the segment's direction is not fixed, so the extents are sorted before
    // they are compared.
    std::sort(extents, extents + 3);
    EXPECT_NEAR(extents[0], 0, 1e-6f);
    EXPECT_NEAR(extents[1], 0, 1e-6f);
    EXPECT_NEAR(extents[2], 1, 1e-5f);
    EXPECT_NEAR(QuatLength(box), 1.0f, 1e-6f);
}

TEST(OrientedBoxFit, StrideSkipsInterleavedData) {
    struct Vertex {
        float position[3];
        float normal[3];
    };
    // With a stride of one position the first normal, {9, 9, 9}, would be read as the second point
    // and the centre would move to 4.5 on each axis.
    const Vertex vertices[] = {{{0, 0, 0}, {9, 9, 9}}, {{2, 0, 0}, {-9, 9, -9}}};
    OrientedBoxF box;
    ComputeOrientedBoxF(box, 2, vertices, sizeof(Vertex));
    EXPECT_NEAR(box.center[0], 1, 1e-6f);
    EXPECT_NEAR(box.center[1], 0, 1e-6f);
    EXPECT_NEAR(box.center[2], 0, 1e-6f);
}

TEST(OrientedBoxFit, FitsTheCornersOfATurnedBox) {
    std::mt19937 rng(8);
    std::normal_distribution<double> n;
    std::uniform_real_distribution<double> angle(-3.1, 3.1);
    for (int trial = 0; trial < 50; ++trial) {
        kmt::Vector3D axis(n(rng), n(rng), n(rng));
        axis.Normalize();
        // Trial 0 keeps the box edges along the coordinate axes; the later trials turn it by a
        // random angle in radians about a random axis.
        const Quaternion turn =
            trial == 0 ? Quaternion(1, 0, 0, 0) : Quaternion::FromAngleAxis(angle(rng), axis);
        const kmt::Vector3D centre(10, 5, -2);
        std::vector<Point3> corners;
        // The bits of i pick the signs, so i = 5 gives (3, -1, 0.5). The half lengths differ,
        // which makes the principal directions unique.
        for (int i = 0; i < 8; ++i) {
            const kmt::Vector3D local(i & 1 ? 3 : -3, i & 2 ? 1 : -1, i & 4 ? 0.5 : -0.5);
            const kmt::Vector3D p = centre + turn.Rotate(local);
            corners.push_back({float(p.x), float(p.y), float(p.z)});
        }
        OrientedBoxF box;
        ComputeOrientedBoxF(box, 8, corners.data(), sizeof(Point3));
        SCOPED_TRACE(trial);
        EXPECT_NEAR(box.center[0], 10, 1e-4f);
        EXPECT_NEAR(box.center[1], 5, 1e-4f);
        EXPECT_NEAR(box.center[2], -2, 1e-4f);
        EXPECT_NEAR(QuatLength(box), 1.0f, 1e-5f);
        for (const auto &c : corners)
            ExpectContains(box, {c.x, c.y, c.z}, 1e-4f);
        // The principal axes recover the box: its volume matches.
        EXPECT_NEAR(box.extents[0] * box.extents[1] * box.extents[2], 3 * 1 * 0.5f, 0.015f);
    }
}

TEST(OrientedBoxFit, ContainsRandomClouds) {
    std::mt19937 rng(12);
    std::normal_distribution<float> n(0, 50);
    for (int trial = 0; trial < 30; ++trial) {
        std::vector<Point3> cloud;
        // Counts run from 1 to 204, so the first trial is again a single point.
        const int count = 1 + trial * 7;
        // The spreads are about 50, 5 and 150 along x, y and z. The offset of 1000 in x leaves
        // fewer float digits for the fraction, and the tolerance below is looser than for the
        // turned boxes.
        for (int i = 0; i < count; ++i)
            cloud.push_back({n(rng) + 1000, n(rng) * 0.1f, n(rng) * 3});
        OrientedBoxF box;
        ComputeOrientedBoxF(box, count, cloud.data(), sizeof(Point3));
        EXPECT_NEAR(QuatLength(box), 1.0f, 1e-5f);
        for (const auto &p : cloud)
            ExpectContains(box, {p.x, p.y, p.z}, 1e-2f);
    }
}
