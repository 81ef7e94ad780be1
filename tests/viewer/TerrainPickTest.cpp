// The terrain a window draws, as its picks meet it: a running viewer with a
// terrain connected (flat, no elevation data) and its relief shown.
#include <gtest/gtest.h>

#include <cmath>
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

    // The camera straight down at the point (degrees; by default 10 degrees
    // north and east, inside a tile of the terrain's roots, off their edges)
    // from the height, as the host's camera calls place it; then frames
    // drawn with it.
    void LookDownFrom(double height, double latitude = 10.0, double longitude = 10.0) {
        test::LookStraightDown(*m_viewer.window, height, latitude, longitude);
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

// Rays straight down where tiles meet: the corners and edges the roots and
// their descendants share (0 degrees north and east is a corner of four
// roots) are met by the drawn terrain, at the flat ground's height, like
// any point inside a tile.
TEST_F(TerrainPickTest, RaysStraightDownWhereTilesMeetHitTheGround) {
    constexpr double kAltitude = 20000.0;
    struct Case {
        const char *name;
        double latitude, longitude;
    };
    const Case cases[] = {
        {"inside a root", 10.0, 10.0},
        {"corner of four roots on the equator", 0.0, 0.0},
        {"corner of four roots at 90 degrees east", 0.0, 90.0},
        {"corner of four roots at 45 degrees north", 45.0, -45.0},
        {"corner of roots on the 180th meridian", -45.0, 180.0},
        {"edge of two roots on the equator", 0.0, 10.0},
        {"edge of two roots on the prime meridian", 10.0, 0.0},
        {"corner of level-3 tiles", 5.625, 5.625},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LookDownFrom(kAltitude, c.latitude, c.longitude);
        // Exactly down, from the eye: the ray every vertex of the point is on.
        Vector3D down;
        {
            ScopedLock navigation(&m_viewer.window->NavigationLock());
            down = m_viewer.window->Scene().Eye() * -1.0;
        }
        down.Normalize();
        Vector3D hit;
        ASSERT_TRUE(m_viewer.window->Scene().IntersectTerrainFromEye(down, hit));
        Vector3D ground = hit;
        WorldToGeodetic(ground);
        EXPECT_NEAR(0.0, ground.x, 1.0) << "height of the flat ground";
        EXPECT_NEAR(c.latitude, ground.y / kDegree, 1e-6);
        EXPECT_NEAR(0.0, std::remainder(c.longitude - ground.z / kDegree, 360.0), 1e-6);
        // And through the window's centre pixel, as the host's picks go.
        ASSERT_TRUE(m_viewer.window->PickTerrainPoint(kWidth / 2, kHeight / 2, hit));
        ground = hit;
        WorldToGeodetic(ground);
        EXPECT_NEAR(0.0, ground.x, 1.0);
        EXPECT_NEAR(c.latitude, ground.y / kDegree, 0.05);
    }
}

} // namespace
