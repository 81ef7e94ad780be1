#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "core/CLockable.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"

namespace {

// The host's relief switch clamps the camera of the current window while its
// render thread draws the HUD (compass heading, scale bar, camera text) from
// the same camera. Under ThreadSanitizer a HUD that reads the camera outside
// the navigation lock is reported.
TEST(HudCameraConcurrencyTest, TheReliefSwitchClampsWhileFramesDrawTheHud) {
    test::RunningViewer viewer;
    ASSERT_TRUE(viewer.Start(nullptr, 96, 64));
    g_renderSettings.showCameraInfo = true;
    g_renderSettings.showScaleBar = true;
    g_renderSettings.showCompass = true;
    const bool relief = g_renderSettings.showDEM;
    for (int i = 0; i < 40; ++i) {
        {
            // An eye 1 m above the sphere: every clamp moves it.
            ScopedLock lock(&viewer.window->NavigationLock());
            CScene &scene = viewer.window->Scene();
            kmt::Vector3D eye(6378138.0, 0.0, 0.0);
            scene.SetEye(eye);
            scene.heading = 0.01 * i;
        }
        TerrainViewer::instance().terrain.SetShowDEM(i % 2 == 0);
        {
            ScopedLock lock(&viewer.window->NavigationLock());
            // Without a connected terrain the ground is the sphere.
            EXPECT_NEAR(2.0, viewer.window->Scene().heightAboveGround, 1e-6);
        }
        if (i % 8 == 0) {
            ASSERT_TRUE(viewer.WaitForPasses(1));
        }
    }
    TerrainViewer::instance().terrain.SetShowDEM(relief);
}

} // namespace
