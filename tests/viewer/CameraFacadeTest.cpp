/*
 * Calls the camera object of the viewer singleton against a viewer started afresh for the test,
 * and reads the results back through the same object. The window handle passed to a call decides
 * which window it acts on, so a second off-screen window shows what a call does for a handle that
 * is not the running viewer's. The checks cover limits on settings, refused modes, a pose set and
 * read back, aiming geometry and the jump to an object. Several tests end by setting values again,
 * because the singleton outlives the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "primitives/CBox.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"

namespace {

TerrainViewer_Camera &Camera() {
    return TerrainViewer::instance().camera;
}

class CameraFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_viewer.Start());
        m_other = test::MakeOffScreenWindow();
    }
    void TearDown() override {
        m_viewer.Stop();
        platform::DestroyHostWindow(m_other);
    }
    test::RunningViewer m_viewer;
    HWND m_other = nullptr;
};

TEST_F(CameraFacadeTest, SettingsKeepTheirLimits) {
    const struct { double given, stored; } fovCases[] = {{120.0, 90.0}, {1.0, 5.0}, {60.0, 60.0}};
    for (const auto &c : fovCases) {
        double value = c.given;
        // The setter writes the stored value back through its argument, so a variable is passed
        // and checked as well as the getter: 120 comes back as 90, and 1 as 5.
        Camera().SetCameraFOVY(m_viewer.hWnd, value);
        EXPECT_EQ(c.stored, value) << c.given;
        EXPECT_EQ(c.stored, Camera().GetCameraFOVY(m_viewer.hWnd)) << c.given;
    }
    double untouched = 30.0;
    // For the other window the setter leaves the argument alone, and the getter answers 45 instead
    // of the 30 just given.
    Camera().SetCameraFOVY(m_other, untouched);
    EXPECT_EQ(30.0, untouched);
    EXPECT_EQ(45.0, Camera().GetCameraFOVY(m_other));

    const struct { uint32_t given, stored; } depthCases[] = {{0, 1}, {1, 1}, {50, 50}, {1000, 100}};
    for (const auto &c : depthCases) {
        Camera().SetStereoDepth(c.given);
        EXPECT_EQ(c.stored, Camera().GetStereoDepth()) << c.given;
    }
    Camera().SetStereoDepth(10);
    Camera().SetFusionDistance(0.5);
    EXPECT_EQ(1.0, Camera().GetFusionDistance());
    Camera().SetFusionDistance(30.0);

    // A near distance of 0 reads back as 0.01 and the 1e9 passed with it as 5e7: out-of-range
    // input is limited, not refused.
    Camera().SetClipRange(m_viewer.hWnd, false, 0.0, 1e9);
    bool automatic = true;
    double zNear = 0.0, ratio = 0.0;
    Camera().GetClipRange(m_viewer.hWnd, automatic, zNear, ratio);
    EXPECT_FALSE(automatic);
    EXPECT_EQ(0.01, zNear);
    EXPECT_NEAR(5e7, ratio, 1e-3);
    Camera().SetClipRange(m_viewer.hWnd, true, 0.0, 0.0);
    Camera().GetClipRange(m_viewer.hWnd, automatic, zNear, ratio);
    EXPECT_TRUE(automatic);
}

TEST_F(CameraFacadeTest, ModesOfTheWindow) {
    // Mode 1 goes in first so that a refused request can be told from a reset: the mode must still
    // read 1, not 0.
    ASSERT_TRUE(Camera().SetInteractiveMode(m_viewer.hWnd, 1));
    for (uint8_t refused : {10, 11}) {
        EXPECT_FALSE(Camera().SetInteractiveMode(m_viewer.hWnd, refused));
        EXPECT_EQ(1, Camera().GetInteractiveMode(m_viewer.hWnd));
    }
    Camera().SetInteractiveMode(m_viewer.hWnd, 0);

    // The viewport mode is the process's: stored for any handle.
    Camera().SetViewportMode(m_other, 3);
    EXPECT_EQ(3, Camera().GetViewportMode());
    // The viewer's own window keeps its layout, since the handle named the other one.
    EXPECT_EQ(0, m_viewer.window->Views().GetLayoutMode());
    Camera().SetViewportMode(m_viewer.hWnd, 0);
}

TEST_F(CameraFacadeTest, PlacedCameraReadsBackItsAngles) {
    Camera().SetCamera2(m_viewer.hWnd, 116.0, 40.0, 5000.0, 90.0, -30.0, 15.0, 0);
    // Roll starts at 1 so that the 0 read back must have been written by the call; the 15 degrees
    // given above are not kept.
    double x = 0, y = 0, z = 0, heading = 0, pitch = 0, roll = 1;
    Camera().GetCamera(m_viewer.hWnd, x, y, z, heading, pitch, roll);
    EXPECT_NEAR(116.0, x, 1e-6);
    EXPECT_NEAR(40.0, y, 1e-6);
    EXPECT_NEAR(5000.0, z, 1e-3);
    EXPECT_NEAR(90.0, heading, 1e-6);
    EXPECT_NEAR(-30.0, pitch, 1e-6);
    EXPECT_EQ(0.0, roll);

    // A position that is not a number leaves the camera where it is.
    Camera().SetCamera2(m_viewer.hWnd, std::nan(""), 0.0, 0.0, 0.0, 0.0, 0.0, 0);
    double x2 = 0, y2 = 0, z2 = 0;
    Camera().GetCamera(m_viewer.hWnd, x2, y2, z2, heading, pitch, roll);
    EXPECT_EQ(x, x2);
    EXPECT_EQ(z, z2);
}

TEST_F(CameraFacadeTest, AimingFromStraightAboveLooksDown) {
    // Both start at values the call must overwrite. Straight down there is no horizontal
    // direction, and the heading is then 0.
    double heading = -1.0, pitch = 0.0;
    Camera().GetAimingAngles(m_viewer.hWnd, 10.0, 20.0, 1000.0, 10.0, 20.0, 0.0, heading, pitch);
    EXPECT_NEAR(-90.0, pitch, 1e-6);
    EXPECT_EQ(0.0, heading);
    // Due east, level: heading 90, pitch close to 0 over a short distance.
    Camera().GetAimingAngles(m_viewer.hWnd, 10.0, 0.0, 0.0, 10.001, 0.0, 0.0, heading, pitch);
    EXPECT_NEAR(90.0, heading, 1e-3);
    // 0.001 degrees of longitude is about 111 m, over which the earth's curve lowers the target by
    // about 0.0005 degrees, well inside the tolerance.
    EXPECT_NEAR(0.0, pitch, 0.01);
    // The point 1000 m north, level.
    double x = 0, y = 0, z = 0;
    Camera().GetAimingPoint(m_viewer.hWnd, 10.0, 20.0, 0.0, 0.0, 0.0, 1000.0, x, y, z);
    EXPECT_NEAR(10.0, x, 1e-9);
    // The distance is an arc on the sphere: 1000 m over the radius, turned into degrees, is about
    // 0.009.
    EXPECT_NEAR(20.0 + 1000.0 / CCoordSystem::kEarthRadius * 180.0 / 3.14159265358979323846, y,
                1e-6);
}

TEST_F(CameraFacadeTest, FlyToObjectPlacesTheCameraAtOnceWithCodeFourteen) {
    EXPECT_FALSE(Camera().FlyToObject(m_viewer.hWnd, "{no-such-object}", 0));
    CBox *box = ObjectManager::CreateBox(m_viewer.hWnd, kmt::Vector3D(116.0, 40.0, 0.0), 20.0, 20.0,
                                         20.0, 0.0, 0xFF0000FFu, 1.0, 0xFF00FF00u, HeightAbsolute,
                                         CInformationTree::GetRootID(), L"box");
    ASSERT_NE(nullptr, box);
    EXPECT_FALSE(Camera().FlyToObject(m_other, box->GetID(), 14));
    // With a flight time of a minute, a real flight would have hardly begun when the camera is
    // read below, so only an immediate placement passes.
    Camera().SetFlyTime(m_viewer.hWnd, 60000);
    ASSERT_TRUE(Camera().FlyToObject(m_viewer.hWnd, box->GetID(), 14));
    double x = 0, y = 0, z = 0, dx = 0, dy = 0, dz = 0;
    ASSERT_TRUE(Camera().GetCameraWorld(m_viewer.hWnd, x, y, z, dx, dy, dz));
    // Already there: the eye looks at the box, 50 degrees down.
    const kmt::Vector3D centre = box->GetViewingPosition();
    kmt::Vector3D toBox = centre - kmt::Vector3D(x, y, z);
    toBox.Normalize();
    EXPECT_NEAR(1.0, toBox.Dot(kmt::Vector3D(dx, dy, dz)), 1e-6);
    double heading = 0, pitch = 0, roll = 0;
    // Reuses x, y and z, which from here on hold the geographic position, so the world-space check
    // has to come first.
    Camera().GetCamera(m_viewer.hWnd, x, y, z, heading, pitch, roll);
    EXPECT_NEAR(-50.0, pitch, 0.5);
    Camera().SetFlyTime(m_viewer.hWnd, 6000);
}

} // namespace
