// Moving objects travelling their waypoints on a frame clock the tests set.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "models/CCharacter.h"
#include "models/CDynamicObject.h"
#include "primitives/TopDownView.h"
#include "scene/ObjectManager.h"
#include "scene/SceneTestWindow.h"
#include "support/TempFolder.h"

namespace {

using kmt::Vector3D;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadius = 6378137.0;
constexpr uint32_t kFrameMs = 40;

// The motion hook as the derived character sees it.
class RecordingMover : public CDynamicObject {
public:
    std::vector<DynamicAction> actions;
    using CDynamicObject::Update;

protected:
    void Action(DynamicAction action) override { actions.push_back(action); }
};

// Longitude of a point `metres` east of longitude 0 along the equator.
double EastDegrees(double metres, double altitude = 0.0) {
    return metres / (kRadius + altitude) * 180.0 / kPi;
}

double Altitude(const Vector3D &world) {
    return world.Length() - kRadius;
}

class CDynamicObjectTest : public ::testing::Test {
protected:
    void SetUp() override { g_frameTime() = 50000; }
    void Frames(RecordingMover &mover, uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += kFrameMs) {
            g_frameTime() = g_frameTime().load() + kFrameMs;
            mover.Update();
        }
    }
    RecordingMover m_mover;
};

TEST_F(CDynamicObjectTest, ANewObjectIsAStoppedPlainModel) {
    EXPECT_EQ(m_mover.GetMotionState(), CDynamicObject::kStopped);
    EXPECT_EQ(m_mover.GetMotionStyle(), DynamicPlain);
    EXPECT_EQ(m_mover.GetDynamicType(), DynamicShowsModel);
    EXPECT_EQ(m_mover.GetHeightStyle(), HeightAbsolute);
    EXPECT_NEAR(m_mover.GetTurnSpeed(), 50.0, 1e-12);
    EXPECT_EQ(m_mover.GetUpdateRate(), 1.0f);
    for (int code : {1, 2}) {
        m_mover.SetHeightStyle(static_cast<HeightStyleCode>(code));
        EXPECT_EQ(m_mover.GetHeightStyle(), HeightAbsolute) << code;
    }
    m_mover.SetHeightStyle(HeightRelativeToGround);
    EXPECT_EQ(m_mover.GetHeightStyle(), HeightRelativeToGround);
    m_mover.SetTurnSpeed(0.0);
    EXPECT_NEAR(m_mover.GetTurnSpeed(), 50.0, 1e-12);
}

TEST_F(CDynamicObjectTest, WaypointIndicesAppendInsertOrAreIgnored) {
    for (int i = 0; i < 3; ++i) {
        m_mover.AddWaypoint(EastDegrees(100.0 * i), 0, 10, 5, -1);
        // A stopped object stands on each waypoint as it is added.
        EXPECT_NEAR(m_mover.GetPosition().y, 100.0 * i * (kRadius + 10) / (kRadius + 10), 1e-3);
    }
    struct Case {
        int32_t index;
        int32_t count;
    } cases[] = {{5, 3}, {-2, 3}, {-1, 4}, {4, 5}, {0, 6}};
    for (const Case &c : cases) {
        m_mover.AddWaypoint(EastDegrees(1000.0 + c.count), 0, 10, 7, c.index);
        EXPECT_EQ(m_mover.GetNumberOfWaypoint(), c.count) << c.index;
    }
    double x = -1, y = -1, z = -1, speed = -1;
    m_mover.GetWaypoint(6, x, y, z, speed);
    EXPECT_EQ(speed, -1.0);
    m_mover.GetWaypoint(0, x, y, z, speed);
    EXPECT_NEAR(x, EastDegrees(1006.0), 1e-12);
    EXPECT_NEAR(z, 10.0, 1e-6);
    EXPECT_EQ(speed, 7.0);
}

