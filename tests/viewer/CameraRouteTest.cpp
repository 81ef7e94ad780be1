#include "NavigationTestWindow.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "models/CTerrainRoute.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectRegistry.h"
#include "scene/ResPacker.h"
#include "scene/SceneLock.h"
#include "support/TempFolder.h"
#include "support/VideoFileProbe.h"
#include "viewer/WindowRegistry.h"

// Camera routes flown in a real render window (without its render thread:
// each test steps navigation as the frame would, on a frame clock it sets).
namespace navtest {
namespace {

using kmt::Vector3D;

constexpr uint32_t kStart = 100000;

// Source coordinates: longitude and latitude in degrees, altitude in metres.
Vector3D Source(double longitude, double latitude, double altitude) {
    return {longitude, latitude, altitude};
}

class CameraRouteTest : public RouteNavigationTest {
protected:
    CameraRouteTest() : RouteNavigationTest(kStart) {}

    void SetUp() override {
        RouteNavigationTest::SetUp();
        DrainMessages();
    }
    void TearDown() override {
        m_route.reset();
        RouteNavigationTest::TearDown();
    }

    // Two waypoints straight above (0, 0): `distance` metres apart.
    void MakeVerticalRoute(double speed0, double speed1, double distance = 1000.0) {
        Add(Source(0, 0, 1000.0), 0, 0, speed0);
        Add(Source(0, 0, 1000.0 + distance), 0, 0, speed1);
    }
    bool Add(Vector3D p, double yaw, double pitch, double speed, double roll = 0.0) {
        return m_route->AddWaypoint(p, yaw, pitch, roll, 0.0, -89.0, speed, L"");
    }
    double Altitude() const { return m_window->Scene().Eye().Length() - kEarthRadius; }
    Vector3D Direction() const { return m_window->GetRouteCamera().direction; }
    int DrainMessages() {
        int notices = 0;
        platform::WindowMessage message;
        while (platform::PeekMessage(&message, m_hWnd, true))
            if (message.message == kViewerNotifyMessage && message.wParam == 1)
                ++notices;
        return notices;
    }

    // Ended as the tree ends its routes: the window may still share one.
    std::unique_ptr<CTerrainRoute, RouteDiscard> m_route = MakeRoute();

