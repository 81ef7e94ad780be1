/*
 * Checks the zones grown or shrunk around lines and rings by comparing their plan area with one
 * worked out by hand. The scene tests go through Buffer on a primitive and also look at the group
 * the zone lands in. The plain tests hand vertex lists straight to BufferZone, where no window or
 * group is involved.
 */
#include "primitives/BufferZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/PolygonChecks.h"
#include "primitives/C2DPolygon.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "scene/SceneTestWindow.h"

namespace {

using kmt::Vector2D;
using kmt::Vector3D;

// Drops the heights, so the result is in squared units of x and y, which are degrees for the
// scene's primitives.
double PlanArea(const std::vector<Vector3D> &ring) {
    std::vector<Vector2D> plan;
    for (const Vector3D &p : ring)
        plan.emplace_back(p.x, p.y);
    return PolygonArea(plan);
}

class PolylineBufferTest : public SceneTest {};

TEST_F(PolylineBufferTest, TwoPointLineGivesAStadiumInItsGroup) {
    const std::string group = NewGroup();
    CPolyline *line = ObjectManager::CreatePolyline(Window(), {{10, 20, 0}, {12, 20, 0}}, 0xFF,
                                                    HeightAbsolute, group, L"");
    ASSERT_NE(line, nullptr);
    C2DPolygon *zone = line->Buffer(1.0, 8);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetParentGroup(), line->GetParentGroup());
    // The mask leaves the top byte out of the comparison; neither colour is the line's own 0xFF.
    EXPECT_EQ(zone->GetFgColor() & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(zone->GetBgColor() & 0xFFFFFF, 0x646464u);
    EXPECT_DOUBLE_EQ(zone->GetBgAlpha(), 0.4);
    const double expected = 2.0 * 2.0 + M_PI;
    EXPECT_NEAR(PlanArea(zone->GetVertices()), expected, 0.01 * expected);
}

TEST_F(PolylineBufferTest, LinesOutsideEveryGroupMakeNothing) {
    // Built directly instead of through ObjectManager, so it has no group for a zone to join,
    // although its points match those that succeed above.
    CPolyline loose;
    loose.AddVertex(10, 20, 0, CPolyline::kNoRebuild);
    loose.AddVertex(12, 20, 0, 0);
    EXPECT_EQ(loose.Buffer(1.0, 8), nullptr);
}

TEST_F(PolylineBufferTest, APolygonsZoneClosesItsRingOnceAndShrinksAwayToNothing) {
    const std::string group = NewGroup();
    const std::vector<Vector3D> open = {{10, 20, 0}, {14, 20, 0}, {14, 24, 0}, {10, 24, 0}};
    std::vector<Vector3D> closed = open;
    closed.push_back(open.front());
    struct Case {
        const char *name;
        const std::vector<Vector3D> &ring;
        double distance;
        // Growing the 4 by 4 square by 1 adds four 4 by 1 strips and four quarter circles, about
        // 35.14 in all. Shrinking by 1 leaves 2 by 2; shrinking by 3 passes the half side of 2, so
        // nothing remains.
        double area; // 0: no zone
    } cases[] = {{"open ring, grown", open, 1.0, 16.0 + 4 * 4.0 + M_PI},
                 {"closed ring, grown", closed, 1.0, 16.0 + 4 * 4.0 + M_PI},
                 {"shrunk", open, -1.0, 4.0},
                 {"shrunk away", open, -3.0, 0.0},
                 {"closed ring, shrunk away", closed, -3.0, 0.0}};
    for (const Case &c : cases) {
        C2DPolygon *polygon = ObjectManager::Create2DPolygon(Window(), c.ring, 0xFF, 0.5, 0xFF00,
                                                             HeightAbsolute, group, L"");
        ASSERT_NE(polygon, nullptr) << c.name;
        CPolyline &line = *polygon; // through the member every polyline has
        C2DPolygon *zone = line.Buffer(c.distance, 8);
        // Exact comparison works here because 0.0 is a literal marker in the table, not a computed
        // area.
        if (c.area == 0.0) {
            EXPECT_EQ(zone, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(zone, nullptr) << c.name;
        EXPECT_EQ(zone->GetParentGroup(), polygon->GetParentGroup()) << c.name;
        EXPECT_NEAR(PlanArea(zone->GetVertices()), c.area, 0.01 * c.area) << c.name;
    }
}

TEST(BufferZone, ARepeatedLastVertexClosesTheRingOnce) {
    const std::vector<Vector3D> open = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    std::vector<Vector3D> closed = open;
    closed.push_back(open.front());
    const std::vector<Vector3D> a = BufferZone::OfRing(open, 1.0, 8, BufferStyle());
    const std::vector<Vector3D> b = BufferZone::OfRing(closed, 1.0, 8, BufferStyle());
    ASSERT_FALSE(a.empty());
    // Far tighter than the 1 % used for the area itself: the repeated corner must not alter the
    // outline at all.
    EXPECT_NEAR(PlanArea(a), PlanArea(b), 1e-9);
    EXPECT_NEAR(PlanArea(a), 16.0 + 4 * 4.0 + M_PI, 0.01 * (32.0 + M_PI));
}

TEST(BufferZone, ShrinkingAPolygonAwayGivesNothing) {
    const std::vector<Vector3D> square = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    EXPECT_TRUE(BufferZone::OfRing(square, -3.0, 8, BufferStyle()).empty());
    EXPECT_FALSE(BufferZone::OfRing(square, -1.0, 8, BufferStyle()).empty());
}

TEST(BufferZone, SideCurvesGiveTheTwoSingleSidedZones) {
    const std::vector<Vector3D> line = {{0, 0, 0}, {10, 0, 0}};
    for (int side : {2, 3}) {
        BufferStyle style;
        style.sideCurve = side;
        const std::vector<Vector3D> zone = BufferZone::OfLine(line, 1.0, 8, style, 5.0);
        ASSERT_FALSE(zone.empty()) << side;
        // One side only: 10 long by 1 wide, with no round ends adding to it.
        EXPECT_NEAR(PlanArea(zone), 10.0, 0.01) << side;
        double minY = 1e9, maxY = -1e9;
        for (const Vector3D &p : zone) {
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
            // The height comes from the last argument, not from the line, whose z is 0.
            EXPECT_EQ(p.z, 5.0);
        }
        // Left of the line is +y, right -y.
        if (side == 2)
            EXPECT_NEAR(minY, 0.0, 1e-9);
        else
            EXPECT_NEAR(maxY, 0.0, 1e-9);
    }
}

TEST(BufferZone, FlatCapsMakeARectangle) {
    BufferStyle style;
    style.capStyle = 2;
    const std::vector<Vector3D> zone = BufferZone::OfLine({{0, 0, 0}, {10, 0, 0}}, 1.0, 8, style, 0);
    // Without arcs the 10 by 2 rectangle is exact, so the margin only covers rounding.
    EXPECT_NEAR(PlanArea(zone), 20.0, 1e-9);
}

} // namespace
