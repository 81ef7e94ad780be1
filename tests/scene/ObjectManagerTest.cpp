/*
 * Drives the ObjectManager factories against a test window and checks the objects they return. A
 * factory takes the window handle, positions in degrees with a height, and the name of the parent
 * group, and gives back an object that the tests then look up in the window's registry. The cases
 * cover the clamping of counts and styles, the placing by height style over a ground height set on
 * the window, and the feeding of rings, where a self-crossing ring leaves most shapes empty but a
 * hole intact. A foreign window or an unknown group must give null instead of an object.
 */
#include <gtest/gtest.h>

#include "SceneTestWindow.h"
#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "primitives/C3DArrow.h"
#include "primitives/C3DPolygon.h"
#include "primitives/CArrow.h"
#include "primitives/CBox.h"
#include "primitives/CBuilding.h"
#include "primitives/CDrawArray.h"
#include "primitives/CPipeLine.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/CSphere.h"
#include "primitives/CTerrainHole.h"
#include "primitives/CTerrainModifier.h"
#include "scene/CInformationTree.h"
#include "scene/CLocation.h"
#include "scene/ObjectManager.h"

namespace {

// The radius in metres that the expected world positions are built on; a point at height 0 lies
// this far from the origin.
constexpr double kEarthRadius = 6378137.0;
// The group name that stands for the root of the tree, so objects created with it need no group
// made beforehand.
const std::string kRoot = "__ROOT__";

// Distance from the origin less one radius, which is the height only on a spherical earth. The
// boxes at latitude 40 are checked with it to 1e-6, so the conversion has to be spherical too.
double Altitude(const kmt::Vector3D &world) {
    return world.Length() - kEarthRadius;
}

// Adds nothing to SceneTest; it gives the suite its own name, since TEST_F names the suite after
// the fixture class.
class ObjectManagerTest : public SceneTest {};

// The edge count is held within 3 to 128: 2 and -5 both become 3, 500 becomes 128, and 64 passes
// unchanged.
TEST_F(ObjectManagerTest, CircleEdgesAreClamped) {
    struct Case {
        int edges, expected;
    };
    for (const Case &c : {Case{2, 3}, Case{500, 128}, Case{64, 64}, Case{-5, 3}}) {
        CRegularPolygon *circle =
            ObjectManager::CreateCircle(Window(), kmt::Vector3D(116, 40, 0), 100, c.edges, 0xFF0000,
                                        0.5, 0x00FF00, HeightAbsolute, kRoot, L"circle");
        ASSERT_NE(nullptr, circle);
        EXPECT_EQ(c.expected, circle->GetSegments()) << c.edges;
        // Type 5 marks the circle; the regular polygon made below by the sister factory reports 4,
        // though both are CRegularPolygon objects.
        EXPECT_EQ(5, circle->GetType());
        EXPECT_TRUE(circle->GetIsCircle());
        // Creation also registers the object under its id, so a lookup must find this very
        // pointer.
        EXPECT_EQ(circle, window.registry.Find(circle->GetID()));
    }
    CRegularPolygon *polygon = ObjectManager::CreateRegularPolygon(
        Window(), kmt::Vector3D(0, 0, 0), 10, 6, 0, 0, 0, HeightAbsolute, kRoot, L"");
    ASSERT_NE(nullptr, polygon);
    EXPECT_EQ(4, polygon->GetType());
}

TEST_F(ObjectManagerTest, HeightStylesPlaceOnTheGround) {
    // Has to be set before the boxes are created, as their positions are read right after creation
    // with no update between.
    window.groundHeight = 250.0;
    struct Case {
        HeightStyleCode style;
        double altitude;
    };
    // Each box is given height 10. The absolute style keeps it as the altitude, while the other
    // three add the ground, 250 + 10 = 260; even the clamped style keeps the 10 on top.
    for (const Case &c : {Case{HeightRelativeToGround, 260}, Case{HeightAbsolute, 10},
                          Case{HeightRelativeToAnchor, 260}, Case{HeightClampToGround, 260}}) {
        CBox *box = ObjectManager::CreateBox(Window(), kmt::Vector3D(116, 40, 10), 5, 5, 5, 30, 0,
                                             1, 0, c.style, kRoot, L"box");
        ASSERT_NE(nullptr, box);
        EXPECT_NEAR(c.altitude, Altitude(box->GetPosition()), 1e-6) << c.style;
        // The heading goes in as 30 degrees and is stored in radians as the x component of the
        // orientation.
        EXPECT_NEAR(30 * kmt::math::kDegToRad, box->GetOritation().x, 1e-12);
    }
    // The pipeline ignores the terrain whatever its style.
    CPipeLine *pipe = ObjectManager::CreatePipeLine(Window(), kmt::Vector3D(0, 0, 10),
                                                    kmt::Vector3D(0.001, 0, 10), 1, 8, 0, 0, 1, 0,
                                                    HeightRelativeToGround, kRoot, L"");
    ASSERT_NE(nullptr, pipe);
    // With the same style a box would lie at 260, but the pipeline stays at its given 10.
    EXPECT_NEAR(10.0, Altitude(pipe->GetPosition()), 1e-6);
}

// Covers the two reasons for a null result one at a time: a handle that isn't the scene's window,
// and a valid window with a group name that isn't in the tree.
TEST_F(ObjectManagerTest, WrongWindowOrMissingGroupGivesNull) {
    // A made-up value, used purely to differ from the real handle; no window stands behind it.
    const HWND other = reinterpret_cast<HWND>(0x99);
    EXPECT_EQ(nullptr, ObjectManager::CreateBox(other, kmt::Vector3D(), 1, 1, 1, 0, 0, 0, 0,
                                                HeightAbsolute, kRoot, L""));
    EXPECT_EQ(nullptr, ObjectManager::CreateCircle(other, kmt::Vector3D(), 1, 8, 0, 0, 0,
                                                   HeightAbsolute, kRoot, L""));
    EXPECT_EQ(nullptr, ObjectManager::CreateBox(Window(), kmt::Vector3D(), 1, 1, 1, 0, 0, 0, 0,
                                                HeightAbsolute, "missing", L""));
    // A refused creation must leave nothing behind, neither in the registry nor under the tree's
    // root. Both checks rely on the test starting with an empty scene.
    EXPECT_EQ(0u, window.registry.GetObjectCount());
    EXPECT_FALSE(CInformationTree::GetRoot().HasChild());
}

TEST_F(ObjectManagerTest, CountsAndStylesAreClamped) {
    struct Case {
        int density, expected;
    };
    // The density is held within 1 to 30: 0 becomes 1, 100 becomes 30 and 12 stays.
    for (const Case &c : {Case{0, 1}, Case{100, 30}, Case{12, 12}}) {
        CSphere *sphere =
            ObjectManager::CreateSphere(Window(), kmt::Vector3D(), 5, SphereNormal, c.density, 0, 0,
                                        0, HeightAbsolute, kRoot, L"");
        ASSERT_NE(nullptr, sphere);
        EXPECT_EQ(c.expected, sphere->GetSegmentDensity());
    }
    // An unknown style becomes 4 from either side: 7 and also -1 give 4, so a negative style
    // doesn't go to the lowest one.
    for (auto [style, expected] : {std::pair{7, 4}, std::pair{-1, 4}, std::pair{2, 2}}) {
        CArrow *arrow = ObjectManager::CreateArrow(Window(), kmt::Vector3D(), 0, 10, style, 0, 0, 0,
                                                   HeightAbsolute, kRoot, L"");
        EXPECT_EQ(expected, arrow->GetStyle());
    }
    // The 3D arrow treats its style differently from the flat one: 5 goes down to 1 and -3 up to
    // 0, each to the nearer end.
    for (auto [style, expected] : {std::pair{5, 1}, std::pair{-3, 0}}) {
        C3DArrow *arrow = ObjectManager::Create3DArrow(Window(), kmt::Vector3D(), 0, 10, style, 3,
                                                       0, 0, 0, HeightAbsolute, kRoot, L"");
        EXPECT_EQ(expected, arrow->GetStyle());
    }
}

TEST_F(ObjectManagerTest, ArrowIsBuiltAtItsTailBehindTheCentre) {
    // Heading 90 on the equator points east: the tail lies west, at the centre's altitude.
    CArrow *arrow = ObjectManager::CreateArrow(Window(), kmt::Vector3D(0, 0, 20), 90, 0.01, 0, 0, 0,
                                               0, HeightAbsolute, kRoot, L"");
    ASSERT_NE(nullptr, arrow);
    // The length passed is 0.01, but the arrow reports 0.1, and the tail below has to follow this
    // reported length.
    EXPECT_DOUBLE_EQ(0.1, arrow->GetLength());
    kmt::Vector3D tail = arrow->GetPosition();
    // A straight step of 0.05 along the tangent would raise the altitude by about 0.05² / (2 *
    // 6378137) = 2e-10, far below the tolerance.
    EXPECT_NEAR(20.0, Altitude(tail), 1e-6);
    // The tail lies half the length behind the centre: 0.1 / 2 = 0.05 to the west.
    EXPECT_NEAR(-0.05, tail.y, 1e-6); // east is +y at longitude 0
    // The shift to the tail must not change the heading, which stays the given 90 degrees, in
    // radians.
    EXPECT_NEAR(90 * kmt::math::kDegToRad, arrow->GetOritation().x, 1e-12);
}

TEST_F(ObjectManagerTest, LocationsAndDrawArraysTakeSourceCoordinates) {
    CLocation *location = ObjectManager::CreateLocation(Window(), kmt::Vector3D(90, 0, 5), 45, 10,
                                                        HeightAbsolute, kRoot, L"spot");
    ASSERT_NE(nullptr, location);
    // Longitude 90 on the equator lies on the +y axis, so y alone holds the radius plus the height
    // of 5.
    EXPECT_NEAR(kEarthRadius + 5, location->GetPosition().y, 1e-6);
    EXPECT_NEAR(45 * kmt::math::kDegToRad, location->GetOritation().x, 1e-12);

    // Must be a named, modifiable vector, because the factory converts the points in place. A
    // caller that needs the degrees afterwards has to keep a copy.
    std::vector<kmt::Vector3D> vertices = {{0, 0, 0}, {90, 0, 0}};
    CDrawArray *array =
        ObjectManager::CreateDrawArray(Window(), vertices, {0, 1}, {}, 3, kRoot, L"lines");
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(3, array->GetStyle());
    EXPECT_NEAR(kEarthRadius, vertices[0].x, 1e-6); // the caller's list now holds world points
    // The second point, at longitude 90, ends up on the +y axis, while the first, at longitude 0,
    // lies on +x.
    EXPECT_NEAR(kEarthRadius, vertices[1].y, 1e-6);
}

// The first colour argument ends up as the foreground and, for the polygon, the second as the
// background.
TEST_F(ObjectManagerTest, LinesAndPolygonsTakeTheLineColourAndAWideBorder) {
    CPolyline *line = ObjectManager::CreatePolyline(Window(), {{10, 20, 0}, {10.1, 20, 0}},
                                                    0xFF8000, HeightAbsolute, kRoot, L"path");
    C2DPolygon *polygon = ObjectManager::Create2DPolygon(
        Window(), {{10, 20, 0}, {10.1, 20, 0}, {10, 20.1, 0}}, 0xFF8000, 0.5, 0x00FF00,
        HeightAbsolute, kRoot, L"area");
    CTerrainHole *hole = ObjectManager::CreateHoleOnTerrain(
        Window(), {{10, 20, 0}, {10.1, 20, 0}, {10, 20.1, 0}}, kRoot, L"hole");
    ASSERT_TRUE(line && polygon && hole);
    EXPECT_EQ(0xFF8000u, line->GetFgColor());
    EXPECT_EQ(0xFF8000u, polygon->GetFgColor());
    EXPECT_EQ(0x00FF00u, polygon->GetBgColor());
    // All three are handled as CPolyline, the base that offers GetWideBorder. The hole is included
    // although its factory takes no colour.
    for (CPolyline *shape : std::vector<CPolyline *>{line, polygon, hole})
        EXPECT_NE(nullptr, shape->GetWideBorder()) << int(shape->GetType());
}

TEST_F(ObjectManagerTest, PolylinesAndPolygonsAreFedVertexByVertex) {
    // An empty vertex list is no error: the line is created and registered, and can get its
    // vertices later.
    CPolyline *empty =
        ObjectManager::CreatePolyline(Window(), {}, 0xFF, HeightAbsolute, kRoot, L"empty");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty->GetNumofVertices());
    EXPECT_EQ(empty, window.registry.Find(empty->GetID()));

