// The terrain a window draws, as its picks meet it: a running viewer with a
// terrain connected (flat, no elevation data) and its relief shown.
#include <gtest/gtest.h>

#include <memory>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "platform/dataengine/Kelvoran.h"
#include "scene/SceneTypes.h"
#include "support/TempFolder.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

using kmt::Vector3D;

constexpr double kEarthRadius = CCoordSystem::kEarthRadius;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Restores the clip-range settings the test changes.
struct ClipRangeScope {
    ClipRangeScope()
        : automatic(g_renderSettings.autoClipRange), zNear(g_renderSettings.fixedNear),
          zFar(g_renderSettings.fixedFar) {}
    ~ClipRangeScope() {
        g_renderSettings.autoClipRange = automatic;
        g_renderSettings.fixedNear = zNear;
        g_renderSettings.fixedFar = zFar;
    }
    bool automatic;
    double zNear, zFar;
};

class TerrainPickTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64, kHeight = 48;

    void SetUp() override {
        m_store = test::MakeTerrainStore(m_folder);
        ASSERT_NE(nullptr, m_store);
        ASSERT_TRUE(m_viewer.Start(m_store.get(), kWidth, kHeight));
        ASSERT_TRUE(WindowRegistry::Activate(m_viewer.hWnd));
        ASSERT_EQ(SceneResult::kOk, TerrainViewer::instance().terrain.Load(L"dem.tqt", L"secret"));
    }

    // The camera straight down at 10 degrees north and east (inside a tile
    // of the terrain's roots, off their edges) from the height, as the
    // host's camera calls place it; then frames drawn with it.
    void LookDownFrom(double height) {
        CGLWindow &window = *m_viewer.window;
        Vector3D eye(height, 10.0 * kDegree, 10.0 * kDegree);
        GeodeticToWorld(eye);
        {
            ScopedLock navigation(&window.NavigationLock());
            window.Scene().SetEye(eye);
            window.Scene().tilt = 0.0;
            window.Scene().heading = 0.0;
            window.ResetCameraFrame();
        }
        m_viewer.WaitForPasses(3);
    }

    const test::ReliefShown m_relief;
    const ClipRangeScope m_clipRange;
    test::TempFolder m_folder;
    std::unique_ptr<Kelvoran> m_store;
    test::RunningViewer m_viewer;
};

// The eye's terrain ray meets the drawn terrain only within the far
// distance of the view: beyond it nothing is drawn, and the eye above the
// ground has no sphere below to fall back on.
TEST_F(TerrainPickTest, TheEyesTerrainRayEndsAtTheFarDistance) {
    // The flat terrain from afar: its roots' chords lie up to some hundred
    // kilometres below the sphere.
    constexpr double kAltitude = 1.0e7;
    struct Case {
        const char *name;
        double zFar;
        bool hits;
    };
    const Case cases[] = {
        {"far distance beyond the ground", 2.0 * kAltitude, true},
        {"far distance short of the ground", 0.5 * kAltitude, false},
    };
    g_renderSettings.autoClipRange = false;
    g_renderSettings.fixedNear = 10.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_renderSettings.fixedFar = c.zFar;
        LookDownFrom(kAltitude);
        Vector3D hit;
        ASSERT_EQ(c.hits, m_viewer.window->PickTerrainPoint(kWidth / 2, kHeight / 2, hit));
        if (c.hits) {
            EXPECT_LT(hit.Length(), kEarthRadius + 1.0);
            EXPECT_GT(hit.Length(), kEarthRadius - 1.0e6);
            Vector3D ground = hit;
            WorldToGeodetic(ground);
            EXPECT_NEAR(10.0, ground.y / kDegree, 0.5) << "under the eye";
            EXPECT_NEAR(10.0, ground.z / kDegree, 0.5);
        }
    }
}

} // namespace