    static std::unique_ptr<CTerrainRoute, RouteDiscard> MakeRoute() {
        return std::unique_ptr<CTerrainRoute, RouteDiscard>(
            new CTerrainRoute(HeightAbsolute, L"route"));
    }
};

struct TimingCase {
    double speed0, speed1;
    uint32_t arrival;      // ms
    double acceleration;   // m/s² of the first leg
    uint32_t probe;        // ms into the flight
    double covered;        // m flown by then
};

class CameraRouteTimingTest : public CameraRouteTest,
                              public ::testing::WithParamInterface<TimingCase> {};

TEST_P(CameraRouteTimingTest, LegsTakeTheTimeTheirSpeedsGive) {
    const TimingCase &c = GetParam();
    MakeVerticalRoute(c.speed0, c.speed1);
    EXPECT_EQ(m_route->ComputeTotalTime(), c.arrival);
    EXPECT_EQ(m_route->GetWaypoints()[1].arrivalTime, c.arrival);
    EXPECT_NEAR(m_route->GetWaypoints()[0].acceleration, c.acceleration, 1e-9);
    ASSERT_TRUE(m_route->Play());
    Run(c.probe);
    EXPECT_EQ(m_route->GetFlightTime(), c.probe);
    EXPECT_NEAR(Altitude(), 1000.0 + c.covered, 1e-3);
}

// Both speeds 0: the leg is flown at 1 m/s instead of never ending.
INSTANTIATE_TEST_SUITE_P(Speeds, CameraRouteTimingTest,
                         ::testing::Values(TimingCase{100, 100, 10000, 0.0, 5000, 500.0},
                                           TimingCase{0, 100, 20000, 5.0, 10000, 250.0},
                                           TimingCase{0, 0, 1000000, 0.0, 10000, 10.0}));

// The host plays a route from its own thread, whose clock never runs: the
// flight is timed by the window's clock, so some frames later the camera is
// that far along the first leg instead of at the route's end.
TEST_F(CameraRouteTest, ARouteTheHostPlaysFliesOnTheWindowsClock) {
    MakeVerticalRoute(100, 100);
    OnHostThread([&] { EXPECT_TRUE(m_route->Play()); });
    Run(400);
    EXPECT_EQ(m_route->GetPlayStatus(), CTerrainRoute::kPlaying);
    EXPECT_EQ(m_route->GetFlightTime(), 400u);
    EXPECT_NEAR(Altitude(), 1040.0, 1e-3);
}

TEST_F(CameraRouteTest, WaypointEditsRefuseCoincidingPointsAndBadIndices) {
    MakeVerticalRoute(100, 100);
    EXPECT_FALSE(Add(Source(0, 0, 2000.0), 0, 0, 10));
    EXPECT_EQ(m_route->GetNumberOfWaypoints(), 2);
    Vector3D p = Source(0, 0, 1000.0);
    EXPECT_FALSE(m_route->InsertWaypoint(1, p, 0, 0, 0, 0, 0, 1, L""));
    p = Source(0, 0, 2000.0);
    EXPECT_FALSE(m_route->ModifyWaypoint(0, p, 0, 0, 0, 0, 0, 1, L""));
    p = Source(0, 0, 1500.0);
    EXPECT_FALSE(m_route->ModifyWaypoint(2, p, 0, 0, 0, 0, 0, 1, L""));
    EXPECT_TRUE(m_route->InsertWaypoint(1, p, 0, 0, 0, 0, 0, 1, L"middle"));
    EXPECT_EQ(m_route->GetNumberOfWaypoints(), 3);
    EXPECT_FALSE(m_route->DeleteWaypoint(3));
    EXPECT_TRUE(m_route->DeleteWaypoint(1));
    EXPECT_EQ(m_route->GetNumberOfWaypoints(), 2);

    struct { int32_t index; int32_t expected; } currentCases[] = {{0, -1}, {1, 1}, {-1, -1},
                                                                  {2, -1}, {-5, -1}};
    for (const auto &c : currentCases) {
        m_route->SetCurrentWaypoint(c.index);
        EXPECT_EQ(m_route->GetCurrentWaypoint(), c.expected) << c.index;
    }
}

TEST_F(CameraRouteTest, AnglesAreStoredWrappedAndClamped) {
    struct Case {
        double yaw, pitch, roll;
        double yawOut, pitchOut, rollOut;
    } cases[] = {{-90, 120, 200, 270, 90, 180},
                 {370, -100, -190, 10, -90, -180},
                 {45, 30, 10, 45, 30, 10}};
    double altitude = 1000.0;
    for (const Case &c : cases) {
        ASSERT_TRUE(Add(Source(10, 20, altitude += 100.0), c.yaw, c.pitch, 5, c.roll));
        const int32_t index = m_route->GetNumberOfWaypoints() - 1;
        Vector3D p;
        double yaw, pitch, roll, heading, tilt, speed;
        std::wstring name;
        ASSERT_TRUE(m_route->GetWaypoint(index, p, yaw, pitch, roll, heading, tilt, speed, name));
        EXPECT_NEAR(yaw, c.yawOut, 1e-9);
        EXPECT_NEAR(pitch, c.pitchOut, 1e-9);
        EXPECT_NEAR(roll, c.rollOut, 1e-9);
        EXPECT_NEAR(tilt, -89.0, 1e-9);
        EXPECT_EQ(speed, 5.0);
        EXPECT_NEAR(p.x, 10.0, 1e-9);
        EXPECT_NEAR(p.y, 20.0, 1e-9);
        EXPECT_NEAR(p.z, altitude, 1e-6);
    }
}

TEST_F(CameraRouteTest, HeadingsTurnTheShortWayAndEastIsPositive) {
    // Level views (no camera offset) along a leg at the equator, with the
    // heading half way between the two waypoints' at the leg's middle.
    struct Case {
        double yaw0, yaw1;
        Vector3D expected; // direction at half the leg
    } cases[] = {{350, 10, {0, 0, 1}}, {80, 100, {0, 1, 0}}, {10, 350, {0, 0, 1}}};
    for (const Case &c : cases) {
        m_route = MakeRoute();
        m_route->SetUseCameraOffset(false);
        ASSERT_TRUE(Add(Source(0, 0, 1000.0), c.yaw0, 0, 100));
        ASSERT_TRUE(Add(Source(0, 0, 2000.0), c.yaw1, 0, 100));
        ASSERT_TRUE(m_route->Play());
        Run(5000);
        const Vector3D d = Direction();
        EXPECT_NEAR(d.x, c.expected.x, 1e-6) << c.yaw0 << " -> " << c.yaw1;
        EXPECT_NEAR(d.y, c.expected.y, 1e-6) << c.yaw0 << " -> " << c.yaw1;
        EXPECT_NEAR(d.z, c.expected.z, 1e-6) << c.yaw0 << " -> " << c.yaw1;
        m_route->Stop();
    }
}

TEST_F(CameraRouteTest, PlayNeedsWaypointsAndOneWaypointOnlyPlacesTheCamera) {
    EXPECT_FALSE(m_route->Play());
    ASSERT_TRUE(Add(Source(30, 40, 5000.0), 0, 0, 10));
    EXPECT_TRUE(m_route->Play());
    EXPECT_EQ(m_route->GetPlayStatus(), CTerrainRoute::kStopped);
    EXPECT_NE(Nav().autoAction, kMotionTerrainRoute);
    Run(200);
    EXPECT_NEAR(Altitude(), 5000.0, 1.0);
    const Vector3D g = Geodetic(m_window->Scene().Eye());
    EXPECT_NEAR(g.y * 180.0 / kPi, 40.0, 1e-6);
    EXPECT_NEAR(g.z * 180.0 / kPi, 30.0, 1e-6);
}

TEST_F(CameraRouteTest, PauseThenPlayResumesAtTheSameTimeAndCamera) {
    MakeVerticalRoute(100, 100);
    ASSERT_TRUE(m_route->Play());
    Run(3000);
    const Vector3D eye = m_window->Scene().Eye();
    ASSERT_TRUE(m_route->Pause());
    EXPECT_EQ(m_route->GetPlayStatus(), CTerrainRoute::kPaused);
    EXPECT_NE(Nav().autoAction, kMotionTerrainRoute);
    // The user moves the camera away while the route waits.
    Place(World(50000.0, 0.5, 0.5), 0.3, 0.2);
    Run(5000);
    EXPECT_EQ(m_route->GetFlightTime(), 3000u);
    ASSERT_TRUE(m_route->Play());
    EXPECT_NEAR((m_window->Scene().Eye() - eye).Length(), 0.0, 1e-6);
    Run(kFrameMs);
    EXPECT_EQ(m_route->GetFlightTime(), 3000u + kFrameMs);
    EXPECT_NEAR(Altitude(), 1000.0 + 304.0, 1e-3);
}

TEST_F(CameraRouteTest, AutoRepeatFliesTheRouteTheGivenTimesThenNotifiesOnce) {
    struct Case {
        int32_t repeat;
        int flights; // -1: still flying after many
    } cases[] = {{3, 3}, {0, 1}, {-1, -1}};
    for (const Case &c : cases) {
        m_route = MakeRoute();
        MakeVerticalRoute(1000, 1000); // one second a flight
        m_route->SetAutoRepeate(c.repeat);
        DrainMessages();
        ASSERT_TRUE(m_route->Play());
        int starts = 1;
        uint32_t last = 0;
        for (int frame = 0; frame < 400 && m_route->GetPlayStatus() == CTerrainRoute::kPlaying;
             ++frame) {
            Run(kFrameMs);
            if (m_route->GetFlightTime() < last)
                ++starts;
            last = m_route->GetFlightTime();
        }
        if (c.flights < 0) {
            EXPECT_EQ(m_route->GetPlayStatus(), CTerrainRoute::kPlaying);
            EXPECT_GE(starts, 10);
            EXPECT_EQ(DrainMessages(), 0);
            m_route->Stop();
        } else {
            EXPECT_EQ(starts, c.flights) << c.repeat;
            EXPECT_EQ(DrainMessages(), 1) << c.repeat;
            EXPECT_TRUE(m_route->GetNormalStop());
            EXPECT_EQ(Nav().currentTerrainRoute, nullptr);
        }
    }
}

TEST_F(CameraRouteTest, UserOrbitMovesOnlyTheEyeAndBlendsBackWithinASecond) {
    m_route->SetUseCameraOffset(false);
    ASSERT_TRUE(Add(Source(0, 0, 1000.0), 0, 0, 10));
    ASSERT_TRUE(Add(Source(0, 0, 1100.0), 90, 0, 10));
    ASSERT_TRUE(m_route->Play());
    Run(1000);
    m_route->SetUserOrbit(true);
    const Vector3D held = Direction();
    const double before = Altitude();
    Run(2000);
    EXPECT_GT(Altitude(), before + 15.0);
    EXPECT_NEAR((Direction() - held).Length(), 0.0, 1e-9);
    m_route->SetUserOrbit(false);
    Run(400);
    // Part of the way back: 0.4 s into the one-second blend the view has
    // turned 0.4 of the angle from the held view to the route's (both level,
    // so the turn is one of heading).
    const auto heading = [](const Vector3D &v) { return std::atan2(v.y, v.z); };
    const double routeHeading = (m_route->GetFlightTime() / 1000.0) * 10.0 / 100.0 * kPi / 2.0;
    const double turned = heading(Direction()) - heading(held);
    EXPECT_NEAR(turned / (routeHeading - heading(held)), 0.4, 1e-6);
    Run(640);
    // The route's own view at this time: yaw from 0 to 90 degrees at f.
    const double f = (m_route->GetFlightTime() / 1000.0) * 10.0 / 100.0;
    const double yaw = f * kPi / 2.0;
    const Vector3D d = Direction();
    EXPECT_NEAR(d.z, std::cos(yaw), 1e-6);
    EXPECT_NEAR(d.y, std::sin(yaw), 1e-6);
}

TEST_F(CameraRouteTest, StopAnnouncesTheEndAndProgressIsWholeWithoutExport) {
    MakeVerticalRoute(100, 100);
    EXPECT_FLOAT_EQ(m_route->GetProgress(), 1.0f);
    ASSERT_TRUE(m_route->Play());
    Run(200);
    EXPECT_TRUE(m_route->Stop());
    EXPECT_EQ(DrainMessages(), 1);
    EXPECT_FALSE(m_route->GetNormalStop());
    EXPECT_EQ(Nav().currentTerrainRoute, nullptr);
    EXPECT_NE(Nav().autoAction, kMotionTerrainRoute);
}

TEST_F(CameraRouteTest, ExportNeedsAPlayableRouteOfTwoWaypoints) {
    const test::MainLogCursor log;
    EXPECT_FALSE(m_route->ExportVideo(L"none.avi", 25));
    ASSERT_TRUE(Add(Source(0, 0, 1000.0), 0, 0, 10));
    EXPECT_FALSE(m_route->ExportVideo(L"one.avi", 25));
    EXPECT_FALSE(m_route->IsExporting());
    EXPECT_EQ(test::CountOccurrences(log.NewText(), L"Play() failed!"), 2u);
}

// The tree's release ends a flying route without the window's navigation
// lock: the host sees no route at once and is told the flight ended; the
// window lets go of it (and of its motion) on its next frame.
TEST_F(CameraRouteTest, DeletingThePlayingRouteLeavesTheWindowWithoutIt) {
    MakeVerticalRoute(100, 100);
    ASSERT_TRUE(m_route->Play());
    Run(80);
    EXPECT_EQ(Nav().currentTerrainRoute, m_route.get());
    DrainMessages();
    m_route.reset();
    EXPECT_EQ(m_window->GetCurrentCameraRoute(), nullptr);
    EXPECT_EQ(DrainMessages(), 1);
    const Vector3D eye = m_window->Scene().Eye();
    Run(80);
    EXPECT_EQ(Nav().currentTerrainRoute, nullptr);
    EXPECT_NE(Nav().autoAction, kMotionTerrainRoute);
    EXPECT_NEAR((m_window->Scene().Eye() - eye).Length(), 0.0, 1e-6) << "the flight ended";
}

// The render thread steps navigation under the window's navigation lock
// (and takes the scene lock inside it, as the frame does) while the host
// plays camera routes and the tree's deferred release ends them under the
// scene lock. The release never takes the navigation lock, and no route dies
// while the render thread steps it (ThreadSanitizer and AddressSanitizer
// watch).
TEST_F(CameraRouteTest, TreeReleaseConcurrency) {
    constexpr int kRounds = 20;
    std::vector<CTerrainRoute *> routes;
    for (int round = 0; round < kRounds; ++round) {
        auto *route = new CTerrainRoute(HeightAbsolute, L"tree");
        Vector3D a = Source(0, 0, 1000.0), b = Source(0, 0, 2000.0);
        route->AddWaypoint(a, 0, 0, 0, 0, -89, 100, L"");
        route->AddWaypoint(b, 0, 0, 0, 0, -89, 100, L"");
        routes.push_back(route);
    }
    auto render = StartRenderLoop();
    ObjectRegistry &registry = m_window->GetObjectRegistry();
    for (CTerrainRoute *route : routes) {
        EXPECT_TRUE(route->Play());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(registry.DeferRelease(route->GetID(), route));
        registry.ProcessDeferred();
    }
    render.reset();
    Navigate();
    EXPECT_EQ(Nav().currentTerrainRoute, nullptr);
    EXPECT_NE(Nav().autoAction, kMotionTerrainRoute);
    EXPECT_EQ(DrainMessages(), kRounds) << "every flight's end told once";
}

// A running viewer, current, recording a flight from 20 km to 21 km above
// (0, 0) into the test's folder at 25 frames a second.
class CameraRouteExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_viewer.Start(nullptr, 643, 481));
        ASSERT_TRUE(WindowRegistry::Activate(m_viewer.hWnd));
        m_log.emplace();
    }
    // The route is the fixture's own, not the tree's: the render thread ends
    // before it goes, so it is never leaving the route's last step then.
    void TearDown() override { m_viewer.Stop(); }
    // The route's speed at both waypoints in metres a second.
    bool StartExport(const std::filesystem::path &file, double speed) {
        Vector3D a = Source(0, 0, 20000.0), b = Source(0, 0, 21000.0);
        return m_route.AddWaypoint(a, 0, 0, 0, 0, -89, speed, L"a") &&
               m_route.AddWaypoint(b, 0, 0, 0, 0, -89, speed, L"b") &&
               m_route.ExportVideo(file.wstring(), 25);
    }

    test::RunningViewer m_viewer;
    test::TempFolder m_folder;
    std::optional<test::MainLogCursor> m_log;
    CTerrainRoute m_route{HeightAbsolute, L"recorded"};
};

