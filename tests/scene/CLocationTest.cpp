/*
 * Tests how a location turns longitude, latitude, height and angles into a world position and
 * back, and how it glides between two poses. The low six flag bits of SetPosition keep single
 * parts unchanged, higher ones override the height style or request a glide. Heights depend on the
 * ground height and terrain state of the fixture's window, so tests set those before positioning.
 * A glide only advances when Update is called after the window's frame clock has moved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>

#include "SceneTestWindow.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "core/MathConstants.h"
#include "scene/CLocation.h"

namespace {

using kmt::math::kDegToRad;
using kmt::math::kHalfPi;

constexpr double kEarthRadius = 6378137.0;

// SourceToWorld converts in place, from degrees and metres of altitude to world coordinates.
kmt::Vector3D World(double lon, double lat, double alt) {
    kmt::Vector3D p(lon, lat, alt);
    CCoordSystem::SourceToWorld(p);
    return p;
}

struct Pose {
    double x, y, z, yaw, pitch, roll;
};

Pose Read(CLocation &location) {
    Pose p;
    location.GetPosition(p.x, p.y, p.z, p.yaw, p.pitch, p.roll);
    return p;
}

class CLocationTest : public SceneTest {};

TEST_F(CLocationTest, KeepFlagsLeaveTheirPartsAlone) {
    CLocation location(World(10, 20, 100), 0.1, 0.2, HeightAbsolute, L"spot");
    const kmt::Vector3D before = location.GetPosition();
    const kmt::Vector3D anglesBefore = location.GetOritation();

    // 0x3F is 0x7 for the three position parts plus 0x38 for the three angles, so all six
    // arguments are ignored and the call still succeeds.
    EXPECT_TRUE(location.SetPosition(50, 60, 70, 80, 30, 40, 0x3F));
    EXPECT_EQ(before, location.GetPosition());
    EXPECT_EQ(anglesBefore, location.GetOritation());

    EXPECT_TRUE(location.SetPosition(50, 60, 70, 80, 30, 40, 0x7));
    EXPECT_EQ(before, location.GetPosition());
    EXPECT_NEAR(80 * kDegToRad, location.GetOritation().x, 1e-12);
    EXPECT_NEAR(30 * kDegToRad, location.GetOritation().y, 1e-12);
    EXPECT_NEAR(40 * kDegToRad, location.GetOritation().z, 1e-12);
}

TEST_F(CLocationTest, AnglesAreNormalised) {
    struct Case {
        double yaw, pitch, roll;
        double expectedYaw, expectedPitch, expectedRoll; // radians
    };
    // Yaw wraps with the sign of the input, 370 to 10 and -370 to -10 degrees. Pitch is clamped to
    // 90 either way. Roll wraps into the half turn on each side, 190 to -170, while exactly 180
    // stays 180.
    const Case cases[] = {
        {370, 100, 190, std::fmod(370 * kDegToRad, 2 * kmt::math::kPi), kHalfPi, -170 * kDegToRad},
        {-370, -100, -190, std::fmod(-370 * kDegToRad, 2 * kmt::math::kPi), -kHalfPi,
         170 * kDegToRad},
        {45, 10, 180, 45 * kDegToRad, 10 * kDegToRad, 180 * kDegToRad},
    };
    for (const Case &c : cases) {
        CLocation location;
        EXPECT_TRUE(location.SetPosition(0, 0, 0, c.yaw, c.pitch, c.roll, 0x7));
        const kmt::Vector3D angles = location.GetOritation();
        EXPECT_NEAR(c.expectedYaw, angles.x, 1e-12) << c.yaw;
        EXPECT_NEAR(c.expectedPitch, angles.y, 1e-12) << c.pitch;
        EXPECT_NEAR(c.expectedRoll, angles.z, 1e-12) << c.roll;
    }
    EXPECT_NEAR(10.0, std::fmod(370 * kDegToRad, 2 * kmt::math::kPi) / kDegToRad, 1e-9);
}

TEST_F(CLocationTest, NanInAUsedValueFailsAndUnusedNanIsIgnored) {
    CLocation location;
    EXPECT_FALSE(location.SetPosition(NAN, 0, 0, 0, 0, 0, 0));
    // 0x1 keeps the longitude, so the NaN passed for it is never used. In the next call 0x7 keeps
    // only the position, so the NaN pitch does count.
    EXPECT_TRUE(location.SetPosition(NAN, 1, 2, 0, 0, 0, 0x1 | 0x38));
    EXPECT_FALSE(location.SetPosition(0, 0, 0, 0, NAN, 0, 0x7));
}

TEST_F(CLocationTest, AltitudeFollowsHeightStyleAndFlags) {
    window.groundHeight = 500.0;
    struct Case {
        HeightStyleCode style;
        uint32_t flags;
        double z;
        double expectedAltitude;
    };
    // With the ground at 500, the three non-absolute styles give 500 + 10 = 510. The flags win
    // over the style: 0x2000 makes the height absolute and 0x1000 makes it relative to the ground.
    const Case cases[] = {
        {HeightAbsolute, 0, 10, 10},
        {HeightRelativeToGround, 0, 10, 510},
        {HeightRelativeToAnchor, 0, 10, 510},
        {HeightClampToGround, 0, 10, 510},
        {HeightRelativeToGround, 0x2000, 10, 10},
        {HeightAbsolute, 0x1000, 10, 510},
    };
    for (const Case &c : cases) {
        CLocation location(World(0, 0, 0), 0, 0, c.style, L"");
        ASSERT_TRUE(location.SetPosition(30, 40, c.z, 0, 0, 0, c.flags | 0x38));
        const kmt::Vector3D p = location.GetPosition();
        // The earth is a sphere here, so the distance from the centre is the radius plus the
        // altitude at any latitude.
        EXPECT_NEAR(kEarthRadius + c.expectedAltitude, p.Length(), 1e-6)
            << c.style << " " << c.flags;
    }
}

TEST_F(CLocationTest, KeepAltitudeKeepsTheHeightAboveGroundForRelativeStyles) {
    window.groundHeight = 100.0;
    CLocation location(World(0, 0, 0), 0, 0, HeightRelativeToAnchor, L"");
    ASSERT_TRUE(location.SetPosition(10, 10, 25, 0, 0, 0, 0x38)); // 25 m above 100 m
    window.groundHeight = 300.0;
    // 0x4 keeps the height, so the 0 passed for it is ignored. What is kept is the 25 m above
    // ground, not the altitude of 125 m: over ground at 300 m this gives 325 m.
    ASSERT_TRUE(location.SetPosition(10.01, 10, 0, 0, 0, 0, 0x4 | 0x38));
    EXPECT_NEAR(kEarthRadius + 325.0, location.GetPosition().Length(), 1e-6);
    EXPECT_NEAR(25.0, Read(location).z, 1e-6);
}

TEST_F(CLocationTest, WithoutTerrainRelativeHeightsEqualAbsoluteAltitudes) {
    window.groundHeight = 500.0;
    window.terrainShown = false;
    for (HeightStyleCode style : {HeightRelativeToGround, HeightRelativeToAnchor}) {
        CLocation location(World(0, 0, 0), 0, 0, style, L"");
        ASSERT_TRUE(location.SetPosition(5, 6, 42, 0, 0, 0, 0x38));
        EXPECT_NEAR(kEarthRadius + 42.0, location.GetPosition().Length(), 1e-6);
        EXPECT_NEAR(42.0, Read(location).z, 1e-6);
        EXPECT_EQ(0.0, location.GetTerrainAltitude());
    }
    // No current window at all samples nothing either.
    SceneWindows::SetRule(nullptr);
    CLocation location(World(0, 0, 0), 0, 0, HeightRelativeToGround, L"");
    ASSERT_TRUE(location.SetPosition(5, 6, 42, 0, 0, 0, 0x38));
    EXPECT_NEAR(kEarthRadius + 42.0, location.GetPosition().Length(), 1e-6);
    // The rule is static, so it is put back for whatever runs after this check.
    SceneWindows::SetRule(&window);
}

TEST_F(CLocationTest, PositionOfTheWorldOriginReadsAsZeros) {
    CLocation location;
    // The centre of the world has no longitude or latitude, so zeros are the agreed answer.
    location.SetPosition(kmt::Vector3D());
    const Pose p = Read(location);
    EXPECT_EQ(0.0, p.x);
    EXPECT_EQ(0.0, p.y);
    EXPECT_EQ(0.0, p.z);
}

TEST_F(CLocationTest, GetPositionExChoosesTheAltitudeByFlags) {
    window.groundHeight = 100.0;
    CLocation location(World(0, 0, 0), 0, 0, HeightRelativeToGround, L"");
    ASSERT_TRUE(location.SetPosition(1, 2, 20, 0, 0, 0, 0x38)); // absolute 120
    double x, y, z, yaw, pitch, roll;
    struct Case {
        uint32_t in;
        double z;
        uint32_t out;
    };
    // Without flags or with 0x1000 the height above ground is returned, 20; with 0x2000 it is the
    // altitude, 100 + 20 = 120. The flags come back as 0x1000 each time, telling the location's
    // own style and not which height was delivered.
    for (const Case &c :
         {Case{0, 20, 0x1000}, Case{0x1000, 20, 0x1000}, Case{0x2000, 120, 0x1000}}) {
        // A fresh copy for each case, because the call overwrites its argument.
        uint32_t flags = c.in;
        location.GetPositionEx(x, y, z, yaw, pitch, roll, flags);
        EXPECT_NEAR(c.z, z, 1e-6) << c.in;
        EXPECT_EQ(c.out, flags);
    }
}

// The test thread steps the glides as the window's render thread does, with
// the window's frame values installed: the clock it sets is the window's.
class SmoothMoveTest : public CLocationTest {
protected:
    // The order matters: the window's frame values must be installed before the clock is set, or
    // another clock would be set. TearDown removes them before the window's own teardown.
    void SetUp() override {
        CLocationTest::SetUp();
        m_renderThread.emplace(window.frame);
        g_frameTime() = 100000;
    }
    void TearDown() override {
        m_renderThread.reset();
        CLocationTest::TearDown();
    }
    void AdvanceAndUpdate(CLocation &location, uint32_t ms) {
        g_frameTime() += ms;
        location.Update();
    }

private:
    std::optional<FrameContextScope> m_renderThread;
};

// The host positions objects from a thread of its own, where no window's
// frame is installed and the thread's own clock never runs: the glide is
// timed by the current window's clock, which steps it, so it glides instead
// of landing on the first step.
TEST_F(SmoothMoveTest, AGlideTheHostStartsRunsOnTheWindowsClock) {
    CLocation location(World(0, 0, 0), 0, 0, HeightAbsolute, L"");
    // 0x4000 asks for a glide. Joining the thread before the location is read keeps the two
    // threads from using it at the same time.
    std::thread host([&] { EXPECT_TRUE(location.SetPosition(2, 0, 0, 0, 0, 0, 0x38 | 0x4000)); });
    host.join();
    ASSERT_TRUE(location.IsMoving());
    EXPECT_NEAR(0.0, Read(location).x, 1e-9);
    // A quarter of the first glide's 10 s: a quarter of the way along the
    // chord, which the longitude follows closely over 2 degrees.
    AdvanceAndUpdate(location, 2500);
    EXPECT_TRUE(location.IsMoving());
    EXPECT_NEAR(0.5, Read(location).x, 1e-3);
    AdvanceAndUpdate(location, 7500);
    EXPECT_FALSE(location.IsMoving());
    EXPECT_NEAR(2.0, Read(location).x, 1e-9);
}

TEST_F(SmoothMoveTest, GlideTurnsTheShortWayThroughNorth) {
    CLocation location;
    ASSERT_TRUE(location.SetPosition(0, 0, 0, 350, 0, 0, 0x7));
    // From 350 to 10 the short way is 20 degrees forward through north; plain interpolation of the
    // numbers would turn 340 degrees back.
    ASSERT_TRUE(location.SetPosition(0, 0, 0, 10, 0, 0, 0x7 | 0x4000));
    EXPECT_TRUE(location.IsMoving());
    EXPECT_NEAR(350 * kDegToRad, location.GetOritation().x, 1e-9); // the glide starts here

    double previousDegrees = 350;
    bool passedNorth = false;
    for (int step = 0; step < 10; ++step) {
        AdvanceAndUpdate(location, 1000);
        // The stored yaw may be negative or beyond a full turn; adding 360 before the remainder
        // maps -10 to 350, for example.
        double degrees = std::fmod(location.GetOritation().x / kDegToRad + 360.0, 360.0);
        // Every step stays within the 20 degrees around north.
        EXPECT_TRUE(degrees >= 349.999 || degrees <= 10.001) << degrees;
        // A drop of more than 180 between steps can only be the jump from just below 360 to just
        // above 0.
        if (degrees < previousDegrees - 180)
            passedNorth = true;
        previousDegrees = degrees;
    }
    EXPECT_TRUE(passedNorth);
    EXPECT_FALSE(location.IsMoving());
    EXPECT_NEAR(10.0, location.GetOritation().x / kDegToRad, 1e-6);
}

TEST_F(SmoothMoveTest, SecondSmoothMoveSnapsToTheFirstTargetAndGlidesAtTheCallRate) {
    CLocation location(World(0, 0, 0), 0, 0, HeightAbsolute, L"");
    ASSERT_TRUE(location.SetPosition(1, 0, 0, 0, 0, 0, 0x38 | 0x4000));
    g_frameTime() += 500;
    ASSERT_TRUE(location.SetPosition(2, 0, 0, 0, 0, 0, 0x38 | 0x4000));
    // The second call comes 500 ms after the first, and that interval becomes the new glide's
    // duration. The unfinished first glide is completed at once, so the new one starts at
    // longitude 1.
    EXPECT_EQ(500u, location.GetMoveDuration());
    const kmt::Vector3D first = World(1, 0, 0);
    EXPECT_NEAR(0.0, kmt::Distance(first, location.GetPosition()), 1e-6);

    AdvanceAndUpdate(location, 250);
    // Half way along the chord between two points on the equator lies exactly the middle
    // longitude, so the tolerance can be tight.
    EXPECT_NEAR(1.5, Read(location).x, 1e-6);
    AdvanceAndUpdate(location, 250);
    EXPECT_FALSE(location.IsMoving());
    EXPECT_NEAR(2.0, Read(location).x, 1e-9);
}

// A copy made mid-glide has ends of its own: it lands where the original was
// heading then, whatever the original is sent to afterwards.
TEST_F(SmoothMoveTest, ACopyMadeMidGlideFinishesItOnItsOwn) {
    CLocation location(World(0, 0, 0), 0, 0, HeightAbsolute, L"");
    ASSERT_TRUE(location.SetPosition(2, 0, 0, 0, 0, 0, 0x38 | 0x4000));
    AdvanceAndUpdate(location, 1000);
    CLocation copy(location);
    EXPECT_TRUE(copy.IsMoving());
    ASSERT_TRUE(location.SetPosition(5, 0, 0, 0, 0, 0, 0x38 | 0x4000));

    // Together with the 1000 ms before the copy, this completes the 10 s of the glide the copy
    // took over; the original's newer glide is over by then too.
    g_frameTime() += 9000;
    copy.Update();
    EXPECT_FALSE(copy.IsMoving());
    EXPECT_NEAR(2.0, Read(copy).x, 1e-9);
    location.Update();
    EXPECT_FALSE(location.IsMoving());
    EXPECT_NEAR(5.0, Read(location).x, 1e-9);
}

TEST_F(CLocationTest, RotationMatrixRowsAreEastNorthUp) {
    CLocation location; // (R, 0, 0): east is +y, north +z, up +x
    kmt::Matrix4D m;
    location.GetRSMatrix(m);
    // Four values to a row: east is (0, 1, 0), north (0, 0, 1) and up (1, 0, 0).
    const double expected[] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], m.m[i], 1e-12) << i;

    // Yaw 90 turns clockwise seen from above: east becomes south.
    location.SetPosition(0, 0, 0, 90, 0, 0, 0x7);
    location.GetRSMatrix(m);
    // Index 2 is the z of the first row, now pointing south; index 5 is the y of the second row,
    // so north has become east.
    EXPECT_NEAR(-1.0, m.m[2], 1e-12);
    EXPECT_NEAR(1.0, m.m[5], 1e-12);
}

} // namespace