TEST_F(CDynamicObjectTest, AMoveBelowATenthOfAMillimetreChangesNothing) {
    const Vector3D start = m_mover.GetPosition();
    EXPECT_FALSE(m_mover.UpdatePosition(start + Vector3D(0.000003, 0.000003, 0.000003)));
    EXPECT_EQ(m_mover.GetPosition().x, start.x);
    EXPECT_TRUE(m_mover.UpdatePosition(start + Vector3D(0.0, 0.001, 0.0)));
}

TEST_F(CDynamicObjectTest, TravelsAtTheWaypointsSpeedAndLandsExactlyOnOvershoot) {
    m_mover.AddWaypoint(0, 0, 0, 45, -1);
    m_mover.AddWaypoint(EastDegrees(1000.0), 0, 0, 45, -1);
    m_mover.RestartRoute(0);
    const Vector3D start = m_mover.GetWaypoints()[0].position;
    Frames(m_mover, 10000);
    EXPECT_NEAR((m_mover.GetPosition() - start).Length(), 450.0, 0.5);
    EXPECT_EQ(m_mover.GetCurrentWaypoint(), 0);
    // One interval long enough for the rest of the leg and more.
    g_frameTime() = g_frameTime().load() + 60000;
    m_mover.Update();
    const Vector3D end = m_mover.GetWaypoints()[1].position;
    EXPECT_EQ(m_mover.GetPosition().x, end.x);
    EXPECT_EQ(m_mover.GetPosition().y, end.y);
    EXPECT_EQ(m_mover.GetCurrentWaypoint(), 1);
}

TEST_F(CDynamicObjectTest, AnOpenRouteStopsBackAtItsFirstWaypointACircularOneGoesOn) {
    for (bool circular : {false, true}) {
        RecordingMover mover;
        mover.SetCircularRout(circular);
        mover.AddWaypoint(0, 0, 0, 100, -1);
        mover.AddWaypoint(EastDegrees(200.0), 0, 0, 100, -1);
        mover.AddWaypoint(EastDegrees(200.0), 0.001, 0, 100, -1);
        mover.RestartRoute(0);
        Frames(mover, 20000);
        if (circular) {
            EXPECT_EQ(mover.GetMotionState(), CDynamicObject::kMoving);
            EXPECT_EQ(mover.actions, std::vector<DynamicAction>{DynamicStarts});
        } else {
            EXPECT_EQ(mover.GetMotionState(), CDynamicObject::kStopped);
            EXPECT_EQ(mover.GetCurrentWaypoint(), 0);
            EXPECT_NEAR((mover.GetPosition() - mover.GetWaypoints()[0].position).Length(), 0.0,
                        1e-6);
            EXPECT_EQ(mover.actions, (std::vector<DynamicAction>{DynamicStarts, DynamicStops}));
        }
    }
}

TEST_F(CDynamicObjectTest, CoincidingWaypointsOfACircularRouteDoNotHoldTheFrame) {
    m_mover.SetCircularRout(true);
    m_mover.AddWaypoint(0, 0, 0, 10, -1);
    m_mover.AddWaypoint(0, 0, 0.0, 10, -1);
    m_mover.AddWaypoint(0, 0, 0.0, 10, -1);
    m_mover.RestartRoute(0);
    Frames(m_mover, 200); // returns
    EXPECT_EQ(m_mover.GetMotionState(), CDynamicObject::kMoving);
}

TEST_F(CDynamicObjectTest, ZeroSpeedsStopUntilTheNextTargetGetsASpeed) {
    m_mover.AddWaypoint(0, 0, 0, 0, -1);
    m_mover.AddWaypoint(EastDegrees(500.0), 0, 0, 0, -1);
    m_mover.RestartRoute(0);
    Frames(m_mover, 400);
    EXPECT_EQ(m_mover.GetMotionState(), CDynamicObject::kStopped);
    const Vector3D start = m_mover.GetWaypoints()[0].position;
    EXPECT_NEAR((m_mover.GetPosition() - start).Length(), 0.0, 1e-9);
    m_mover.ModifyWaypoint(1, EastDegrees(500.0), 0, 0, 20);
    EXPECT_EQ(m_mover.GetMotionState(), CDynamicObject::kMoving);
    EXPECT_EQ(m_mover.actions,
              (std::vector<DynamicAction>{DynamicStarts, DynamicStops, DynamicStarts}));
    Frames(m_mover, 2000);
    EXPECT_GT((m_mover.GetPosition() - start).Length(), 1.0);
}