// A whole recording: one video frame per rendered frame, at the video's
// clock, whatever the wall clock does.
TEST_F(CameraRouteExportTest, RecordsOneFramePerVideoStepAndNotifiesOnce) {
    const std::filesystem::path file = m_folder / "flight";
    ASSERT_TRUE(StartExport(file, 100));
    // Stop is ignored once the file is open.
    ASSERT_TRUE(test::WaitFor([&] { return m_route.GetProgress() > 0.1f; }));
    EXPECT_TRUE(m_route.Stop());
    EXPECT_TRUE(m_route.IsExporting());
    ASSERT_TRUE(test::WaitFor(
        [&] {
            EXPECT_LE(m_route.GetProgress(), 1.0f);
            return !m_route.IsExporting();
        },
        240000));
    m_viewer.WaitForPasses(2);
    int notices = 0;
    platform::WindowMessage message;
    while (platform::PeekMessage(&message, m_viewer.hWnd, true))
        if (message.message == kViewerNotifyMessage && message.wParam == 1)
            ++notices;
    EXPECT_EQ(notices, 1);
    const std::wstring text = m_log->NewText();
    EXPECT_TRUE(test::ContainsInOrder(
        text, {L"Begin Exporting Avi!", L"TotalAviTime: 10000", L"ComputeCamera currentTime: 80",
               L"ComputeCamera currentTime: 9960", L"EndExportAvi!"}));
    const test::VideoFileProbe video(file.string());
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.frames.size(), 248u);
}

