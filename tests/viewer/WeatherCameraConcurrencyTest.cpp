#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "core/CLockable.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"

namespace {

// Restores the process-wide weather type the test turns on.
struct WeatherTypeScope {
    explicit WeatherTypeScope(uint8_t type) : saved(g_renderSettings.weatherType) {
        g_renderSettings.weatherType = type;
    }
    ~WeatherTypeScope() { g_renderSettings.weatherType = saved; }
    uint8_t saved;
};

// The host turns the camera (tilt and heading, under the navigation lock)
// while the render thread draws precipitation oriented by the same angles.
// Under ThreadSanitizer a weather pass that reads the scene's angles instead
// of the frame's locked copy is reported.
TEST(WeatherCameraConcurrencyTest, TheHostTurnsTheCameraWhileFramesDrawRain) {
    test::RunningViewer viewer;
    ASSERT_TRUE(viewer.Start(nullptr, 96, 64));
    const WeatherTypeScope rain(1);
    for (int i = 0; i < 40; ++i) {
        {
            // 500 m above the sphere: below the weather's ceiling, above ground.
            ScopedLock lock(&viewer.window->NavigationLock());
            CScene &scene = viewer.window->Scene();
            scene.SetEye(kmt::Vector3D(6378637.0, 0.0, 0.0));
            scene.tilt = 0.02 * i;
            scene.heading = 0.05 * i;
        }
        if (i % 8 == 0) {
            ASSERT_TRUE(viewer.WaitForPasses(1));
        }
    }
    ASSERT_TRUE(viewer.WaitForPasses(2));
    ScopedLock lock(&viewer.window->NavigationLock());
    EXPECT_DOUBLE_EQ(0.05 * 39, viewer.window->Scene().GetCameraPose().heading);
    EXPECT_DOUBLE_EQ(0.02 * 39, viewer.window->Scene().GetCameraPose().tilt);
}

} // namespace