TEST_F(CDynamicObjectTest, BankingRollsAtMost54DegreesAndLevelsOutOnceAligned) {
    m_mover.SetMotionStyle(DynamicBanks);
    m_mover.SetTurnSpeed(10.0);
    m_mover.SetCircularRout(true);
    m_mover.AddWaypoint(0, 0, 100, 50, -1);
    m_mover.AddWaypoint(EastDegrees(2000.0), 0, 100, 50, -1);
    m_mover.AddWaypoint(EastDegrees(2000.0), 0.05, 100, 50, -1);
    m_mover.RestartRoute(0);
    const double limit = static_cast<float>(0.6 * kPi / 2.0);
    double largest = 0.0;
    std::vector<double> rolls;
    for (int frame = 0; frame < 3000; ++frame) {
        Frames(m_mover, kFrameMs);
        const double roll = m_mover.GetOritation().z;
        largest = std::max(largest, std::fabs(roll));
        rolls.push_back(roll);
    }
    EXPECT_LE(largest, limit);
    EXPECT_GT(largest, 0.5);
    // Levelling out: the roll falls by the frame's seconds, never faster.
    bool levelled = false;
    for (size_t i = 1; i < rolls.size(); ++i) {
        const double fall = std::fabs(rolls[i - 1]) - std::fabs(rolls[i]);
        EXPECT_LE(fall, 0.04 + 1e-9);
        if (std::fabs(fall - 0.04) < 1e-9)
            levelled = true;
    }
    EXPECT_TRUE(levelled);
}

TEST_F(CDynamicObjectTest, FollowingTheTerrainKeepsAboveTheGroundAndLeavingItReturnsToTheRoute) {
    m_mover.SetMotionStyle(DynamicFollowsTerrain);
    m_mover.AddWaypoint(0, 0, -50, 20, -1);
    m_mover.AddWaypoint(EastDegrees(1000.0), 0, -50, 20, -1);
    m_mover.RestartRoute(0);
    for (int frame = 0; frame < 50; ++frame) {
        Frames(m_mover, kFrameMs);
        EXPECT_GE(Altitude(m_mover.GetPosition()), -1e-6);
    }
    const Vector3D onGround = m_mover.GetPosition();
    m_mover.SetMotionStyle(DynamicPlain);
    EXPECT_NEAR(Altitude(m_mover.GetPosition()), -50.0, 1e-3);
    // The same place along the leg, only lower.
    const Vector3D a = onGround, b = m_mover.GetPosition();
    EXPECT_NEAR((a * (1.0 / a.Length()) - b * (1.0 / b.Length())).Length(), 0.0, 1e-9);
}

TEST_F(CDynamicObjectTest, AMissingModelFilePassesOnTheModelsCode) {
    test::TempFolder folder;
    EXPECT_EQ(m_mover.SetFileName((folder / "missing.obj").wstring()), CModel::kMissingFile);
    EXPECT_FALSE(m_mover.GetModel().IsMeshLoaded());
    m_mover.SetDynamicType(DynamicShowsTextLabel);
    EXPECT_EQ(m_mover.SetFileName(L"other.obj"), 0);
    EXPECT_EQ(m_mover.GetFileName(), L"");
}

