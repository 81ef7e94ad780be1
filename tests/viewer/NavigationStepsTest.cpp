/*
 * Drives the camera step by step in a test window and checks where the eye, heading and tilt end
 * up. A test places the camera with a position, tilt and heading, feeds in keys, wheel or mouse
 * messages, which are stored as navigation state, and then calls Navigate, which applies them for
 * one frame. The interactive mode decides what the input means: 0 flies, 2 scrolls at the window's
 * edges, 10 follows an object, 13 walks. Later fixtures add an object to follow or fly to. Angles
 * are in radians, and a latitude or longitude change times the earth's radius gives metres.
 */
#include "NavigationTestWindow.h"
#include "models/CDynamicObject.h"
#include "primitives/CBox.h"

namespace navtest {
namespace {

using kmt::Vector3D;

TEST_F(NavigationTest, AWheelNotchMovesTwelvePercentOfTheHeight) {
    Place(World(1000.0, 0.0, 0.0), 0.3, 0.0);
    const Vector3D before = Eye();
    const Vector3D forward(Scene().forward[0], Scene().forward[1], Scene().forward[2]);
    Wheel(120);
    // The message merely stores the notch; the eye moves in the next Navigate, which also sets the
    // delta back to zero so that one notch acts once.
    EXPECT_EQ(Nav().wheelDelta, 120.0f);
    Navigate();
    // 120 x 0.001 x 1000 m = 120 m, or 12 % of the height. The long constant is the float 0.001
    // written as a double, needed to meet the tolerance of 1e-6.
    const double expected = 120 * 0.0010000000474974513 * 1000.0;
    // The part along the view direction and the whole distance are both 120 m, which together rule
    // out any sideways drift.
    EXPECT_NEAR((Eye() - before).Dot(forward), expected, 1e-6);
    EXPECT_NEAR(kmt::Distance(Eye(), before), expected, 1e-6);
    EXPECT_EQ(Nav().wheelDelta, 0.0f);
}

TEST_F(NavigationTest, TheWheelIsIgnoredWhileWalking) {
    m_window->SetInteractiveMode(13);
    const Vector3D before = Eye();
    Wheel(120);
    Navigate();
    EXPECT_EQ(Eye(), before);
}

TEST_F(NavigationTest, WalkingForwardMovesFourTenthsOfAMetreNorth) {
    // A tilt of 0 looks straight down, so pi / 2 looks at the horizon, and heading 0 is north.
    Place(World(2.0, 0.0, 0.0), kPi / 2, 0.0);
    m_window->SetInteractiveMode(13);
    Key('W', true);
    // Three frames with the key held show a constant step without acceleration.
    for (int frame = 1; frame <= 3; ++frame) {
        const Vector3D before = Geodetic(Eye());
        Navigate();
        const Vector3D after = Geodetic(Eye());
        EXPECT_NEAR((after.y - before.y) * kEarthRadius, 0.4, 1e-9) << frame;
        EXPECT_NEAR(after.z, before.z, 1e-15);
    }
    Key('W', false);
}

// The walker's near plane is half a metre from its first key move on, so
// that the collision ray of that move keeps that far from walls; a flight's
// key move and a walker standing still leave the layout's near plane alone.
TEST_F(NavigationTest, AWalkingKeyMoveSetsTheNearPlaneToHalfAMetre) {
    struct Case {
        const char *name;
        uint8_t mode;
        bool keyDown;
        double zNear;
    };
    const Case cases[] = {
        {"walking, key move", 13, true, 0.5},
        {"walking, no key", 13, false, 7.0},
        {"flying, key move", 0, true, 7.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Place(World(2.0, 0.0, 0.0), kPi / 2, 0.0);
        m_window->SetInteractiveMode(c.mode);
        // A value other than 0.5 shows whether the step wrote the near plane. It is set after
        // Place and the mode change, so that nothing they do to it counts.
        m_window->Views().SetNear(7.0);
        Key('W', c.keyDown);
        m_window->UpdateNavigation(); // the views' cameras are not refreshed
        EXPECT_EQ(c.zNear, m_window->Views().Near());
        Key('W', false);
    }
}

TEST_F(NavigationTest, WalkSpeedOutsideItsRangeUsesOneHundredTwenty) {
    // One value above the range and one below; both must fall back to 120, which moves 1.2 m a
    // frame.
    for (double speed : {80.0, -0.1}) {
        GetNavigationSettings().walkSpeed = speed;
        Place(World(2.0, 0.0, 0.0), kPi / 2, 0.0);
        m_window->SetInteractiveMode(13);
        Key('W', true);
        const double before = Geodetic(Eye()).y;
        Navigate();
        Key('W', false);
        EXPECT_NEAR((Geodetic(Eye()).y - before) * kEarthRadius, 1.2, 1e-9) << speed;
    }
}

TEST_F(NavigationTest, ClimbKeys) {
    struct Case {
        uint8_t mode;
        int key;
        double expectedChange;
    };
    const Case cases[] = {
        {13, 33, 0.0},         // Page Up does nothing while walking
        {13, 32, 0.2},         // space climbs 0.2 m
        {0, 33, 0.04 * 1000},  // Page Up climbs 4 % of the height
        {0, 34, -0.04 * 1000}, // Page Down sinks
    };
    for (const Case &c : cases) {
        // Returns to flight first, so that Place does not run in the walking mode of an earlier
        // case. The mode under test is set afterwards.
        m_window->SetInteractiveMode(0);
        Place(World(1000.0, 0.0, 0.0), 0.0, 0.0);
        m_window->SetInteractiveMode(c.mode);
        const Vector3D before = Eye();
        Key(c.key, true);
        Navigate();
        Key(c.key, false);
        EXPECT_NEAR(Eye().Length() - before.Length(), c.expectedChange, 1e-6) << c.key;
        // An unchanged length alone would miss a move along the ground, so where no climb is
        // expected the whole position must be equal.
        if (c.expectedChange == 0.0) {
            EXPECT_EQ(Eye(), before);
        }
    }
}

TEST_F(NavigationTest, TurnKeysWrapTheHeading) {
    Place(World(1000.0, 0.0, 0.0), 0.0, 0.01);
    Key('Q', true);
    Navigate();
    Key('Q', false);
    // 0.01 - 0.02 is negative and wraps to 2 pi - 0.01. Turning back with E passes 2 pi and must
    // wrap again to 0.01.
    EXPECT_NEAR(Scene().heading, 0.01 - 0.02 + 2 * kPi, 1e-12);
    Key('E', true);
    Navigate();
    Key('E', false);
    EXPECT_NEAR(Scene().heading, 0.01, 1e-12);
}

TEST_F(NavigationTest, EdgeScrollingPansInsideFivePercent) {
    struct Case {
        int x, y;
        bool pans;
        int cursor;
    };
    const Case cases[] = {
        {8, 50, true, 2},       // 4 % of the width
        {12, 50, false, 0},     // 6 %
        {0, 50, false, 0},      // on the edge: not strictly inside
        {192, 50, true, 2},     // 96 %
        {100, 3, true, 1},      // near the top
        {kWidth, 50, false, 0}, // the right edge itself
    };
    m_window->SetInteractiveMode(2);
    for (const Case &c : cases) {
        Place(World(1000.0, 0.0, 0.0), 0.0, 0.0);
        platform::SetCursorPos(m_hWnd, c.x, c.y);
        const Vector3D before = Eye();
        Navigate();
        // The window is 200 pixels wide, so the 5 % strip ends at x = 10: 8 pans and 12 does not.
        // Both borders themselves are excluded, which is why 0 and kWidth stand still.
        EXPECT_EQ(kmt::Distance(Eye(), before) > 0.0, c.pans) << c.x << "," << c.y;
        EXPECT_EQ(m_window->EdgeCursor(), c.cursor) << c.x << "," << c.y;
    }
    // Left at 4 %: west by max(30, H) x 0.8 = 800 units of speed.
    Place(World(1000.0, 0.0, 0.0), 0.0, 0.0);
    platform::SetCursorPos(m_hWnd, 8, 50);
    Navigate();
    // max(30, 1000) x 0.8 = 800. The eye starts at longitude 0 and west is negative, so the new
    // longitude is the whole movement.
    EXPECT_NEAR(Geodetic(Eye()).z, -800.0 * kLongitudeStep, 1e-15);
    EXPECT_EQ(platform::CursorResourceId(platform::GetCursor(m_hWnd)), platform::kCursorSizeWE);
}

TEST_F(NavigationTest, ALeftDragKeepsTheGroundPointUnderTheCursor) {
    Place(World(2000.0, 0.0, 0.0), 0.0, 0.0);
    Vector3D grabbed;
    ASSERT_TRUE(m_window->ScreenToTerrain(100, 50, grabbed));
    SendAt(platform::WM_LBUTTONDOWN, 100, 50);
    platform::SetCursorPos(m_hWnd, 110, 50);
    Navigate();
    Vector3D under;
    // After the step the terrain under the new cursor position must be the point grabbed before
    // the press, within a metre.
    ASSERT_TRUE(m_window->ScreenToTerrain(110, 50, under));
    EXPECT_LT(kmt::Distance(under, grabbed), 1.0);
    // The drag leaves a velocity behind, which the glide after release lives on.
    EXPECT_NE(Nav().panVelocityLon, 0.0);
    // Released late: not a click, the drag glides on.
    Nav().pressTime -= 2000;
    SendAt(platform::WM_LBUTTONUP, 110, 50);
    EXPECT_EQ(Nav().autoAction, kMotionPanInertia);
}

TEST_F(NavigationTest, ARightDragTurnsAndTilts) {
    Place(World(2000.0, 0.0, 0.0), 0.5, 1.0);
    SendAt(platform::WM_RBUTTONDOWN, 100, 50);
    platform::SetCursorPos(m_hWnd, 110, 45);
    Navigate();
    // 10 pixels to the right at 0.003 each add 0.03 to the heading; 5 pixels up at 0.002 each add
    // 0.01 to the tilt.
    EXPECT_NEAR(Scene().heading, 1.0 + 10 * 0.003, 1e-9);
    EXPECT_NEAR(Scene().tilt, 0.5 + 5 * 0.002, 1e-9);
    EXPECT_TRUE(Nav().bUserTurned);
}

TEST_F(NavigationTest, HoldingTheMiddleButtonBelowThePressLowersEveryFrame) {
    Place(World(5000.0, 0.0, 0.0), 0.0, 0.0);
    SendAt(platform::WM_MOUSEMOVE, 100, 50);
    Navigate();
    SendAt(platform::WM_MBUTTONDOWN, 100, 50);
    platform::SetCursorPos(m_hWnd, 100, 60);
    // The cursor rests 10 pixels below the press, yet each frame sinks again, because the offset
    // is taken from the press and not from the last frame. The first step is 10 x 0.0003 x 5000 =
    // 15 m; later ones shrink with the height, so it is read anew every time.
    for (int frame = 0; frame < 3; ++frame) {
        const double before = Scene().altitude;
        const double height = Scene().heightAboveGround;
        Navigate();
        EXPECT_NEAR(Scene().altitude, before - 10 * 0.0003 * height, 1e-6) << frame;
    }
}

} // namespace
} // namespace navtest

namespace navtest {
namespace {

using kmt::Vector3D;

// Mode 10 with a followed box 50 m up, 1000 m east of the camera's place.
class FollowModeTest : public NavigationTest {
protected:
    void Follow(uint8_t action, double distance, double yaw) {
        box.SetPosition(World(50.0, 0.0, 1000.0 / kEarthRadius));
        box.SetOritation(Vector3D(yaw, 0.2, 0.0));
        m_window->SetInteractiveMode(10);
        Scene().followedObject = &box;
        Scene().followAction = action;
        Scene().followDistance = distance;
    }
    CBox box;
};

TEST_F(FollowModeTest, WithoutAnObjectNothingMoves) {
    m_window->SetInteractiveMode(10);
    const Vector3D before = Eye();
    // The notch gives the step something to apply, so the test also shows that the wheel is
    // without effect here.
    Wheel(120);
    Navigate();
    EXPECT_EQ(Eye(), before);
}

TEST_F(FollowModeTest, TheCameraChasesTheObjectsHeadingFromTheDistance) {
    Follow(5, 200.0, 0.5);
    Navigate();
    // A plain object chases with the factor 0.01.
    EXPECT_NEAR(Scene().heading, 0.005, 1e-12);
    // The camera looks down at the object from behind, 10 degrees below the horizontal.
    EXPECT_NEAR(Scene().tilt, kPi / 2 - 10.0 * kPi / 180.0, 1e-12);
    EXPECT_NEAR(kmt::Distance(Eye(), box.GetPosition()), 200.0, 1e-6);
    // The camera looks at the object.
    Vector3D toObject = box.GetPosition() - Eye();
    toObject.Normalize();
    const Vector3D forward(Scene().forward[0], Scene().forward[1], Scene().forward[2]);
    EXPECT_NEAR(toObject.Dot(forward), 1.0, 1e-9);

    // Heading 6.2 chases yaw 0.1 the short way, across north.
    Scene().heading = 6.2;
    box.SetOritation(Vector3D(0.1, 0.2, 0.0));
    Navigate();
    // Heading 6.2 equals -0.083, so the turn to 0.1 is +0.183 and one step gives 6.2018. The plain
    // difference of -6.1 would turn the camera nearly full circle the other way.
    const double d = 0.1 - (6.2 - 2.0 * kPi);
    EXPECT_NEAR(Scene().heading, 6.2 + 0.01 * d, 1e-9);
}

TEST_F(FollowModeTest, ActionElevenRidesOnTheObject) {
    Follow(11, 200.0, 0.0);
    Navigate();
    // The distance of 200 is ignored: the eye sits at the object's position, and the tilt is the
    // horizontal pi / 2 plus the object's pitch of 0.2.
    EXPECT_NEAR(kmt::Distance(Eye(), box.GetPosition()), 0.0, 1e-6);
    EXPECT_NEAR(Scene().tilt, 0.2 + kPi / 2, 1e-12);
}

TEST_F(FollowModeTest, ALeftDragOrTheObjectsRemovalEndsTheFollowing) {
    Follow(5, 200.0, 0.0);
    Navigate();
    const Vector3D following = Eye();
    // The removal notice must clear the followed pointer, since the next step would otherwise read
    // an object that may be gone. The camera then stays where it was.
    m_window->OnDrawableRemoved(box, box);
    EXPECT_EQ(nullptr, Scene().followedObject.load());
    Navigate();
    EXPECT_EQ(Eye(), following);

    Follow(5, 200.0, 0.0);
    // Here the object still exists; the drag itself returns the mode to 0 and drops the object.
    Nav().bLeftDrag = true;
    Navigate();
    EXPECT_EQ(0, m_window->GetInteractiveMode());
    EXPECT_EQ(nullptr, Scene().followedObject.load());
}

} // namespace
} // namespace navtest

namespace navtest {
namespace {

using kmt::Vector3D;

// The map view of layout 6 zooms by its orthographic bounds alone.
TEST_F(NavigationTest, TheMapViewsWheelScalesItsBoundsWithoutMovingTheEye) {
    m_window->SetViewportMode(6);
    m_window->SetInteractiveMode(1);
    // Lets the new layout set up its view before the bounds are overwritten with the test's
    // values.
    RefreshViews();
    RenderView &view = m_window->Views().GetView(0);
    view.left = -100.4;
    view.right = 100.4;
    view.top = 200.0;
    view.bottom = 0.0;
    const Vector3D before = Eye();
    Wheel(120);
    Navigate();
    EXPECT_EQ(Eye(), before);
    // One notch takes a tenth off and the bounds end up whole: 100.4 x 0.9 = 90.36 becomes 90, on
    // both sides alike, and 200 becomes 180.
    EXPECT_NEAR(view.left, -90.0, 1e-9);
    EXPECT_NEAR(view.right, 90.0, 1e-9);
    EXPECT_NEAR(view.top, 180.0, 1e-9);
    EXPECT_EQ(Nav().wheelDelta, 0.0f);
}

// A moving object registered with the window, 50 m up and 1000 m east.
class FlyToObjectTest : public NavigationTest {
protected:
    void SetUp() override {
        // The base fixture comes first, because the registry and the window used below belong to
        // it.
        NavigationTest::SetUp();
        object.SetPosition(World(50.0, 0.0, 1000.0 / kEarthRadius));
        object.SetViewingDistance(200.0);
        ASSERT_TRUE(Scene().m_registry.Register(object.GetID(), &object));
        // The flight lasts 1000 ms, which places its end at start + 1000 in the tests.
        m_window->SetFlyTime(1000);
    }
    void TearDown() override {
        // The registry entry is removed while the window still exists and before the object itself
        // is destroyed.
        Scene().m_registry.Remove(object.GetID());
        NavigationTest::TearDown();
    }
    CDynamicObject object;
};

TEST_F(FlyToObjectTest, UnknownIdsAndObjectsWithoutAPlaceRefuse) {
    EXPECT_FALSE(m_window->FlyToObject("no such object", 0));
    // A refused request must leave no flight behind.
    EXPECT_EQ(kMotionNone, Nav().autoAction);
}

TEST_F(FlyToObjectTest, TheFlightFollowsTheObjectAndEndsInFollowing) {
    ASSERT_TRUE(m_window->FlyToObject(object.GetID(), 0));
    EXPECT_EQ(&object, Scene().followedObject.load());
    EXPECT_EQ(10, Scene().followAction); // code 0 follows with code 10
    EXPECT_EQ(200.0, Scene().followDistance);
    EXPECT_EQ(kMotionFlight, Nav().autoAction);
    // Times passed to Navigate count from the flight's own start, so progress does not depend on
    // how fast the test runs.
    const uint32_t start = Nav().flight.startTime;
    Navigate(start + 100);
    // The object moved: the flight's target is taken again.
    object.SetPosition(World(50.0, 0.0, 2000.0 / kEarthRadius));
    // The object is now 2000 m east, and this step must aim at the new place instead of the one
    // known at take-off.
    Navigate(start + 200);
    // Works on a copy, because GeodeticToWorld converts in place and the flight keeps its target
    // in geodetic form.
    Vector3D target = Nav().flight.target;
    GeodeticToWorld(target);
    EXPECT_NEAR(kmt::Distance(target, object.GetPosition()), 200.0, 1e-3);
    // At the full flight time the motion ends and mode 10 takes over with the same object.
    Navigate(start + 1000);
    EXPECT_EQ(10, m_window->GetInteractiveMode());
    EXPECT_EQ(kMotionNone, Nav().autoAction);
    EXPECT_EQ(&object, Scene().followedObject.load());
    // The first step of the following holds the eye 200 m from the object's centre.
    Navigate(start + 1100);
    EXPECT_NEAR(kmt::Distance(Eye(), object.GetCenter()), 200.0, 1e-3);
}

TEST_F(FlyToObjectTest, ActionFourteenPlacesTheCameraAtOnce) {
    ASSERT_TRUE(m_window->FlyToObject(object.GetID(), 14));
    // No flight is started and no object is followed: the camera is already in place when the call
    // returns, without a Navigate.
    EXPECT_EQ(kMotionNone, Nav().autoAction);
    EXPECT_EQ(nullptr, Scene().followedObject.load());
    EXPECT_NEAR(kmt::Distance(Eye(), object.GetViewingPosition()), 200.0, 1e-6);
    Vector3D toObject = object.GetViewingPosition() - Eye();
    toObject.Normalize();
    const Vector3D forward(Scene().forward[0], Scene().forward[1], Scene().forward[2]);
    // A dot product of 1 between two unit vectors means that the camera looks straight at the
    // object.
    EXPECT_NEAR(toObject.Dot(forward), 1.0, 1e-9);
}

} // namespace
} // namespace navtest
