/*
 * Builds flat and solid arrows through test probes that open up their vertices, borders and
 * bounds, and compares these with figures worked out by hand. One group covers the shape: length
 * range, styles, border lines, the wide ribbon and the ground overlay. A second moves the head and
 * tail by longitude and latitude, from which the arrow derives its yaw, length and position again,
 * so the order of those calls matters. Tests that read geometry call Rebuild first, and many
 * placement tests start from the same arrow laid out by PutOnEquator.
 */
#include "primitives/CArrow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ClampedCircle.h"
#include "ShapeProbe.h"
#include "SlopeWindow.h"
#include "core/CCoordSystem.h"
#include "primitives/C3DArrow.h"
#include "primitives/WideLineStrip.h"

namespace {

using kmt::Vector3D;
using test::kDegree;
using test::OnGround;
using test::R;
using Arrow = test::Probe<CArrow>;
using SolidArrow = test::Probe<C3DArrow>;

constexpr double kPi = 3.14159265358979323846;

// The arrow comes back without an explicit rebuild, so a test that reads vertices, borders or the
// box calls Rebuild itself. The default length of 10 is the value the NaN case below expects to
// find unchanged.
Arrow MakeArrow(int style, double length = 10.0, HeightStyleCode height = HeightAbsolute,
                double longitude = 10.0, double latitude = 20.0) {
    return Arrow(OnGround(longitude, latitude), length, style, 0x0000FF, 1.0, 0x00FF00, height,
                 L"arrow");
}

TEST(CArrow, LengthIsKeptWithinItsRange) {
    struct Case {
        // A negative length counts by its size, so -5 becomes 5, and the result is then held
        // between 0.1 and 1e8.
        double given, kept;
    } cases[] = {{-5.0, 5.0}, {0.05, 0.1}, {0.0, 0.1}, {2e8, 1e8}, {42.0, 42.0}};
    for (const Case &c : cases) {
        Arrow arrow = MakeArrow(3);
        arrow.SetLength(c.given);
        EXPECT_EQ(arrow.GetLength(), c.kept) << c.given;
        // The radius is half the length but not below 0.2: 42 gives 21, while 0.1 would give 0.05
        // and is raised to 0.2.
        EXPECT_FLOAT_EQ(arrow.GetBSRadius(), std::max(float(c.kept / 2.0), 0.2f)) << c.given;
    }
    Arrow arrow = MakeArrow(3);
    // NaN compares false with both limits, so clamping alone would not stop it; the length has to
    // stay at the 10 given by MakeArrow.
    arrow.SetLength(std::nan(""));
    EXPECT_EQ(arrow.GetLength(), 10.0);
}

TEST(CArrow, StylesOutsideZeroToFourAreIgnored) {
    for (int style : {5, -1, 100}) {
        Arrow arrow = MakeArrow(2);
        // The rebuild clears the dirty flag, so finding it clear afterwards shows that the refused
        // style did not ask for another build.
        arrow.Rebuild();
        arrow.SetStyle(style);
        EXPECT_EQ(arrow.GetStyle(), 2) << style;
        EXPECT_FALSE(arrow.GetRenderDataDirty()) << style;
    }
}

TEST(CArrow, EachStyleFillsAndOutlinesItsRows) {
    struct Case {
        int style, vertices, lineIndices;
        // Extents are fractions of the length. At length 10, styles 0 to 3 reach 2.8 to either
        // side and 5 behind, while style 4 reaches 3.6 and 6.7; the tip lies at 5 for them all.
        // Vertices count triangles by three and line indices count segments by two, so style 3 has
        // three triangles and seven segments.
        double minX, minY;
    } cases[] = {{0, 0, 6, -0.28, -0.5},
                 {1, 3, 8, -0.28, -0.5},
                 {2, 9, 12, -0.28, -0.5},
                 {3, 9, 14, -0.28, -0.5},
                 {4, 18, 16, -0.36, -0.67}};
    const double length = 10.0;
    for (const Case &c : cases) {
        Arrow arrow = MakeArrow(c.style, length);
        arrow.Rebuild();
        EXPECT_EQ(arrow.GetVertexCount(), c.vertices) << c.style;
        EXPECT_EQ(arrow.LineIndices().size(), size_t(c.lineIndices)) << c.style;
        const CBoundingBox &box = arrow.LocalBox();
        EXPECT_NEAR(box.minX, c.minX * length, 1e-5) << c.style;
        EXPECT_NEAR(box.maxX, -c.minX * length, 1e-5) << c.style;
        EXPECT_NEAR(box.minY, c.minY * length, 1e-5) << c.style;
        EXPECT_NEAR(box.maxY, 0.5 * length, 1e-5) << c.style;
    }
}

// Whether the border holds the segment between two table rows.
bool BorderHas(Arrow &arrow, CArrow::Row a, CArrow::Row b) {
    // Segments are matched by where their ends lie and not by index, because the table rows are
    // fractions of the length while the border indexes built vertices. Call it after a rebuild;
    // with no lines built it answers false.
    const std::vector<uint32_t> lines = arrow.LineIndices();
    const std::vector<Vector3D> vertices = arrow.Vertices();
    const Vector3D pa = CArrow::ArrowVtxPos[a] * arrow.GetLength();
    const Vector3D pb = CArrow::ArrowVtxPos[b] * arrow.GetLength();
    for (size_t k = 0; k + 1 < lines.size(); k += 2) {
        const Vector3D &u = vertices[lines[k]], &v = vertices[lines[k + 1]];
        // Both directions count, since a border may draw the segment from either end. The 1e-4
        // leaves room for rounding in the stored vertices.
        if (((u - pa).Length() < 1e-4 && (v - pb).Length() < 1e-4) ||
            ((u - pb).Length() < 1e-4 && (v - pa).Length() < 1e-4))
            return true;
    }
    return false;
}

TEST(CArrow, OnlyStyleTwoDrawsTheHeadBaseAcrossTheShaft) {
    Arrow crossed = MakeArrow(2);
    crossed.Rebuild();
    EXPECT_TRUE(BorderHas(crossed, CArrow::LeftBarb, CArrow::RightBarb));
    Arrow outlined = MakeArrow(3);
    outlined.Rebuild();
    EXPECT_FALSE(BorderHas(outlined, CArrow::LeftBarb, CArrow::RightBarb));
    // Style 3 instead goes from the barb in to the top of the shaft, so the outline stays open
    // where head and shaft meet.
    EXPECT_TRUE(BorderHas(outlined, CArrow::LeftBarb, CArrow::ShaftTopLeft));
}

TEST(CArrow, WideBorderFromTheThinLineWidthOn) {
    struct Case {
        int style;
        double width;
        // The limit itself counts as wide: 0.9e-6 gives no ribbon, 1e-6 gives one. Style 3 needs
        // four vertices for each of its seven segments and two more, 30 in all; style 0 gets 16,
        // without the extra two.
        int ribbonVertices;
    } cases[] = {{3, 0.9e-6, 0}, {3, 1e-6, 4 * 7 + 2}, {0, 1.0, 4 * 4}, {4, 1.0, 4 * 8 + 2}};
    for (const Case &c : cases) {
        Arrow arrow = MakeArrow(c.style);
        arrow.SetLineWidth(c.width);
        arrow.Rebuild();
        EXPECT_EQ(arrow.GetWideBorder()->GetVertexCount(), c.ribbonVertices) << c.style;
    }
}

TEST(CArrow, ClampedArrowLivesOnlyInTheOverlay) {
    for (int style : {0, 4}) {
        Arrow arrow = MakeArrow(style, 1000.0, HeightClampToGround);
        arrow.Rebuild();
        // Neither fill nor border may remain in 3D; the outline goes to the overlay as two floats
        // for each ring point.
        EXPECT_EQ(arrow.GetVertexCount(), 0);
        EXPECT_EQ(arrow.GetLineIndexCount(), 0);
        // Every ring point, repeated ones included.
        EXPECT_EQ(arrow.OverlayFloats(), size_t(2 * arrow.GetLocalRing().size()));
    }
}

TEST(CArrow, HeadAndTailLieOnTheSphereAlongTheHeading) {
    // Yaw 90 degrees points east; the tip half a length ahead.
    Arrow arrow = MakeArrow(3, 1000.0, HeightAbsolute, 0.0, 0.0);
    arrow.SetPosition(0.0, 0.0, 500.0, 90.0, 0.0, 0.0,
                      PositionFlags::kKeepPitch | PositionFlags::kKeepRoll);
    // Half of 1000 m as an angle in degrees, about 0.0045 either side of longitude 0.
    const double half = 500.0 / R / kDegree;
    EXPECT_NEAR(arrow.GetHeadX(), half, 1e-6);
    EXPECT_NEAR(arrow.GetTailX(), -half, 1e-6);
    EXPECT_NEAR(arrow.GetHeadY(), 0.0, 1e-9);
    Vector3D head = arrow.GetHeadPoint();
    // The conversion works in place and leaves height in x, latitude in y and longitude in z, the
    // angles in radians. The head answers height 0 although the arrow stands at 500 m.
    CRenderablePrimitive::WorldToGeodetic(head);
    EXPECT_NEAR(head.x, 0.0, 1e-6);
}

// An arrow of 1 km at (0, 0) pointing north: its tail moved onto the equator
// and its head a little east, so that the ends are easy to place.
void PutOnEquator(Arrow &arrow) {
    // The longitude is set before any test brings the head to latitude 0. After the first call
    // both ends share longitude 0, so doing it the other way round would put the head onto the
    // tail, which is refused.
    EXPECT_TRUE(arrow.SetTailY(0.0));
    EXPECT_TRUE(arrow.SetHeadX(0.01));
}

TEST(CArrow, PlacementByHeadAndTail) {
    Arrow arrow = MakeArrow(3, 1000.0, HeightAbsolute, 0.0, 0.0);
    PutOnEquator(arrow);
    // Due east, due west of the tail.
    EXPECT_TRUE(arrow.SetHeadY(0.0));
    // Yaw is in radians and grows clockwise from north, so east is pi / 2 and west 3 pi / 2,
    // whereas SetPosition takes degrees.
    EXPECT_NEAR(arrow.GetOritation().x, kPi / 2.0, 1e-6);
    EXPECT_TRUE(arrow.SetHeadX(-0.01));
    EXPECT_NEAR(arrow.GetOritation().x, 3.0 * kPi / 2.0, 1e-6);
    // The length is the chord at the arrow's height; the position over the
    // middle of the two ends, at the height it had.
    const double theta = 0.01 * kDegree;
    // Each end lies theta / 2 from the middle, so the plane touching the sphere there gives R *
    // tan(theta / 2) per side, together a little over 1.1 km.
    EXPECT_NEAR(arrow.GetLength(), 2.0 * R * std::tan(theta / 2.0), 1e-5);
    Vector3D position = arrow.GetPosition();
    CRenderablePrimitive::WorldToGeodetic(position);
    EXPECT_NEAR(position.x, 0.0, 1e-6);
    EXPECT_NEAR(position.z, -0.005 * kDegree, 1e-12);
    EXPECT_NEAR(position.y, 0.0, 1e-12);
}

TEST(CArrow, SettingTheCurrentValueAgainMovesNothing) {
    struct Case {
        const char *what;
        double (CArrow::*get)();
        bool (CArrow::*set)(double);
    } cases[] = {{"head x", &CArrow::GetHeadX, &CArrow::SetHeadX},
                 {"head y", &CArrow::GetHeadY, &CArrow::SetHeadY},
                 {"tail x", &CArrow::GetTailX, &CArrow::SetTailX},
                 {"tail y", &CArrow::GetTailY, &CArrow::SetTailY}};
    for (const Case &c : cases) {
        Arrow arrow = MakeArrow(3, 1000.0, HeightAbsolute, 0.0, 0.0);
        PutOnEquator(arrow);
        // With the head at (0.01, 0.002) the arrow points neither along a parallel nor along a
        // meridian, so a mistake in either coordinate would show in the yaw.
        ASSERT_TRUE(arrow.SetHeadY(0.002));
        // Rebuilt, so that the ends are those the frame gives.
        arrow.Rebuild();
        const Vector3D head = arrow.GetHeadPoint(), tail = arrow.GetTailPoint();
        const Vector3D position = arrow.GetPosition();
        const double length = arrow.GetLength(), yaw = arrow.GetOritation().x;
        // The setter still succeeds and derives everything again from the ends, hence the small
        // tolerances below in place of exact equality.
        EXPECT_TRUE((arrow.*c.set)((arrow.*c.get)())) << c.what;
        EXPECT_NEAR((arrow.GetHeadPoint() - head).Length(), 0.0, 1e-6) << c.what;
        EXPECT_NEAR((arrow.GetTailPoint() - tail).Length(), 0.0, 1e-6) << c.what;
        EXPECT_NEAR((arrow.GetPosition() - position).Length(), 0.0, 1e-6) << c.what;
        EXPECT_NEAR(arrow.GetLength(), length, 1e-6) << c.what;
        EXPECT_NEAR(arrow.GetOritation().x, yaw, 1e-9) << c.what;
    }
}

TEST(CArrow, LengthIsTheChordAtTheArrowsHeight) {
    // 250 m up, the ends 0.01 degrees apart on the equator; both ends
    // still answer points on the ground.
    Arrow arrow = MakeArrow(3, 1000.0, HeightAbsolute, 0.0, 0.0);
    arrow.SetPosition(0.0, 0.0, 250.0, 0.0, 0.0, 0.0, PositionFlags::kKeepAngles);
    PutOnEquator(arrow);
    ASSERT_TRUE(arrow.SetHeadY(0.0));
    const double theta = 0.01 * kDegree;
    // The 250 m add 250 * theta, about 0.044 m, to the length, far more than the tolerance, so a
    // length taken at ground level would fail.
    EXPECT_NEAR(arrow.GetLength(), 2.0 * (250.0 + R) * std::tan(theta / 2.0), 1e-5);
    Vector3D position = arrow.GetPosition();
    CRenderablePrimitive::WorldToGeodetic(position);
    EXPECT_NEAR(position.x, 250.0, 1e-6);
    for (Vector3D end : {arrow.GetHeadPoint(), arrow.GetTailPoint()}) {
        CRenderablePrimitive::WorldToGeodetic(end);
        EXPECT_NEAR(end.x, 0.0, 1e-6);
    }
    EXPECT_NEAR(arrow.GetTailX(), 0.0, 1e-9);
    EXPECT_NEAR(arrow.GetHeadX(), 0.01, 1e-9);
}

// The yaw taken from given ends, as moving an end derives it.
class YawOfEnds : public Arrow {
public:
    YawOfEnds()
        : Arrow(OnGround(0.0, 0.0), 1000.0, 3, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute, L"arrow") {}
    // Hands UpdateYaw the midpoint of the ends as the position and reads the yaw back in radians,
    // so a case needs no chain of setter calls.
    double From(const Vector3D &head, const Vector3D &tail) {
        UpdateYaw((head + tail) * 0.5, head, tail);
        return GetOritation().x;
    }
};

TEST(CArrow, HeadDueNorthOrSouthTakesTheNotEastBranch) {
    // Equal longitudes do not count as east: the yaw is 2 pi - acos(k),
    // 2 pi due north, pi due south; a hair east of north gives about 0.
    struct Case {
        // Due north has k = 1 and gives 2 pi - 0; due south has k = -1 and gives 2 pi - pi. The
        // third head lies 1e-9 degrees east and takes acos(k) itself, so its yaw is near 0 and not
        // near 2 pi.
        double headLongitude, headLatitude, yaw;
    } cases[] = {{0.0, 0.01, 2.0 * kPi}, {0.0, -0.01, kPi}, {1e-9, 0.01, 0.0}};
    for (const Case &c : cases) {
        YawOfEnds arrow;
        EXPECT_NEAR(arrow.From(OnGround(c.headLongitude, c.headLatitude), OnGround(0.0, 0.0)),
                    c.yaw, 1e-6)
            << c.headLongitude << " " << c.headLatitude;
    }
}

TEST(CArrow, RefusedMovesChangeNothing) {
    const double nan = std::nan("");
    struct Case {
        // The tail stands at (0, 0). Half a millionth of a degree is about 0.06 m, under the 0.1 m
        // minimum. At 170 degrees the formula 2 R tan(85 degrees) gives about 1.5e8 m, over the
        // maximum.
        const char *what;
        bool (CArrow::*move)(double);
        double value;
    } cases[] = {{"onto the tail", &CArrow::SetHeadX, 0.0},
                 {"within 0.1 m", &CArrow::SetHeadX, 0.0000005},
                 {"beyond 1e8 m", &CArrow::SetHeadX, 170.0},
                 {"NaN", &CArrow::SetTailY, nan}};
    for (const Case &c : cases) {
        Arrow arrow = MakeArrow(3, 1000.0, HeightAbsolute, 0.0, 0.0);
        PutOnEquator(arrow);
        ASSERT_TRUE(arrow.SetHeadY(0.0));
        arrow.Rebuild();
        const Vector3D head = arrow.GetHeadPoint(), tail = arrow.GetTailPoint();
        const Vector3D position = arrow.GetPosition();
        const double length = arrow.GetLength(), yaw = arrow.GetOritation().x;
        EXPECT_FALSE((arrow.*c.move)(c.value)) << c.what;
        // Exact equality here: a refused move must leave the stored values untouched, not merely
        // derive nearly the same ones again.
        EXPECT_EQ(arrow.GetHeadPoint(), head) << c.what;
        EXPECT_EQ(arrow.GetTailPoint(), tail) << c.what;
        EXPECT_EQ(arrow.GetPosition(), position) << c.what;
        EXPECT_EQ(arrow.GetLength(), length) << c.what;
        EXPECT_EQ(arrow.GetOritation().x, yaw) << c.what;
    }
}

TEST(CArrow, BearingAcrossTheDateLineTakesTheShortWay) {
    // A head just east of its tail across 180 degrees points east, not west.
    Arrow arrow = MakeArrow(3, 1000.0, HeightAbsolute, 179.999, 0.0);
    ASSERT_TRUE(arrow.SetTailY(0.0));
    // The plain difference of longitudes is -359.998 degrees, which would read as west; taken the
    // short way it is 0.002 degrees east.
    ASSERT_TRUE(arrow.SetHeadX(-179.999));
    ASSERT_TRUE(arrow.SetHeadY(0.0));
    EXPECT_NEAR(arrow.GetOritation().x, kPi / 2.0, 1e-6);
    EXPECT_NEAR(arrow.GetLength(), 2.0 * R * std::tan(0.002 * kDegree / 2.0), 1e-4);
}

TEST(CArrow, HeightAboveTheGroundIsKeptWhenMoved) {
    // Absolute style: the altitude stays; the getters still answer ends at 0.
    Arrow arrow = MakeArrow(3, 1000.0, HeightAbsolute, 0.0, 0.0);
    arrow.SetPosition(0.0, 0.0, 250.0, 0.0, 0.0, 0.0, PositionFlags::kKeepAngles);
    ASSERT_TRUE(arrow.SetHeadX(0.005));
    Vector3D position = arrow.GetPosition();
    CRenderablePrimitive::WorldToGeodetic(position);
    EXPECT_NEAR(position.x, 250.0, 1e-6);
    Vector3D head = arrow.GetHeadPoint();
    CRenderablePrimitive::WorldToGeodetic(head);
    EXPECT_NEAR(head.x, 0.0, 1e-6);
}

TEST(CArrow, HeightAboveTheSlopingGroundIsKeptWhenMoved) {
    // 250 m above a ground that rises 1 m per microradian east of 10 E:
    // moved so that its middle lies 0.005 degrees east, it stands 250 m
    // above the ground there.
    test::SlopeWindow window;
    SceneWindows::SetRule(&window);
    Arrow arrow = MakeArrow(3, 1000.0, HeightRelativeToGround, 10.0, 0.0);
    arrow.SetPosition(10.0, 0.0, 250.0, 0.0, 0.0, 0.0, PositionFlags::kKeepAngles);
    ASSERT_TRUE(arrow.SetTailY(0.0));
    ASSERT_TRUE(arrow.SetHeadX(10.01));
    ASSERT_TRUE(arrow.SetHeadY(0.0));
    Vector3D position = arrow.GetPosition();
    CRenderablePrimitive::WorldToGeodetic(position);
    EXPECT_NEAR(position.z, 10.005 * kDegree, 1e-12);
    // The middle moves 0.005 degrees, about 87.27 microradians, so the ground there is 87.27 m
    // higher and the arrow ends at about 337.27 m.
    EXPECT_NEAR(position.x, 250.0 + 1e6 * 0.005 * kDegree, 1e-6);
    SceneWindows::SetRule(nullptr);
}

TEST(C3DArrow, PrismOfEachStyle) {
    struct Case {
        // A ring of n corners makes two caps of n - 2 triangles and n sides of six vertices, with
        // 3 n edges. Style 0 has seven corners: 18 + 42 = 60 vertices and 42 indices. Style 1 has
        // eight: 36 + 48 = 84 and 48.
        int style, vertices, lineIndices;
        double minX, minY;
    } cases[] = {{0, 60, 42, -0.28, -0.5}, {1, 84, 48, -0.36, -0.67}};
    for (const Case &c : cases) {
        SolidArrow arrow(OnGround(10.0, 20.0), 10.0, c.style, 4.0, 0x0000FF, 1.0, 0x00FF00,
                         HeightAbsolute, L"3D arrow");
        arrow.Rebuild();
        EXPECT_EQ(arrow.GetVertexCount(), c.vertices) << c.style;
        EXPECT_EQ(arrow.LineIndices().size(), size_t(c.lineIndices)) << c.style;
        EXPECT_NEAR(arrow.LocalBox().minX, c.minX * 10.0, 1e-5);
        EXPECT_NEAR(arrow.LocalBox().minY, c.minY * 10.0, 1e-5);
        EXPECT_NEAR(arrow.LocalBox().maxZ, 4.0, 1e-6);
        // Length 10, height 4: sqrt(50 + 4) about the point 2 m up.
        EXPECT_NEAR(arrow.BoundRadius(), std::sqrt(54.0), 1e-5);
        // On the sphere, a ground point divided by the radius is the unit vector pointing up at
        // that point.
        const Vector3D up = OnGround(10.0, 20.0) / R;
        EXPECT_NEAR((arrow.BoundCentre() - (OnGround(10.0, 20.0) + up * 2.0)).Length(), 0.0, 1e-6);
    }
}

TEST(C3DArrow, NegativeHeightAndRefusedStyles) {
    SolidArrow arrow(OnGround(10.0, 20.0), 10.0, 0, -3.0, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute,
                     L"3D arrow");
    arrow.Rebuild();
    // A negative height hangs the prism below its base, so the base becomes the top of the box.
    EXPECT_FLOAT_EQ(arrow.LocalBox().minZ, -3.0f);
    EXPECT_FLOAT_EQ(arrow.LocalBox().maxZ, 0.0f);
    // Style 2 is good for a flat arrow, but the solid one knows just 0 and 1.
    arrow.SetStyle(2);
    EXPECT_EQ(arrow.GetStyle(), 0);
    EXPECT_EQ(arrow.GetAttribute(), CRenderablePrimitive::kSolid);
    EXPECT_EQ(arrow.GetWideBorder(), nullptr);
    // A solid arrow has no wide border, so a width given to it is dropped and stays 0.
    arrow.SetLineWidth(5.0);
    EXPECT_EQ(arrow.GetLineWidth(), 0.0);
}

TEST(CArrow, DefaultArrowsTakeTheirDimension) {
    EXPECT_EQ(CArrow().GetAttribute(), CRenderablePrimitive::kFlat);
    EXPECT_NE(CArrow().GetWideBorder(), nullptr);
    EXPECT_EQ(C3DArrow().GetAttribute(), CRenderablePrimitive::kSolid);
    EXPECT_EQ(C3DArrow().GetWideBorder(), nullptr);
}

} // namespace
