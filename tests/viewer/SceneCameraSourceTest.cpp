// The scene's camera-source object and the settings a scene reset puts back.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ViewerTestSupport.h"
#include "core/CLockable.h"
#include "scene/ObjectManager.h"
#include "terrain/CTerrainManager.h"
#include "viewer/CGLWindow.h"
#include "viewer/CScene.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"

namespace {

using kmt::Vector3D;

// A camera that the test moves while the render thread reads it.
class MovableCameraSource final : public ICameraSource {
public:
    void MoveTo(const Vector3D &eye) {
        std::lock_guard lock(m_mutex);
        m_pose.eye = eye;
    }
    bool GetCameraPose(CameraPose &pose) const override {
        std::lock_guard lock(m_mutex);
        pose = m_pose;
        return true;
    }

private:
    mutable std::mutex m_mutex;
    CameraPose m_pose{{20000000.0, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}, 0.0, 0.0};
};

class SceneCameraSourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_viewer.Start()); }
    Vector3D Eye() {
        ScopedLock lock(&m_viewer.window->NavigationLock());
        return m_viewer.window->Scene().Eye();
    }
    CScene &Scene() { return m_viewer.window->Scene(); }

    test::RunningViewer m_viewer;
};

TEST_F(SceneCameraSourceTest, FramesTakeTheSourcesCameraWhileTheFlagIsSet) {
    MovableCameraSource source;
    EXPECT_EQ(nullptr, Scene().GetCameraSource());
    EXPECT_TRUE(Scene().CopiesCameraFromSource());
    Scene().SetCameraSource(&source);
    ASSERT_TRUE(m_viewer.WaitForPasses(2));
    EXPECT_NEAR(20000000.0, Eye().x, 1e-6);
    // With the flag cleared the camera stays where it is.
    Scene().SetCopyCameraFromSource(false);
    ASSERT_TRUE(m_viewer.WaitForPasses(1));
    source.MoveTo(Vector3D(25000000.0, 0, 0));
    ASSERT_TRUE(m_viewer.WaitForPasses(2));
    EXPECT_NEAR(20000000.0, Eye().x, 1e-6);
    Scene().SetCopyCameraFromSource(true);
    ASSERT_TRUE(m_viewer.WaitForPasses(2));
    EXPECT_NEAR(25000000.0, Eye().x, 1e-6);
    // A reset forgets the object: the camera is the host's again.
    ASSERT_TRUE(m_viewer.window->RequestReset());
    EXPECT_EQ(nullptr, Scene().GetCameraSource());
}

TEST_F(SceneCameraSourceTest, ResetSetsTheDomLayerBackToOne) {
    TerrainViewer_Terrain &terrain = TerrainViewer::instance().terrain;
    const unsigned char three = 3, nine = 9;
    terrain.SetDOMLayer(three);
    EXPECT_EQ(3, terrain.GetDOMLayer());
    EXPECT_EQ(3, g_renderSettings.domLayer.load());
    terrain.SetDOMLayer(nine); // beyond the last layer: ignored
    EXPECT_EQ(3, terrain.GetDOMLayer());
    ASSERT_TRUE(m_viewer.window->RequestReset());
    EXPECT_EQ(1, g_renderSettings.domLayer.load());
    EXPECT_EQ(1, terrain.GetDOMLayer());
}

// The imagery of the tiles in use is asked for again only when the layer
// shown changes.
TEST_F(SceneCameraSourceTest, OnlyANewDomLayerAsksForTheImageryAgain) {
    TerrainViewer_Terrain &terrain = TerrainViewer::instance().terrain;
    ASSERT_NE(nullptr, Scene().GetTerrainManager());
    const CTerrainLodEngine &engine = Scene().GetTerrainManager()->GetLodEngine();
    const struct {
        const char *name;
        unsigned char layer;
        bool invalidates;
        int shown; // afterwards
    } cases[] = {
        {"a new layer", 4, true, 4},
        {"the layer already set", 4, false, 4},
        {"beyond the last layer", 9, false, 4},
        {"the last layer", 8, true, 8},
        {"the first layer", 0, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = engine.TileInvalidationCount();
        terrain.SetDOMLayer(c.layer);
        EXPECT_EQ(c.invalidates, engine.TileInvalidationCount() > before);
        EXPECT_EQ(c.shown, terrain.GetDOMLayer());
    }
}

} // namespace