// StopAviExporting ends a recording at its next frame: the file is closed
// with the frames written so far and the route stops.
TEST_F(CameraRouteExportTest, StopAviExportingEndsTheRecordingAtTheNextFrame) {
    const std::filesystem::path file = m_folder / "stopped";
    ASSERT_TRUE(StartExport(file, 1));
    ASSERT_TRUE(test::WaitFor([&] { return m_route.GetProgress() > 0.0f; }));
    m_route.StopAviExporting();
    // The route answers exporting until the file is closed, the route
    // stopped and the end logged.
    ASSERT_TRUE(test::WaitFor([&] { return !m_route.IsExporting(); }, 60000));
    EXPECT_TRUE(test::ContainsInOrder(m_log->NewText(),
                                      {L"Begin Exporting Avi!", L"EndExportAvi!"}));
    EXPECT_NE(m_route.GetPlayStatus(), CTerrainRoute::kPlaying);
    // A 1000 s flight at 25 frames a second would make 25,000 frames.
    const test::VideoFileProbe video(file.string());
    ASSERT_TRUE(video.opened);
    EXPECT_LT(video.frames.size(), 2000u);
}

// A host records routes of the tree one after the other, each deleted
// through the tree the moment it stops exporting: by then its file is whole
// and its end posted, and the render thread, which may still be leaving the
// route's last step, keeps it alive until it has (AddressSanitizer watches).
TEST(CameraRouteTreeExportTest, ARouteDeletedTheMomentItsRecordingEndsIsDoneWith) {
    test::RunningViewer viewer;
    ASSERT_TRUE(viewer.Start(nullptr, 64, 48));
    ASSERT_TRUE(WindowRegistry::Activate(viewer.hWnd));
    test::TempFolder folder;
    constexpr int kRounds = 8;
    int notices = 0;
    auto countNotices = [&] {
        platform::WindowMessage message;
        while (platform::PeekMessage(&message, viewer.hWnd, true))
            if (message.message == kViewerNotifyMessage && message.wParam == 1)
                ++notices;
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        CTerrainRoute *route = ObjectManager::CreateRoute(viewer.hWnd, HeightAbsolute,
                                                          CInformationTree::GetRootID(), L"take");
        ASSERT_NE(route, nullptr);
        // 1000 m at 2500 m/s: 400 ms, frames at 80 .. 360 ms of it.
        Vector3D a = Source(0, 0, 20000.0), b = Source(0, 0, 21000.0);
        ASSERT_TRUE(route->AddWaypoint(a, 0, 0, 0, 0, -89, 2500, L"a"));
        ASSERT_TRUE(route->AddWaypoint(b, 0, 0, 0, 0, -89, 2500, L"b"));
        const std::filesystem::path file = folder / ("take" + std::to_string(round));
        ASSERT_TRUE(route->ExportVideo(file.wstring(), 25));
        // Watched as closely as a host can, so the step that follows the
        // flag's change is caught.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (route->IsExporting() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_FALSE(route->IsExporting());
        EXPECT_NE(route->GetPlayStatus(), CTerrainRoute::kPlaying);
        const test::VideoFileProbe video(file.string());
        EXPECT_TRUE(video.opened);
        EXPECT_EQ(video.frames.size(), 8u);
        EXPECT_TRUE(CInformationTree::DeleteItem(viewer.hWnd, route->GetID()));
        countNotices();
    }
    // The deferred releases run and the last shares go.
    viewer.WaitForPasses(2);
    countNotices();
    EXPECT_EQ(notices, kRounds) << "every recording's end told once";
    EXPECT_EQ(viewer.window->GetCurrentCameraRoute(), nullptr);
}

} // namespace
} // namespace navtest