// A label object shows its text or image label: the file, text, font and
// scale live in the label's description, and every step of the route
// carries the label along with the object's place and orientation.
TEST_F(CDynamicObjectTest, ALabelObjectKeepsItsLookInTheLabelAndCarriesItAlong) {
    const struct {
        DynamicObjectType type;
        const wchar_t *file; // what GetFileName answers after SetFileName
    } cases[] = {{DynamicShowsTextLabel, L""}, {DynamicShowsImageLabel, L"flag.png"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.type));
        RecordingMover mover;
        mover.SetDynamicType(c.type);
        EXPECT_EQ(mover.SetFileName(L"flag.png"), 0);
        EXPECT_EQ(mover.GetFileName(), c.file);
        mover.SetText(L"bus 12");
        mover.SetFontName(L"Liberation Sans");
        mover.SetFontSize(18);
        mover.SetFontStyle(1);
        const _LabelStruct text = mover.GetTextLabel().GetLabelInfo();
        EXPECT_EQ(text.text, L"bus 12");
        EXPECT_EQ(text.fontName, L"Liberation Sans");
        EXPECT_EQ(text.fontSize, 18);
        EXPECT_EQ(text.fontStyle, 1);
        // Travelling labels have no leader line.
        EXPECT_EQ(text.leaderMode, 0u);
        EXPECT_EQ(mover.GetImageLabel().GetLabelInfo().leaderMode, 0u);
        EXPECT_EQ(mover.GetText(), L"bus 12");
        mover.SetScaleFactor(3.0);
        EXPECT_EQ(mover.GetScaleFactor(), 3.0);
        EXPECT_EQ(mover.GetImageLabel().GetLabelInfo().scaleFactor, 3.0);
        mover.SetFgColor(0x123456);
        EXPECT_EQ(mover.GetTextLabel().GetFgColor(), 0x123456u);

        mover.AddWaypoint(0, 0, 100, 45, -1);
        mover.AddWaypoint(EastDegrees(1000.0), 0, 100, 45, -1);
        mover.RestartRoute(0);
        Frames(mover, 4000);
        LabelBase &label = c.type == DynamicShowsTextLabel
                               ? static_cast<LabelBase &>(mover.GetTextLabel())
                               : mover.GetImageLabel();
        double x[6], l[6];
        mover.GetPosition(x[0], x[1], x[2], x[3], x[4], x[5]);
        label.GetPosition(l[0], l[1], l[2], l[3], l[4], l[5]);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(l[i], x[i], 1e-6) << i;
        EXPECT_GT(x[0], EastDegrees(100.0)); // it did travel
    }
}

class MovingObjectFactoryTest : public SceneTest {};

// The factory makes moving objects and characters at their fixed start
// places, with the look asked for, in the group asked for.
TEST_F(MovingObjectFactoryTest, MakesMovingObjectsAndCharactersAtTheirStartPlaces) {
    CDynamicObject *bus = ObjectManager::CreateDynamicObject(
        Window(), DynamicBanks, DynamicShowsTextLabel, L"", 2.0, HeightAbsolute, "__ROOT__",
        L"bus");
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->GetPosition().x, 5102509.600000001);
    EXPECT_EQ(bus->GetPosition().y, 0.0);
    EXPECT_EQ(bus->GetMotionStyle(), DynamicBanks);
    EXPECT_EQ(bus->GetDynamicType(), DynamicShowsTextLabel);
    EXPECT_EQ(bus->GetScaleFactor(), 2.0);
    // Styles other than the plain one the character starts with reach it;
    // the type argument changes nothing (a character shows its skin).
    for (DynamicMotionStyle style : {DynamicFollowsTerrain, DynamicBanks}) {
        CCharacter *walker = ObjectManager::CreateCharacter(
            Window(), style, DynamicShowsImageLabel, L"", 1.0, HeightAbsolute, "__ROOT__",
            L"walker");
        ASSERT_NE(walker, nullptr);
        EXPECT_EQ(walker->GetPosition().x, 5740323.3);
        EXPECT_EQ(walker->GetType(), CCharacter::kType);
        EXPECT_EQ(walker->GetMotionStyle(), style);
        EXPECT_EQ(walker->GetDynamicType(), DynamicShowsModel);
    }
    EXPECT_EQ(ObjectManager::CreateDynamicObject(Window(), DynamicPlain, DynamicShowsModel, L"",
                                                 1.0, HeightAbsolute, "no such group", L"x"),
              nullptr);
}

