#include "NavigationTestWindow.h"
#include "viewer/ViewerGlobals.h"

// Presses on the compass in the upper right corner: each part of the
// navigation control starts its own HUD drag, and holding it moves the
// camera frame by frame as navigation reads it.
namespace navtest {
namespace {

using kmt::Vector3D;
using namespace platform;

// The compass centre of the 200 x 100 test window.
constexpr int kCentreX = 200 - 64;
constexpr int kCentreY = 64;

class HudNavigationTest : public NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        g_renderSettings.showCompass = true;
        g_hudAction = 0;
    }
    void TearDown() override {
        Scene().zoomSliderDeflection = Scene().tiltSliderDeflection = 0.0f;
        NavigationTest::TearDown();
    }
    double Altitude() { return Eye().Length() - kEarthRadius; }
};

TEST_F(HudNavigationTest, EachPartOfTheControlStartsItsDrag) {
    struct Case {
        const char *part;
        int x, y;
        int32_t action;
    };
    const Case cases[] = {
        {"ring", kCentreX + 35, kCentreY, 3}, {"centre", kCentreX, kCentreY, 4},
        {"altitude knob", 100, 30, 5},        {"tilt knob", 172, 100, 6},
        {"down button", 140, 14, 7},          {"up button", 90, 64, 8},
        {"tilt-up button", 185, 64, 9},       {"tilt-down button", 140, 113, 10},
    };
    for (const Case &c : cases) {
        g_hudAction = 0;
        SendAt(WM_LBUTTONDOWN, c.x, c.y);
        EXPECT_EQ(g_hudAction.load(), c.action) << c.part;
        EXPECT_TRUE(Nav().bHudDrag) << c.part;
        EXPECT_FALSE(Nav().bLeftDrag) << c.part;
        SendAt(WM_LBUTTONUP, c.x, c.y);
        EXPECT_FALSE(Nav().bHudDrag) << c.part;
    }
}

TEST_F(HudNavigationTest, APressOnTheSquareBesideThePartsDragsNothing) {
    const Vector3D before = Eye();
    g_hudAction = 0;
    SendAt(WM_LBUTTONDOWN, 80, 120 - 30);
    EXPECT_FALSE(Nav().bHudDrag);
    EXPECT_FALSE(Nav().bLeftDrag);
    EXPECT_EQ(g_hudAction.load(), 0);
    SendAt(WM_MOUSEMOVE, 60, 60);
    Navigate();
    EXPECT_EQ(Eye(), before);
    // Outside the square the same press drags the ground.
    SendAt(WM_LBUTTONUP, 60, 60);
    SendAt(WM_LBUTTONDOWN, 20, 50);
    EXPECT_TRUE(Nav().bLeftDrag);
    EXPECT_EQ(g_hudAction.load(), 2);
}

TEST_F(HudNavigationTest, HoldingAButtonStepsTheCameraEveryFrame) {
    struct Case {
        const char *part;
        int x, y;
        double tilt;
        double expectedAltitude; // after one frame
        double expectedTilt;     // NaN: only the altitude is checked
    };
    const double nan = std::nan("");
    const Case cases[] = {
        // 4 % of the altitude down and up.
        {"down button", 140, 14, 0.0, 960.0, nan},
        {"up button", 90, 64, 0.0, 1040.0, nan},
        // 0.004 rad of tilt a frame.
        {"tilt-up button", 185, 64, 0.5, 1000.0, 0.504},
        {"tilt-down button", 140, 113, 0.5, 1000.0, 0.496},
        {"tilt-down button at 0", 140, 113, 0.0, 1000.0, 0.0},
    };
    for (const Case &c : cases) {
        Place(World(1000.0, 0.0, 0.0), c.tilt, 0.0);
        SendAt(WM_LBUTTONDOWN, c.x, c.y);
        Navigate();
        EXPECT_NEAR(Altitude(), c.expectedAltitude, 1e-6) << c.part;
        if (!std::isnan(c.expectedTilt)) {
            EXPECT_NEAR(Scene().tilt, c.expectedTilt, 1e-12) << c.part;
        }
        SendAt(WM_LBUTTONUP, c.x, c.y);
    }
}

TEST_F(HudNavigationTest, TheKnobsDeflectAltitudeAndTilt) {
    SendAt(WM_LBUTTONDOWN, 100, 30);
    Scene().zoomSliderDeflection = 0.05f;
    Navigate();
    EXPECT_NEAR(Altitude(), 1000.0 * (1.0 + double(0.05f)), 1e-6);
    SendAt(WM_LBUTTONUP, 100, 30);

    Place(World(1000.0, 0.0, 0.0), 0.5, 0.0);
    SendAt(WM_LBUTTONDOWN, 172, 100);
    Scene().tiltSliderDeflection = 0.2f;
    Navigate();
    EXPECT_NEAR(Scene().tilt, 0.5 - 0.1 * double(0.2f), 1e-12);
    SendAt(WM_LBUTTONUP, 172, 100);
}

TEST_F(HudNavigationTest, DraggingTheRingTurnsTheHeading) {
    // From the ring's right (3 o'clock) to its bottom (6 o'clock): the
    // compass turns a quarter clockwise, the heading a quarter back.
    SendAt(WM_LBUTTONDOWN, kCentreX + 35, kCentreY);
    SendAt(WM_MOUSEMOVE, kCentreX, kCentreY + 35);
    Navigate();
    EXPECT_NEAR(Scene().heading, 1.5 * kPi, 1e-9);
    EXPECT_EQ(Nav().lastMouseX, kCentreX);
    EXPECT_EQ(Nav().lastMouseY, kCentreY + 35);
}

TEST_F(HudNavigationTest, HoldingTheCentreOffCentrePansThatWay) {
    // Ten pixels above the centre: four tenths of the full pan speed
    // (max(100, H) x 0.8) north at heading 0.
    SendAt(WM_LBUTTONDOWN, kCentreX, kCentreY);
    SendAt(WM_MOUSEMOVE, kCentreX, kCentreY - 10);
    const Vector3D before = Geodetic(Eye());
    Navigate();
    const Vector3D after = Geodetic(Eye());
    EXPECT_NEAR(after.y - before.y, 800.0 * 0.4 * kLatitudeStep, 1e-15);
    EXPECT_NEAR(after.z, before.z, 1e-15);
}

TEST_F(HudNavigationTest, ADoubleClickOnTheRingReturnsToNorth) {
    Place(World(1000.0, 0.0, 0.0), 0.0, 6.0);
    SendAt(WM_LBUTTONDBLCLK, kCentreX + 35, kCentreY);
    EXPECT_EQ(Nav().autoAction, kMotionNorthUp);
    for (int frame = 0; frame < 200 && Nav().autoAction == kMotionNorthUp; ++frame)
        Navigate();
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    EXPECT_NEAR(std::fmod(Scene().heading, 2.0 * kPi), 2.0 * kPi, 0.01);
    // A double click on the centre starts nothing.
    SendAt(WM_LBUTTONDBLCLK, kCentreX, kCentreY);
    EXPECT_EQ(Nav().autoAction, kMotionNone);
}

} // namespace
} // namespace navtest