    CPolyline *one =
        ObjectManager::CreatePolyline(Window(), {{10, 20, 5}}, 0xFF, HeightAbsolute, kRoot, L"");
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(1, one->GetNumofVertices());
    // The polyline factory takes no opacity, so its background is fully opaque, whereas the
    // polygon below keeps the 0.5 it was given.
    EXPECT_EQ(1.0, one->GetBgAlpha());
    // Added with flags 0: the line is flagged for its rebuild.
    EXPECT_TRUE(one->GetRenderDataDirty());

    C2DPolygon *polygon = ObjectManager::Create2DPolygon(
        Window(), {{10, 20, 0}, {10.1, 20, 0}, {10, 20.1, 0}}, 0xFF, 0.5, 0xFF00, HeightAbsolute,
        kRoot, L"");
    ASSERT_NE(nullptr, polygon);
    EXPECT_EQ(3, polygon->GetNumofVertices());
    EXPECT_EQ(0.5, polygon->GetBgAlpha());

    // The last vertex makes a bow tie: the polygon comes back empty.
    C3DPolygon *crossed = ObjectManager::Create3DPolygon(
        Window(), {{10, 20, 0}, {10.1, 20, 0}, {10, 20.1, 0}, {10.1, 20.1, 0}}, 10.0, 0xFF, 1.0,
        0xFF00, HeightAbsolute, kRoot, L"");
    // The edge from (10.1, 20) to (10, 20.1) crosses the closing edge from (10.1, 20.1) to (10,
    // 20) at (10.05, 20.05). The caller still gets an object, so a non-null result doesn't prove
    // that the ring was accepted; the vertex count does.
    ASSERT_NE(nullptr, crossed);
    EXPECT_EQ(0, crossed->GetNumofVertices());
    // The extrusion height is kept even though the ring was dropped.
    EXPECT_EQ(10.0, crossed->GetHeight());