// A host restarts a route from a thread of its own, where no window's frame
// is installed and the thread's own clock never runs. The object is timed by
// the current window's clock, which its render thread (the test thread here,
// with the window's frame installed) steps it by: one frame later it is one
// frame along its first leg, not at the leg's end.
TEST_F(MovingObjectFactoryTest, ARouteTheHostRestartsRunsOnTheWindowsClock) {
    FrameContextScope renderThread(window.frame);
    g_frameTime() = 50000;
    RecordingMover mover;
    mover.AddWaypoint(0, 0, 0, 45, -1);
    mover.AddWaypoint(EastDegrees(1000.0), 0, 0, 45, -1);
    std::thread host([&] { mover.RestartRoute(0); });
    host.join();
    const Vector3D start = mover.GetWaypoints()[0].position;
    g_frameTime() = g_frameTime().load() + kFrameMs;
    mover.Update();
    EXPECT_EQ(mover.GetCurrentWaypoint(), 0);
    EXPECT_EQ(mover.GetMotionState(), CDynamicObject::kMoving);
    EXPECT_NEAR((mover.GetPosition() - start).Length(), 45.0 * kFrameMs / 1000.0, 0.01);
}

// The route's debugging look from straight above: waypoints A (the object's
// place), B 150 m east and C 150 m north of B, the object heading for B.
// The strip runs A, B, C in yellow; the red lines go to B (under the strip)
// and to C, the diagonal.
TEST(CDynamicObjectRouteDrawing, WaypointsInYellowAndTheLegsAheadInRed) {
    struct RouteDrawer : CDynamicObject {
        using CDynamicObject::DrawRoute;
    };
    constexpr int kSize = 64; // 400 m across: 6.25 m a pixel, A in the middle
    test::OffscreenTarget target(kSize, kSize);
    ASSERT_TRUE(target.IsValid());
    const auto isYellow = [](uint32_t rgba) {
        return (rgba >> 24) > 200 && ((rgba >> 16) & 0xFF) > 200 && ((rgba >> 8) & 0xFF) < 50;
    };
    const auto isRed = [](uint32_t rgba) {
        return (rgba >> 24) > 200 && ((rgba >> 16) & 0xFF) < 50 && ((rgba >> 8) & 0xFF) < 50;
    };
    const double east = EastDegrees(150.0), north = EastDegrees(150.0);

    // A stopped object stands at the waypoint added last: A comes last, in
    // front of B and C.
    RouteDrawer mover;
    mover.AddWaypoint(east, 0.0, 0.0, 10.0, 0);
    test::LoadTopDownView(1000, 400, false);
    mover.DrawRoute();
    glFinish();
    EXPECT_EQ(target.CountPixelsOtherThan(0x000000FFu), 0) << "one waypoint draws nothing";

    mover.AddWaypoint(east, north, 0.0, 10.0, 1);
    mover.AddWaypoint(0.0, 0.0, 0.0, 10.0, 0);
    mover.SetCurrentWaypoint(1);
    test::LoadTopDownView(1000, 400, false);
    mover.DrawRoute();
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    int yellowOnBC = 0, redOnDiagonal = 0, redElsewhere = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint32_t rgba = target.PixelRGBA(x, y);
            const bool onDiagonal = std::abs(x - y) <= 1 && x >= 31 && x <= 56;
            if (isYellow(rgba) && x >= 55 && x <= 56 && y > 33 && y < 55)
                ++yellowOnBC;
            // The red line to B may show over the strip's A-B leg.
            const bool onAB = y >= 31 && y <= 32 && x >= 31 && x <= 57;
            if (isRed(rgba) && onDiagonal)
                ++redOnDiagonal;
            else if (isRed(rgba) && !onAB)
                ++redElsewhere;
        }
    EXPECT_GE(yellowOnBC, 15);
    EXPECT_GE(redOnDiagonal, 15);
    EXPECT_EQ(redElsewhere, 0);
    // The depth test is left as the caller had it.
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

} // namespace
