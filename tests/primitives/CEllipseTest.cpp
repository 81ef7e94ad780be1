#include "primitives/CEllipse.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ClampedCircle.h"
#include "ShapeProbe.h"
#include "SlopeWindow.h"
#include "primitives/CArc.h"
#include "primitives/WideLineStrip.h"
#include "scene/SceneTestWindow.h"

namespace {

using kmt::Vector3D;
using test::OnGround;
using Ellipse = test::Probe<CEllipse>;
using Arc = test::Probe<CArc>;
using Polygon = test::Probe<CRegularPolygon>;

constexpr double kPi = 3.14159265358979323846;

Arc MakeArc(double start, double end, int segments = 8, double fillAlpha = 1.0,
            HeightStyleCode style = HeightAbsolute, double radius2 = 100.0) {
    return Arc(OnGround(10.0, 20.0), 100.0, radius2, start, end, segments, 0x0000FF, fillAlpha,
               0x00FF00, style, L"arc");
}

// The angle of a local point as the arc measures it: 0 north, 90 east.
double Bearing(const Vector3D &p) {
    const double degrees = std::atan2(p.x, p.y) * 180.0 / kPi;
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

TEST(CEllipse, EqualRadiiGiveTheRegularPolygonsRing) {
    Ellipse ellipse(OnGround(10.0, 20.0), 50.0, 50.0, 7, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute,
                    L"ellipse");
    Polygon polygon(OnGround(10.0, 20.0), 50.0, 7, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute,
                    L"polygon");
    ellipse.Rebuild();
    polygon.Rebuild();
    ASSERT_EQ(ellipse.GetLocalRing().size(), polygon.GetLocalRing().size());
    for (size_t i = 0; i < polygon.GetLocalRing().size(); ++i)
        EXPECT_NEAR((ellipse.GetLocalRing()[i] - polygon.GetLocalRing()[i]).Length(), 0.0, 1e-12);
    EXPECT_EQ(ellipse.Vertices().size(), polygon.Vertices().size());
    EXPECT_EQ(ellipse.LineIndices(), polygon.LineIndices());
}

TEST(CEllipse, SecondRadiusStretchesNorthAndKeepsItsSign) {
    struct Case {
        double radius2;
        float bound;
    } cases[] = {{20.0, 50.0f}, {80.0, 80.0f}, {-80.0, 80.0f}};
    for (const Case &c : cases) {
        Ellipse ellipse(OnGround(10.0, 20.0), 50.0, c.radius2, 4, 0x0000FF, 1.0, 0x00FF00,
                        HeightAbsolute, L"ellipse");
        EXPECT_FLOAT_EQ(ellipse.GetBSRadius(), c.bound) << c.radius2;
        EXPECT_EQ(ellipse.GetRadius2(), c.radius2);
        ellipse.Rebuild();
        // Point 1 of four lies on the local y axis at radius2: mirrored when negative.
        EXPECT_NEAR(ellipse.GetLocalRing()[1].y, c.radius2, 1e-9) << c.radius2;
        EXPECT_NEAR(ellipse.GetLocalRing()[0].x, 50.0, 1e-9);
        EXPECT_FLOAT_EQ(ellipse.LocalBox().maxY, std::fabs(float(c.radius2)));
    }
}

TEST(CArc, AnglesRunCounterClockwiseFromStartToEnd) {
    struct Case {
        double start, end, sweep;
    } cases[] = {
        {0.0, 90.0, 270.0},  {90.0, 0.0, 90.0},     {30.0, 30.0, 360.0},
        {0.0, 360.0, 360.0}, {-90.0, 270.0, 360.0}, {-30.0, 690.0, 360.0 - 0.0},
        {450.0, 0.0, 90.0},
    };
    for (const Case &c : cases) {
        const int n = 12;
        Arc arc = MakeArc(c.start, c.end, n);
        arc.Rebuild();
        const std::vector<Vector3D> &ring = arc.GetLocalRing();
        ASSERT_EQ(ring.size(), size_t(n) + 2);
        const double s = std::fmod(std::fmod(c.start, 360.0) + 360.0, 360.0);
        EXPECT_NEAR(Bearing(ring[0]), s, 1e-9) << c.start;
        for (int i = 0; i <= n; ++i) {
            const double expected = std::fmod(s - i * c.sweep / n + 720.0, 360.0);
            const double got = Bearing(ring[size_t(i)]);
            EXPECT_NEAR(std::remainder(got - expected, 360.0), 0.0, 1e-7)
                << c.start << " " << c.end << " " << i;
        }
        EXPECT_EQ(ring.back().x, ring.front().x);
        // Full turns close on the first point: the chord has no length.
        if (c.sweep == 360.0) {
            EXPECT_NEAR((ring[size_t(n)] - ring[0]).Length(), 0.0, 1e-9);
        }
        // The getters keep what was set.
        EXPECT_EQ(arc.GetStartAngle(), c.start);
        EXPECT_EQ(arc.GetEndAngle(), c.end);
    }
}

TEST(CArc, SegmentCountsOfFacesAndBorder) {
    for (int n : {3, 8, 128}) {
        Arc arc = MakeArc(0.0, 90.0, n);
        arc.Rebuild();
        EXPECT_EQ(arc.GetVertexCount(), 3 * (n - 1)) << n;
        const std::vector<uint32_t> lines = arc.LineIndices();
        ASSERT_EQ(lines.size(), size_t(2 * n + 2)) << n;
        // The chord closes the border: last arc point back to the first.
        const std::vector<Vector3D> vertices = arc.Vertices();
        EXPECT_NEAR((vertices[lines[lines.size() - 2]] - arc.GetLocalRing()[0]).Length(), 0, 1e-4);
        EXPECT_NEAR((vertices[lines.back()] - arc.GetLocalRing()[size_t(n)]).Length(), 0, 1e-4);
        Arc clamped = MakeArc(0.0, 90.0, n, 1.0, HeightClampToGround);
        clamped.Rebuild();
        EXPECT_EQ(clamped.GetVertexCount(), 0);
        EXPECT_EQ(clamped.GetLineIndexCount(), 0);
        // The overlay copy holds the n + 1 arc points, not the closing copy.
        EXPECT_EQ(clamped.OverlayFloats(), size_t(2 * (n + 1)));
    }
}

TEST(CArc, NegativeSecondRadiusMirrorsTheRing) {
    Arc arc = MakeArc(0.0, 90.0, 8, 1.0, HeightAbsolute, -40.0);
    EXPECT_FLOAT_EQ(arc.GetBSRadius(), 100.0f);
    arc.Rebuild();
    // Angle 0 lies on local y at radius2.
    EXPECT_NEAR(arc.GetLocalRing()[0].y, -40.0, 1e-9);
}

TEST(CArc, WideBorderClosesWithTheChord) {
    Arc arc = MakeArc(0.0, 90.0, 8, 0.0);
    arc.SetLineWidth(2.0);
    arc.Rebuild();
    ASSERT_NE(arc.GetWideBorder(), nullptr);
    // n arc edges and the chord, closed: 4 (n + 1) + 2 ribbon vertices.
    EXPECT_EQ(arc.GetWideBorder()->GetVertexCount(), 4 * 9 + 2);
}

// A ring of height style 0 over a sloping ground follows it.
using test::SlopeWindow;

TEST(CArc, EveryPointFollowsTheGroundOnlyForStyleZero) {
    SlopeWindow window;
    for (HeightStyleCode style : {HeightRelativeToGround, HeightAbsolute}) {
        Arc arc = MakeArc(0.0, 180.0, 6, 1.0, style);
        {
            // The cull pass of the window rebuilds: its ground is sampled
            // though it is not the current viewer's.
            CRenderablePrimitive::RebuildWindowScope scope(&window);
            arc.Rebuild();
        }
        const std::vector<Vector3D> &ring = arc.GetLocalRing();
        for (size_t i = 0; i < ring.size(); ++i) {
            const double ground = 1e6 * (arc.GetGeographicRing()[i].z - 10.0 * test::kDegree);
            EXPECT_NEAR(ring[i].z, style == HeightRelativeToGround ? ground : 0.0, 1e-6) << i;
        }
    }
}

} // namespace
