/*
 * Checks what happens to items of the scene tree when the terrain display is switched off and on
 * again over ground 500 m high. The fixture's ShowTerrain changes the window's flag and then sends
 * the visitor through the tree from the root, so an item has to be inserted there before the
 * switch can reach it. Heights are judged by the length of a position, measured from the globe's
 * centre, less the radius of 6378137 m.
 */
#include <gtest/gtest.h>

#include "FeatureLayer/CFeatureLayer.h"
#include "models/CDynamicObject.h"
#include "models/CTerrainRoute.h"
#include "SceneTestWindow.h"
#include "primitives/CPolyline.h"
#include "scene/CInformationTree.h"
#include "scene/CLocation.h"
#include "scene/ObjectManager.h"
#include "scene/UpdateAltitudeStateVisitor.h"

namespace {

class UpdateAltitudeStateVisitorTest : public SceneTest {
protected:
    // Switches the terrain display and re-places the tree, as the terrain
    // facade does.
    void ShowTerrain(bool shown) {
        // The window and the visitor are given the same state, the window first, so whatever asks
        // the window during the walk already sees the new one.
        window.terrainShown = shown;
        UpdateAltitudeStateVisitor visitor(&window, shown);
        CInformationTree::AcceptVisitor(visitor, "__ROOT__");
    }
};

TEST_F(UpdateAltitudeStateVisitorTest, ObjectsKeepTheirHeightAboveTheGround) {
    window.groundHeight = 500.0;
    CLocation *relative = ObjectManager::CreateLocation(Window(), kmt::Vector3D(10, 10, 10), 0, 0,
                                                        HeightRelativeToAnchor, "__ROOT__", L"");
    CLocation *absolute = ObjectManager::CreateLocation(Window(), kmt::Vector3D(10, 10, 10), 0, 0,
                                                        HeightAbsolute, "__ROOT__", L"");
    // The line has no points, so its dirty flag is what shows that the visitor reached it.
    auto *line = new CPolyline({}, 0, HeightRelativeToGround, L"");
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", line));
    auto *layer = new CFeatureLayer;
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", layer));
    ASSERT_NEAR(6378137.0 + 510.0, relative->GetPosition().Length(), 1e-6);
    // Reading the position samples the ground under it.
    double x, y, z, yaw, pitch, roll;
    relative->GetPosition(x, y, z, yaw, pitch, roll);
    // The height read back is the one above the ground, 10, although the position itself lies 510
    // m above the sphere.
    ASSERT_NEAR(10.0, z, 1e-6);

    // A new line starts out dirty; clear it so only the visitor can set it.
    line->SetFlags(line->GetFlags() & ~LocationFlags::kRenderDataDirty);
    ASSERT_FALSE(line->GetRenderDataDirty());

    ShowTerrain(false);
    // Without terrain the ground counts as 0, so the relative location drops from 500 + 10 to 10
    // and meets the absolute one, which has not moved.
    EXPECT_NEAR(6378137.0 + 10.0, relative->GetPosition().Length(), 1e-6);
    EXPECT_NEAR(6378137.0 + 10.0, absolute->GetPosition().Length(), 1e-6);
    EXPECT_TRUE(line->GetRenderDataDirty());
    EXPECT_FALSE(layer->GetDEMMode());

    ShowTerrain(true);
    EXPECT_NEAR(6378137.0 + 510.0, relative->GetPosition().Length(), 1e-6);
    EXPECT_NEAR(6378137.0 + 10.0, absolute->GetPosition().Length(), 1e-6);
    EXPECT_TRUE(layer->GetDEMMode());

    // A visitor without a window must still be accepted by a location, with 1 as the result.
    UpdateAltitudeStateVisitor noScene(nullptr, true);
    EXPECT_EQ(1, relative->accept(noScene));
}

TEST_F(UpdateAltitudeStateVisitorTest, WaypointsHeldAboveTheGroundFollowTheNewGround) {
    // Set before the waypoints are added, because their positions take in the ground at once: the
    // first check expects 500 + 10 = 510 before any visitor has run.
    window.groundHeight = 500.0;
    auto *mover = new CDynamicObject();
    mover->SetHeightStyle(HeightRelativeToGround);
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", mover));
    mover->AddWaypoint(10, 10, 10, 5, -1);
    mover->AddWaypoint(10.01, 10, 10, 5, -1);
    auto *route = new CTerrainRoute(HeightRelativeToGround, L"");
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", route));
    kmt::Vector3D point(10, 10, 10);
    ASSERT_TRUE(route->AddWaypoint(point, 0, 0, 0, 0, 0, 5, L""));
    // Reads the waypoints anew on each call, so the same lambda serves before and after each
    // switch.
    auto altitudes = [&] {
        return std::vector<double>{mover->GetWaypoints()[0].position.Length() - 6378137.0,
                                   mover->GetWaypoints()[1].position.Length() - 6378137.0,
                                   route->GetWaypoints()[0].position.Length() - 6378137.0};
    };
    for (double altitude : altitudes())
        EXPECT_NEAR(altitude, 510.0, 1e-6);
    ShowTerrain(false);
    for (double altitude : altitudes())
        EXPECT_NEAR(altitude, 10.0, 1e-6);
    ShowTerrain(true);
    for (double altitude : altitudes())
        EXPECT_NEAR(altitude, 510.0, 1e-6);
}

} // namespace