    // Here the foreign handle belongs to a second test window, not to a made-up value, and
    // creation must still be refused.
    SceneTestWindow other;
    EXPECT_EQ(nullptr, ObjectManager::CreatePolyline(other.Handle(), {{10, 20, 0}}, 0xFF,
                                                     HeightAbsolute, kRoot, L""));
    // The null comes from the unknown group, as the window is the right one.
    EXPECT_EQ(nullptr, ObjectManager::Create2DPolygon(Window(), {}, 0xFF, 0.5, 0xFF00,
                                                      HeightAbsolute, "no such group", L""));
}

TEST_F(ObjectManagerTest, HolesAndModifiersAreFedVertexByVertex) {
    const std::vector<kmt::Vector3D> square{{10, 20, 50}, {10.1, 20, 50}, {10.1, 20.1, 50},
                                            {10, 20.1, 50}};
    CTerrainHole *hole = ObjectManager::CreateHoleOnTerrain(Window(), square, kRoot, L"hole");
    ASSERT_NE(nullptr, hole);
    EXPECT_EQ(4, hole->GetNumofVertices());
    // The hole's factory has no height style parameter; the object reports the clamped style
    // whatever heights the ring carries.
    EXPECT_EQ(HeightClampToGround, hole->GetHeightStyle());
    EXPECT_TRUE(hole->GetRenderDataDirty());
    EXPECT_EQ(hole, window.registry.Find(hole->GetID()));

    CTerrainModifier *modifier = ObjectManager::CreateTerrainModifier(
        Window(), square, ElevationRaiseOnly, 1, 2.5, kRoot, L"terrace");
    ASSERT_NE(nullptr, modifier);
    EXPECT_EQ(4, modifier->GetNumofVertices());
    EXPECT_EQ(ElevationRaiseOnly, modifier->GetElevationBehavior());
    // The flat argument is passed as the number 1 and read back as a bool.
    EXPECT_TRUE(modifier->GetFlat());
    EXPECT_EQ(2.5, modifier->GetFeather());
    EXPECT_EQ(&window, modifier->GetSceneWindow());
    // All four corners have height 50, and the modifier takes its altitude from them.
    EXPECT_NEAR(50.0, modifier->GetAltitude(), 1e-6);
    EXPECT_EQ(modifier, window.registry.Find(modifier->GetID()));

    // The last vertex makes a bow tie: the modifier comes back empty, and in
    // the tree. A hole takes the ring as it is.
    const std::vector<kmt::Vector3D> bowTie{{10, 20, 0}, {10.1, 20, 0}, {10, 20.1, 0},
                                            {10.1, 20.1, 0}};
    CTerrainModifier *crossed =
        ObjectManager::CreateTerrainModifier(Window(), bowTie, ElevationSet, 0, 0.0, kRoot, L"");
    ASSERT_NE(nullptr, crossed);
    EXPECT_EQ(0, crossed->GetNumofVertices());
    // The crossed modifier stays registered, so a caller that doesn't want an empty one has to
    // remove it.
    EXPECT_EQ(crossed, window.registry.Find(crossed->GetID()));
    CTerrainHole *crossedHole = ObjectManager::CreateHoleOnTerrain(Window(), bowTie, kRoot, L"");
    ASSERT_NE(nullptr, crossedHole);
    // The same ring that empties the modifier keeps all 4 vertices here, so a hole doesn't go
    // through the crossing check.
    EXPECT_EQ(4, crossedHole->GetNumofVertices());

    SceneTestWindow other;
    EXPECT_EQ(nullptr, ObjectManager::CreateHoleOnTerrain(other.Handle(), square, kRoot, L""));
    EXPECT_EQ(nullptr, ObjectManager::CreateTerrainModifier(other.Handle(), square, ElevationSet,
                                                            0, 0.0, kRoot, L""));
    // The ring is the one accepted above, so the group name alone causes the null.
    EXPECT_EQ(nullptr, ObjectManager::CreateHoleOnTerrain(Window(), square, "no such group", L""));
    EXPECT_EQ(nullptr, ObjectManager::CreateTerrainModifier(Window(), square, ElevationSet, 0, 0.0,
                                                            "no such group", L""));
}

} // namespace

