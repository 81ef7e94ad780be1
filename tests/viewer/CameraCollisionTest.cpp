#include <gtest/gtest.h>

#include "../scenelayer/SceneLayerFixture.h"
#include "core/CCoordSystem.h"
#include "scene/CInformationTree.h"
#include "scenelayer/CSceneNode.h"
#include "viewer/CameraCollision.h"

namespace {

using kmt::Vector3D;

// A walker's moves through the information tree against a city wall: a
// scene-layer building whose one wall stands 10 m east of its centre,
// 120 m long and 50 m high, facing west.
class CameraCollisionTest : public test::SceneLayerStoreTest {
protected:
    void SetUp() override {
        SceneLayerStoreTest::SetUp();
        m_wall.model = (uint64_t(m_sceneId) << 32) | 1;
        m_wall.center[2] = 15.0;
        m_wall.radius = 80.0;
        PutPage(m_sceneId, 1, test::IndexPage(1).Node(1, {m_wall}, {}).Blob());
        CSceneLayer *layer = m_layer.get();
        ASSERT_TRUE(LoadSceneNodeIndex(layer->GetRootNode(), m_sceneId));
        ASSERT_EQ(CSceneNode::kLoaded, layer->GetRootNode()->GetState());
        // Panels of 20 x 25 m (the collision ray passes over models of
        // fewer than ten triangles), wound so that their faces look west.
        test::PrimitiveRecord wall;
        for (float y = -60; y < 60; y += 20)
            for (float z = -10; z < 40; z += 25) {
                const float a[3] = {10, y, z}, b[3] = {10, y, z + 25}, c[3] = {10, y + 20, z},
                            d[3] = {10, y + 20, z + 25};
                for (const float *p : {a, b, c, b, d, c})
                    wall.positions.insert(wall.positions.end(), {p[0], p[1], p[2]});
            }
        ASSERT_NO_FATAL_FAILURE(AddModel(m_wall, wall));
        long code = -1;
        ASSERT_EQ(layer, CInformationTree::InsertSceneLayer(Window(), code, m_layer.release(),
                                                            CInformationTree::GetRootID()));
        ASSERT_EQ(0, code);
        m_centre = At(0.0, 0.0);
        m_east = At(1.0, 0.0) - m_centre;
        m_east.Normalize();
        m_north = At(0.0, 1.0) - m_centre;
        m_north.Normalize();
    }

    // World point east and north of the building's centre, 15 m up.
    Vector3D At(double east, double north) const {
        Vector3D p(test::kCityX + east, test::kCityY + north, 15.0);
        ProjectedToWorld(p, m_sceneId);
        return p;
    }
    double EastOf(const Vector3D &p) const { return (p - m_centre).Dot(m_east); }
    double NorthOf(const Vector3D &p) const { return (p - m_centre).Dot(m_north); }

    test::EntityRecord m_wall;
    Vector3D m_centre, m_east, m_north;
};

TEST_F(CameraCollisionTest, TheWalkerStopsShortOfAWallAndSlidesAlongIt) {
    struct Case {
        const char *name;
        double fromEast, fromNorth, toEast, toNorth;
        bool blocked;
        // Where a blocked move ends.
        double endEast, endNorth;
    } cases[] = {
        {"away from the wall", -10, 0, -20, 0, false, 0, 0},
        {"short of the wall by more than the margin", -10, 0, 8.5, 0, false, 0, 0},
        {"from behind: a back face never stops", 20, 0, 0, 0, false, 0, 0},
        // The near margin is the near distance (0.5 m) plus half a metre,
        // measured along the wall's normal; then half a metre off the wall,
        // sliding for what is left of the move along it.
        {"at 45 degrees through the wall", -10, 0, 15, 25, true, 8.5, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraCollision collision;
        collision.Prepare(At(c.fromEast, c.fromNorth), 0.5, 1.5);
        const Vector3D target = At(c.toEast, c.toNorth);
        const Vector3D end = collision.Slide(target);
        if (!c.blocked) {
            EXPECT_LT((end - target).Length(), 1e-6);
            continue;
        }
        // Where the move ends, to within the collision ray's half width:
        // its two edges run 0.1 m either side of the move, so an oblique
        // wall meets the one nearer to it that much earlier.
        EXPECT_NEAR(EastOf(end), c.endEast, 0.12);
        EXPECT_NEAR(NorthOf(end), c.endNorth, 0.12);
    }
}

TEST_F(CameraCollisionTest, HeadOnTheWalkerStopsHalfAMetreOffTheMargin) {
    CameraCollision collision;
    collision.Prepare(At(-10, 0), 0.5, 1.5);
    const Vector3D end = collision.Slide(At(15, 0));
    // 1 m of margin before the wall at 10 m, then half a metre back off it;
    // the slide along a wall met head on is sideways only.
    EXPECT_NEAR(EastOf(end), 8.5, 0.01);
    EXPECT_LT((end - At(8.5, 0)).Length(), 0.75);
}

} // namespace
