/*
 * Checks the conversions between camera angles and direction vectors, then the limits and entry
 * points of a navigation window. The first tests call the conversion functions alone. The others
 * use the fixture's window: they place a pose or call the window, step a frame with Navigate where
 * motion is needed, and read the outcome from Scene() and Nav(). World takes altitude, latitude
 * and longitude, with angles in radians, and Geodetic gives them back as x, y and z. Place returns
 * with the camera limits already applied, so the tests can read limited values straight after it.
 */
#include <GL/glu.h>

#include "NavigationTestWindow.h"
#include "viewer/CameraMath.h"

namespace navtest {
namespace {

using kmt::Vector3D;

TEST(CameraMath, AnglesSurviveTheFrameRoundTrip) {
    struct Case {
        double latitude, longitude, tilt, heading;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, 0.0},  {0.3, 1.2, 0.5, 1.0},  {-0.7, -2.5, 1.2, 3.5},
        {1.2, 0.4, 0.01, 6.0}, {-1.3, 3.0, 1.5, 0.2}, {0.0, 0.0, 0.9, 4.71},
    };
    for (const Case &c : cases) {
        const Vector3D eye = World(5000.0, c.latitude, c.longitude);
        const CameraFrame frame = CameraFrameFromAngles(eye, c.tilt, c.heading);
        // For unit vectors this product is 1 only if the three are perpendicular and forward x up
        // gives right; a mirrored frame would give -1.
        EXPECT_NEAR((frame.forward ^ frame.up).Dot(frame.right), 1.0, 1e-9);
        double tilt = 0.0, heading = 0.0;
        // At zero tilt forward points straight down and says nothing about the heading, which is
        // why the right vector is passed too.
        CameraAnglesFromFrame(eye, frame.forward, frame.right, tilt, heading);
        EXPECT_NEAR(tilt, c.tilt, 1e-7) << c.latitude << " " << c.heading;
        // Exactly north-up reads as 0 or as a hair below 2 pi.
        EXPECT_NEAR(std::remainder(heading - c.heading, 2 * kPi), 0.0, 1e-7) << c.heading;
    }
}

TEST(CameraMath, NorthUpAtZeroHeadingAndEastOnTheRight) {
    // The eye lies on the x axis, so down is -x, north is z and east is y.
    const CameraFrame frame = CameraFrameFromAngles(World(1000.0, 0.0, 0.0), 0.0, 0.0);
    EXPECT_NEAR(frame.up.z, 1.0, 1e-12);
    EXPECT_NEAR(frame.right.y, 1.0, 1e-12);
    EXPECT_NEAR(frame.forward.x, -1.0, 1e-12);
}

TEST(CameraMath, AnEyeOnTheEarthsAxisLeavesRightAndUpZero) {
    // On the axis there is no east to build the frame from. The result is exact zero vectors
    // rather than NaN, and a caller can test for that.
    const CameraFrame frame = CameraFrameFromAngles(Vector3D(0.0, 0.0, 7000000.0), 0.0, 0.0);
    EXPECT_EQ(frame.right.LengthSquared(), 0.0);
    EXPECT_EQ(frame.up.LengthSquared(), 0.0);
}

TEST_F(NavigationTest, AltitudeLimits) {
    struct Case {
        double altitude, minimum, expectedAltitude;
    };
    const Case cases[] = {
        {3e7 + 1.0, 2.0, 3e7}, // pulled back to the ceiling
        {1.0, 2.0, 2.0},       // lifted to the default minimum
        {20.0, 50.0, 50.0},    // and to a raised one
        {500.0, 2.0, 500.0},   // left alone
    };
    for (const Case &c : cases) {
        // Set before Place, because the limit is applied while the pose is placed.
        GetNavigationSettings().minAltitude = c.minimum;
        Place(World(c.altitude, 0.2, 0.3), 0.0, 0.0);
        EXPECT_NEAR(Scene().altitude, c.expectedAltitude, 1e-6) << c.altitude;
        EXPECT_NEAR(Scene().heightAboveGround, c.expectedAltitude, 1e-6) << c.altitude;
        EXPECT_NEAR(Eye().Length() - kEarthRadius, c.expectedAltitude, 1e-6) << c.altitude;
        const Vector3D g = Geodetic(Eye());
        // The limit moves the eye along its own vertical, so latitude and longitude stay put.
        EXPECT_NEAR(g.y, 0.2, 1e-12);
        EXPECT_NEAR(g.z, 0.3, 1e-12);
    }
}

TEST_F(NavigationTest, UndergroundStopsAtTheFloor) {
    TerrainViewer_Camera::m_bSupportUnderGround = true;
    Place(World(-1500.0, 0.0, 0.0), 0.0, 0.0);
    // Underground support lowers the floor instead of removing it: -1500 m is raised to -998 m,
    // while -500 m stays as given.
    EXPECT_NEAR(Scene().altitude, -998.0, 1e-6);
    Place(World(-500.0, 0.0, 0.0), 0.0, 0.0);
    EXPECT_NEAR(Scene().altitude, -500.0, 1e-6);
}

TEST_F(NavigationTest, TiltIsLimitedByTheAltitude) {
    Place(World(1e7, 0.0, 0.0), 1.5, 0.0);
    // The arcsine is the angle from straight down to the horizon, about 0.40 rad at this altitude,
    // so the requested tilt of 1.5 is cut to about 0.72.
    const double limit = 1.8 * std::asin(kEarthRadius / (1e7 + kEarthRadius));
    EXPECT_NEAR(Scene().tilt, limit, 1e-12);
}

TEST_F(NavigationTest, WorldToScreenIncludesTheRightEdgeOnly) {
    const RenderView &view = m_window->Views().GetView(0);
    // World points that project to window x = width + 0.25 and -1.25 at the
    // middle row (GL rows count from the bottom).
    const auto pointAt = [&](double x, double glY) {
        double wx, wy, wz;
        gluUnProject(x, glY, 0.5, view.modelview, view.projection, view.viewport, &wx, &wy, &wz);
        // The view's matrices are relative to the eye, so the eye is added to get a world point.
        return Vector3D(wx, wy, wz) + Eye();
    };
    int32_t x = 0, y = 0;
    EXPECT_TRUE(m_window->WorldToScreen(pointAt(kWidth + 0.25, 50.0), x, y));
    EXPECT_EQ(x, kWidth);
    EXPECT_FALSE(m_window->WorldToScreen(pointAt(-1.25, 50.0), x, y));
    // The coordinate is written even when the point is refused, and -1.25 becomes -1, not the -2
    // that rounding down would give.
    EXPECT_EQ(x, -1);
    // Below the bottom row the window y exceeds the height.
    EXPECT_FALSE(m_window->WorldToScreen(pointAt(100.0, -1.5), x, y));
    EXPECT_TRUE(m_window->WorldToScreen(pointAt(100.0, 50.0), x, y));
}

TEST_F(NavigationTest, PicksOutsideTheClientAreaFail) {
    // Recognisable values, to show that a failed pick leaves the output untouched.
    Vector3D p(1.0, 2.0, 3.0);
    EXPECT_FALSE(m_window->PickScreenPoint(-1, 10, p));
    EXPECT_FALSE(m_window->ScreenToTerrain(10, kHeight + 1, p));
    EXPECT_EQ(p, Vector3D(1.0, 2.0, 3.0));
    // The centre of a camera looking straight down is the point below it.
    ASSERT_TRUE(m_window->ScreenToTerrain(kWidth / 2, kHeight / 2, p));
    EXPECT_NEAR(p.Length(), kEarthRadius, 1e-3);
    // No pose is placed in this test, so it relies on the fixture's camera starting above latitude
    // 0, longitude 0.
    EXPECT_LT(kmt::Distance(p, World(0.0, 0.0, 0.0)), 20.0);
}

TEST_F(NavigationTest, ModeSwitchReportsChangesAndEveryWalkRequest) {
    struct Step {
        uint8_t mode;
        std::vector<std::pair<int, int>> events;
    };
    // The steps run in order on one window, and the pairs are the old and the new mode, so a row
    // depends on the mode the rows before it left.
    const Step steps[] = {
        {0, {}},          // already in force
        {12, {{0, 12}}},  // a change
        {12, {}},         // again: nothing
        {13, {{12, 13}}}, // walking
        {13, {{13, 13}}}, // walking again is reported again
        {7, {{13, 7}}},   // refused, but reported before it is refused
    };
    for (const Step &s : steps) {
        ModeEvents::List().clear();
        m_window->SetWalkCameraDirty(false);
        m_window->SetInteractiveMode(s.mode);
        EXPECT_EQ(ModeEvents::List(), s.events) << int(s.mode);
    }
    EXPECT_EQ(m_window->GetInteractiveMode(), 13);
    // The mark was cleared before the refused mode 7, so this shows that a refused request does
    // not set it; the repeated walk request below does.
    EXPECT_FALSE(m_window->IsWalkCameraDirty());
    m_window->SetInteractiveMode(13);
    EXPECT_TRUE(m_window->IsWalkCameraDirty());
}

TEST_F(NavigationTest, MapModeLevelsTheCamera) {
    Place(World(5000.0, 0.1, 0.1), 0.8, 2.0);
    m_window->SetInteractiveMode(1);
    EXPECT_EQ(Scene().tilt, 0.0);
    EXPECT_EQ(Scene().heading, 0.0);
    // Straight down at latitude 0.1 and longitude 0.1 has the x component -cos(0.1) cos(0.1).
    EXPECT_NEAR(Scene().forward[0], -std::cos(0.1) * std::cos(0.1), 1e-9);
}

TEST_F(NavigationTest, FlightStartsOnlyInModeZero) {
    m_window->SetInteractiveMode(12);
    m_window->FlyToPose(World(2000.0, 0.01, 0.0), 0.0, 0.0);
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    m_window->SetInteractiveMode(0);
    m_window->FlyToPose(World(2000.0, 0.01, 0.0), 0.0, 0.0);
    EXPECT_EQ(Nav().autoAction, kMotionFlight);
}

TEST_F(NavigationTest, OrbitNeedsAPointNotStraightBelow) {
    // A centre straight below gives no sideways radius to circle on. The 0.001 rad used next is
    // roughly 6.4 km along the ground.
    m_window->StartOrbit(World(0.0, 0.0, 0.0));
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    m_window->StartOrbit(World(0.0, 0.0, 0.001));
    EXPECT_EQ(Nav().autoAction, kMotionOrbit);
}

TEST_F(NavigationTest, LookAtEndsLookingAtThePoint) {
    // Without a flight time the first step lands the camera, so one Navigate is enough.
    m_window->SetFlyTime(0);
    const Vector3D point = World(0.0, 0.2, 0.5);
    m_window->FlyToLookAt(point, 3000.0, 0.6, 1.0);
    Navigate(g_frameTime().load() + 1);
    const Vector3D forward(Scene().forward[0], Scene().forward[1], Scene().forward[2]);
    Vector3D toPoint = point - Eye();
    // The geodetic conversions' fast sine and cosine are good to a metre
    // at the earth's radius.
    EXPECT_NEAR(toPoint.Normalize(), 3000.0, 1.0);
    // Relies on the Normalize call above, which returned the old length and left toPoint a unit
    // vector; a dot product of 1 then means the same direction.
    EXPECT_NEAR(toPoint.Dot(forward), 1.0, 1e-6);
    EXPECT_NEAR(Scene().tilt, 0.6, 1e-9);
    EXPECT_NEAR(Scene().heading, 1.0, 1e-9);
}

} // namespace
} // namespace navtest
