/*
 * Checks a spline that passes through its control points, with a tangent kept for each point once
 * there are two or more. Adding, setting or removing a point refreshes the tangents unless
 * automatic computation is off, when ComputeTangents must be called before they shape the curve.
 * Evaluate blends a segment's two end points and their tangents as a cubic, so the expected values
 * here follow from the tangent rules tested first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/Spline.h"

using kmt::Vector3D;

namespace {

// Relies on automatic computation being on by default, so the returned spline already has its
// tangents.
Spline Make(std::initializer_list<Vector3D> points) {
    Spline s;
    for (const auto &p : points)
        s.AddPoint(p);
    return s;
}

void ExpectVector(const Vector3D &v, const Vector3D &expected, double tolerance) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

} // namespace

// An inner tangent is half the step between its neighbours, and an open end takes half its only
// step. When first and last points coincide the ends wrap round: ((1, 0, 0) - (1, 1, 0)) / 2 = (0,
// -0.5, 0) for both.
TEST(Spline, TangentsOfOpenAndClosedCurves) {
    struct Case {
        const char *name;
        std::vector<Vector3D> points;
        std::vector<Vector3D> tangents;
    };
    const Case cases[] = {
        {"open line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0.5, 0, 0}, {1, 0, 0}, {0.5, 0, 0}}},
        {"closed ring",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}},
         {{0, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0, 0}, {0, -0.5, 0}}},
        {"two equal points", {{3, 4, 5}, {3, 4, 5}}, {{0, 0, 0}, {0, 0, 0}}},
        {"one point", {{3, 4, 5}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Spline s;
        for (const auto &p : c.points)
            s.AddPoint(p);
        ASSERT_EQ(s.GetTangents().size(), c.tangents.size());
        for (size_t i = 0; i < c.tangents.size(); ++i)
            EXPECT_EQ(s.GetTangents()[i], c.tangents[i]) << i;
    }
}

TEST(Spline, Evaluate) {
    const Spline line = Make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    const Spline single = Make({{3, 4, 5}});
    const Spline pair = Make({{3, 4, 5}, {3, 4, 5}});
    struct Case {
        // Points at the locals above, which must outlive the table.
        const Spline *spline;
        uint32_t segment;
        double t;
        Vector3D expected;
    };
    // At t = 0.5 the end points weigh 0.5 each and the tangents 0.125 and -0.125. Segment 0 gives
    // 0.5 * 1 + 0.125 * 0.5 - 0.125 * 1 = 0.4375.
    const Case cases[] = {
        {&line, 0, 0.5, {0.4375, 0, 0}}, {&line, 0, 0.0, {0, 0, 0}}, {&line, 0, 1.0, {1, 0, 0}},
        {&line, 1, 0.5, {1.5625, 0, 0}}, {&line, 2, 0.7, {2, 0, 0}}, // last point, whatever t
        {&line, 3, 0.3, {0, 0, 0}},                                  // beyond the last point
        {&line, 0, 2.0, {1, 0, 0}}, // no clamping: the cubic extrapolates
        {&single, 0, 0.4, {3, 4, 5}},    {&pair, 0, 0.4, {3, 4, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "segment " << c.segment << " t " << c.t);
        ExpectVector(c.spline->Evaluate(c.segment, c.t), c.expected, 1e-15);
    }
    EXPECT_EQ(Spline().Evaluate(0, 0.5), Vector3D());
}

TEST(Spline, CurveIsContinuousAcrossSegments) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(-100, 100);
    Spline s;
    for (int i = 0; i < 12; ++i)
        s.AddPoint({u(rng), u(rng), u(rng)});
    // Tangent components stay within 100, so a step of 1e-9 in t moves the curve about 1e-7 at
    // most, inside the 1e-6 tolerance.
    for (uint32_t i = 0; i + 1 < s.GetPointCount(); ++i) {
        // Approaching the joint from both sides gives the control point.
        ExpectVector(s.Evaluate(i, 1.0 - 1e-9), s.GetPoints()[i + 1], 1e-6);
        if (i + 2 < s.GetPointCount())
            ExpectVector(s.Evaluate(i + 1, 1e-9), s.GetPoints()[i + 1], 1e-6);
    }
}

TEST(Spline, EditingPoints) {
    Spline s = Make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    s.SetPoint(65535, {9, 9, 9});
    // Index 3 is the first past the end: setting it neither grows the list nor changes a tangent.
    s.SetPoint(3, {9, 9, 9});
    ASSERT_EQ(s.GetPointCount(), 3u);
    EXPECT_EQ(s.GetPoints()[2], Vector3D(2, 0, 0));
    EXPECT_EQ(s.GetTangents()[2], Vector3D(0.5, 0, 0));

    s.SetPoint(2, {4, 0, 0});
    // Moving the last point also changes its neighbour's tangent: (4 - 0) / 2 = 2, and (4 - 1) / 2
    // = 1.5 at the end.
    EXPECT_EQ(s.GetTangents()[1], Vector3D(2, 0, 0));
    EXPECT_EQ(s.GetTangents()[2], Vector3D(1.5, 0, 0));

    s.RemovePoint(7);
    EXPECT_EQ(s.GetPointCount(), 3u);
    s.RemovePoint(1);
    ASSERT_EQ(s.GetPointCount(), 2u);
    ASSERT_EQ(s.GetTangents().size(), 2u);
    // The points left are 0 and 4, so the end tangent is half of that step.
    EXPECT_EQ(s.GetTangents()[0], Vector3D(2, 0, 0));

    s.Clear();
    s.AddPoint({1, 1, 1});
    EXPECT_EQ(s.GetPointCount(), 1u);
    // A lone point has no tangent, and none may survive from before Clear.
    EXPECT_TRUE(s.GetTangents().empty());
}

TEST(Spline, ManualRecomputation) {
    Spline s;
    s.SetAutoCompute(false);
    s.AddPoint({0, 0, 0});
    s.AddPoint({1, 0, 0});
    s.AddPoint({2, 0, 0});
    EXPECT_TRUE(s.GetTangents().empty());
    // Without tangents the curve runs with zero tangents instead of reading
    // past the end of the tangent list.
    ExpectVector(s.Evaluate(0, 0.5), {0.5, 0, 0}, 1e-15);
    s.ComputeTangents();
    ASSERT_EQ(s.GetTangents().size(), 3u);
    ExpectVector(s.Evaluate(0, 0.5), {0.4375, 0, 0}, 1e-15);

    // Copies are independent.
    Spline copy = s;
    copy.SetAutoCompute(true);
    copy.SetPoint(0, {-1, 0, 0});
    EXPECT_EQ(s.GetPoints()[0], Vector3D(0, 0, 0));
    // The copy's tangent becomes (1 - (-1)) / 2 = 1 while the source keeps its point.
    EXPECT_EQ(copy.GetTangents()[0], Vector3D(1, 0, 0));
}
