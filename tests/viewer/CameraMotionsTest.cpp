/*
 * Steps the window's automatic motions by hand and compares the camera with the expected formulas.
 * A test starts a motion through the window, or by setting Nav() directly, then calls Navigate;
 * autoAction holds the running motion and returns to kMotionNone when it ends. Flights and orbits
 * are timed from flight.startTime, so their tests read that stamp after the start and pass times
 * relative to it. Pan inertia and the return to north advance by a fixed rule per Navigate call
 * instead. Finished flights also post a message, which the tests count.
 */
#include "NavigationTestWindow.h"

namespace navtest {
namespace {

using kmt::Vector3D;

class CameraMotionsTest : public NavigationTest {
protected:
    // A flight with the default settings between two points 0.01 rad apart
    // at 1000 m.
    void StartDefaultFlight() {
        Place(World(1000.0, 0.0, 0.0), 0.4, 0.0);
        m_window->FlyToPose(World(1000.0, 0.01, 0.0), 0.0, 0.0);
        ASSERT_EQ(Nav().autoAction, kMotionFlight);
        m_start = Nav().flight.startTime;
    }
    uint32_t m_start = 0;
};

TEST_F(CameraMotionsTest, FlightClimbsToTheApexAndLandsOnce) {
    StartDefaultFlight();
    // Altitude blends 0.8 of the start with 0.2 of the target, plus half the ground arc: half the
    // earth's radius times 0.01 rad is about 31,891 m, so the apex is near 32,891 m. The latitude
    // is already 0.8 of the way there, at 0.008.
    const double apexAltitude = 0.8 * 1000 + 0.2 * 1000 + 3189068.5 * 0.01;
    EXPECT_NEAR(Nav().flight.apex.x, apexAltitude, 1e-6);
    EXPECT_NEAR(Nav().flight.apex.y, 0.008, 1e-12);

    // The default flight lasts 6000 ms with its apex at 3000, so this is half way up the climb and
    // u is 0.5.
    Navigate(m_start + 1500);
    const double quarter = Geodetic(Eye()).x;
    EXPECT_GT(quarter, 1000.0);
    EXPECT_LT(quarter, apexAltitude);
    EXPECT_NEAR(Scene().tilt, 0.5 * 0.4, 1e-9); // (1 - u) x start tilt

    Navigate(m_start + 3000);
    const Vector3D atApex = Geodetic(Eye());
    EXPECT_NEAR(atApex.x, apexAltitude, 1e-6);
    EXPECT_NEAR(atApex.y, 0.008, 1e-12);
    EXPECT_EQ(Scene().tilt, 0.0);
    EXPECT_EQ(CountPosted(kFlightEndedParam, 0), 0);

    Navigate(m_start + 6000);
    EXPECT_LT(kmt::Distance(Eye(), World(1000.0, 0.01, 0.0)), 1e-6);
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    // One more step after landing, to show that the end message is not posted again.
    Navigate(m_start + 6100);
    EXPECT_EQ(CountPosted(kFlightEndedParam, 0), 1);
}

TEST_F(CameraMotionsTest, AFlightBelowTheRiseDistanceBlendsDirectly) {
    Place(World(1000.0, 0.0, 0.0), 0.4, 0.0);
    // A rise distance far beyond this flight's length, so it goes without an apex.
    m_window->SetFlyUpDistance(1e8);
    m_window->FlyToPose(World(3000.0, 0.0001, 0.0), 0.0, 0.0);
    const uint32_t start = Nav().flight.startTime;
    Navigate(start + 3000);
    const double e = 1.0 - 0.125; // 1 - (1 - t)^3 at t = 0.5
    // With e = 0.875 this is 125 + 2625 = 2750 m: altitude eases out while tilt stays linear.
    EXPECT_NEAR(Geodetic(Eye()).x, 1000.0 * (1 - e) + 3000.0 * e, 1e-6);
    EXPECT_NEAR(Scene().tilt, 0.2, 1e-9); // linear in t
}

TEST_F(CameraMotionsTest, FlyTimeZeroJumpsAndPostsAtTheFirstStep) {
    m_window->SetFlyTime(0);
    m_window->FlyToPose(World(1000.0, 0.01, 0.0), 0.3, 0.0);
    EXPECT_EQ(Nav().flight.apex, Vector3D()); // no arc without a flight time
    // No time has passed at this step, yet a flight of zero length must already count as finished.
    Navigate(Nav().flight.startTime);
    EXPECT_LT(kmt::Distance(Eye(), World(1000.0, 0.01, 0.0)), 1e-6);
    EXPECT_NEAR(Scene().tilt, 0.3, 1e-12);
    EXPECT_EQ(CountPosted(kFlightEndedParam, 0), 1);
}

TEST_F(CameraMotionsTest, AStartStampedAfterTheFrameTimeIsNotOver) {
    StartDefaultFlight();
    // Times are unsigned, so a plain subtraction would wrap from -5 to over four billion
    // milliseconds and look like a finished flight.
    Navigate(m_start - 5); // the frame's time was taken before the start
    EXPECT_EQ(Nav().autoAction, kMotionFlight);
    EXPECT_EQ(CountPosted(kFlightEndedParam, 0), 0);
}

TEST_F(CameraMotionsTest, HeadingsTurnTheShortWay) {
    struct Case {
        double start, target, expectedStart, expectedTarget;
    };
    // From 0.1 to 6.2 the direct turn is 6.1 rad, so the larger heading drops by a full turn to
    // about -0.083 and the turn shrinks to 0.183. In the second row it is the start that is
    // shifted. A turn of 2 rad is below pi and stays.
    const Case cases[] = {
        {0.1, 6.2, 0.1, 6.2 - 2 * kPi},
        {6.2, 0.1, 6.2 - 2 * kPi, 0.1},
        {1.0, 3.0, 1.0, 3.0},
    };
    for (const Case &c : cases) {
        Place(World(1000.0, 0.0, 0.0), 0.0, c.start);
        m_window->FlyToPose(World(1000.0, 0.01, 0.0), 0.0, c.target);
        EXPECT_NEAR(Nav().flight.startHeading, c.expectedStart, 1e-12) << c.start;
        EXPECT_NEAR(Nav().flight.targetHeading, c.expectedTarget, 1e-12) << c.start;
    }
    // The arrival heading is back in [0, 2 pi).
    m_window->SetFlyTime(0);
    Place(World(1000.0, 0.0, 0.0), 0.0, 0.1);
    m_window->FlyToPose(World(1000.0, 0.01, 0.0), 0.0, 6.2);
    Navigate(Nav().flight.startTime + 1);
    EXPECT_NEAR(Scene().heading, 6.2, 1e-9);
}

TEST_F(CameraMotionsTest, PanInertiaDecaysAndStops) {
    Nav().panVelocityLat = 0.05;
    Nav().panVelocityLon = -0.001;
    Nav().autoAction = kMotionPanInertia;
    double lat = Nav().panVelocityLat, lon = Nav().panVelocityLon;
    int frames = 0;
    // The frame limit keeps a motion that never ends from hanging the test.
    while (Nav().autoAction == kMotionPanInertia && frames < 100000) {
        const double latitudeBefore = Geodetic(Eye()).y;
        Navigate();
        ++frames;
        // The step that ends the motion is left out of the comparison below.
        if (Nav().autoAction != kMotionPanInertia)
            break;
        // Fast motion brakes by 0.8 a frame and slow motion by 0.99, with a different threshold on
        // each axis. The longitude starts at 0.001 and so is slow from the first frame.
        lat *= std::fabs(lat) > 0.01 ? 0.8 : 0.99;
        lon *= std::fabs(lon) > 0.02 ? 0.8 : 0.99;
        ASSERT_DOUBLE_EQ(Nav().panVelocityLat, lat) << frames;
        ASSERT_DOUBLE_EQ(Nav().panVelocityLon, lon) << frames;
        // lat has been decayed by now: the eye moves by the new velocity, and against its sign.
        ASSERT_NEAR(Geodetic(Eye()).y, latitudeBefore - lat, 1e-9) << frames;
    }
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    EXPECT_LT(std::fabs(Nav().panVelocityLat), 1e-9);
    EXPECT_LT(std::fabs(Nav().panVelocityLon), 1e-9);
    // 0.05 falls below 0.01 after 8 steps of 0.8, then 0.99 per frame.
    EXPECT_GT(frames, 1000);
}

TEST_F(CameraMotionsTest, ReturnToNorthClosesThreePercentPerFrame) {
    Place(World(1000.0, 0.0, 0.0), 0.0, 6.27);
    Nav().autoAction = kMotionNorthUp;
    int changes = 0;
    int updates = 0;
    while (Nav().autoAction == kMotionNorthUp && updates < 100) {
        const double before = Scene().heading;
        Navigate();
        ++updates;
        if (Scene().heading != before) {
            ++changes;
            // Past pi the heading closes on a full turn, so it is the gap to 2 pi that shrinks.
            EXPECT_NEAR(2 * kPi - Scene().heading, 0.97 * (2 * kPi - before), 1e-12);
        }
    }
    // Ten turns shrink the gap from about 0.0132 to 0.0097 rad; the eleventh update ends the
    // motion without turning.
    EXPECT_EQ(changes, 10);
    EXPECT_EQ(updates, 11);

    Place(World(1000.0, 0.0, 0.0), 0.0, 3.0);
    Nav().autoAction = kMotionNorthUp;
    Navigate();
    // Below pi the heading goes down towards 0 instead: 3.0 x 0.97.
    EXPECT_NEAR(Scene().heading, 2.91, 1e-12);
}

TEST_F(CameraMotionsTest, OrbitReturnsExactlyToItsStart) {
    Place(World(2000.0, 0.0, 0.0), 0.9, 0.5);
    const Vector3D startEye = Eye();
    const Vector3D startForward(Scene().forward[0], Scene().forward[1], Scene().forward[2]);
    const double startHeading = Scene().heading;
    const Vector3D centre = World(0.0, 0.0, 0.0005);
    m_window->StartOrbit(centre);
    ASSERT_EQ(Nav().autoAction, kMotionOrbit);
    const uint32_t start = Nav().flight.startTime;

    // The centre is about 3.2 km to the side, so half a turn carries the eye far from its start at
    // an unchanged distance from the centre.
    Navigate(start + 10000); // half a turn
    EXPECT_NEAR(kmt::Distance(Eye(), centre), kmt::Distance(startEye, centre), 1e-6);
    EXPECT_GT(kmt::Distance(Eye(), startEye), 100.0);

    Navigate(start + 20000);
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    // Compared exactly, so the expected value repeats the subtraction and addition: adding the
    // centre back may not round to startEye itself.
    EXPECT_EQ(Eye(), centre + (startEye - centre));
    EXPECT_EQ(Scene().forward[0], startForward.x);
    EXPECT_EQ(Scene().forward[2], startForward.z);
    EXPECT_NEAR(Scene().heading, startHeading, 1e-9);
}

} // namespace
} // namespace navtest