namespace {

// The side count must follow the vertex count in each case: 4 faces for the square, whose closing
// edge counts as a side, and none when the ring is refused or empty.
TEST_F(ObjectManagerTest, BuildingsPairAFacePerVertexOrComeBackEmpty) {
    struct Case {
        const char *name;
        std::vector<kmt::Vector3D> ring;
        int vertices;
    };
    for (const Case &c :
         {Case{"square", {{10, 20, 0}, {10.001, 20, 0}, {10.001, 20.001, 0}, {10, 20.001, 0}}, 4},
          Case{"bow tie", {{10, 20, 0}, {10.1, 20, 0}, {10, 20.1, 0}, {10.1, 20.1, 0}}, 0},
          Case{"empty", {}, 0}}) {
        CBuilding *building = ObjectManager::CreateBuilding(
            Window(), c.ring, 25.0, BuildingTextured, HeightAbsolute, kRoot, L"house");
        // Even the bow tie and the empty ring give a building, so null is left for a wrong window
        // or group.
        ASSERT_NE(nullptr, building) << c.name;
        EXPECT_EQ(7, building->GetType());
        EXPECT_EQ(c.vertices, building->GetNumofVertices()) << c.name;
        EXPECT_EQ(c.vertices, building->GetSideCount()) << c.name;
        // Style, height and registration are checked for each ring, since an empty building must
        // keep its settings as well.
        EXPECT_EQ(BuildingTextured, building->GetBuildingStyle());
        EXPECT_EQ(25.0, building->GetHeight());
        EXPECT_EQ(building, window.registry.Find(building->GetID()));
    }
    SceneTestWindow other;
    // A valid ring, so that the two nulls below can't be put down to its shape.
    const std::vector<kmt::Vector3D> triangle = {{10, 20, 0}, {10.001, 20, 0}, {10, 20.001, 0}};
    EXPECT_EQ(nullptr, ObjectManager::CreateBuilding(other.Handle(), triangle, 10.0, BuildingDOM,
                                                     HeightAbsolute, kRoot, L""));
    EXPECT_EQ(nullptr, ObjectManager::CreateBuilding(Window(), triangle, 10.0, BuildingDOM,
                                                     HeightAbsolute, "no such group", L""));
}

} // namespace
