#include "NavigationTestWindow.h"

#include <atomic>
#include <memory>
#include <thread>

#include "core/ProjectedCoordinates.h"
#include "models/CTerrainRoute.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "scene/MyGUID.h"
#include "scene/SceneLock.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneRoute.h"
#include "support/ReportLogCapture.h"
#include "support/ScenePages.h"
#include "support/TempFolder.h"
#include "viewer/WindowRegistry.h"

// Scene routes played in a real render window (without its render thread:
// each test steps navigation as the frame would, on a frame clock it sets).
namespace navtest {
namespace {

using kmt::Vector3D;

constexpr uint32_t kStart = 200000;
constexpr double kRouteSeconds = 10.0;

// Keypoint 0 at 1000 m, keypoint 1 at 3000 m straight above it, at 0 s and
// 10 s; the view turns from east to north.
const Vector3D kLow(kEarthRadius + 1000.0, 0.0, 0.0);
const Vector3D kHigh(kEarthRadius + 3000.0, 0.0, 0.0);
const Vector3D kEast(0.0, 1.0, 0.0);
const Vector3D kNorth(0.0, 0.0, 1.0);

Vector3D Unit(Vector3D v) {
    v.Normalize();
    return v;
}

void ExpectNear(const Vector3D &actual, const Vector3D &expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class SceneRouteTest : public RouteNavigationTest {
protected:
    SceneRouteTest() : RouteNavigationTest(kStart) {}

    void SetUp() override {
        RouteNavigationTest::SetUp();
        m_route.reset(new CSceneRoute);
        m_routeParam = reinterpret_cast<long>(m_route.get());
        m_route->AddKeypoint(kLow, kEast, 0.0);
        m_route->AddKeypoint(kHigh, kNorth, kRouteSeconds);
        Drain();
    }
    void TearDown() override {
        m_route.reset();
        Nav().currentSceneRoute = nullptr;
        RouteNavigationTest::TearDown();
    }
    Vector3D Direction() const { return Unit(m_window->GetRouteCamera().direction); }
    // The notifications a route posted since the last call: (lParam the
    // route, lParam 0).
    std::pair<int, int> Drain() {
        std::pair<int, int> counts{0, 0};
        platform::WindowMessage message;
        while (platform::PeekMessage(&message, m_hWnd, true)) {
            if (message.message != kCameraEventMessage || message.wParam != 0)
                continue;
            if (message.lParam == m_routeParam)
                ++counts.first;
            else if (message.lParam == 0)
                ++counts.second;
        }
        return counts;
    }

    std::unique_ptr<CSceneRoute, RouteDiscard> m_route;
    long m_routeParam = 0;
};

TEST_F(SceneRouteTest, HalfwayTheEyeIsHalfwayAndTheViewTurnedAQuarter) {
    ASSERT_TRUE(m_route->Play());
    EXPECT_EQ(Nav().currentSceneRoute, m_route.get());
    EXPECT_EQ(Nav().autoAction, kMotionSceneRoute);
    ExpectNear(Eye(), kLow, 1e-6);
    ExpectNear(Direction(), kEast, 1e-9);
    Run(5000);
    EXPECT_NEAR(m_route->GetElapsed(), 5.0, 1e-9);
    ExpectNear(Eye(), (kLow + kHigh) * 0.5, 1e-6);
    // Not an even turn: the quaternion scaled by t lands on (1 - t², t²).
    ExpectNear(Direction(), Unit(kEast * 0.75 + kNorth * 0.25), 1e-9);
    EXPECT_EQ(m_route->GetPlayStatus(), CSceneRoute::kPlaying);
}

// Played from the host's own thread, whose clock never runs, the route is
// timed by the window's clock: a second later the eye is a tenth of the way.
TEST_F(SceneRouteTest, ARouteTheHostPlaysRunsOnTheWindowsClock) {
    OnHostThread([&] { EXPECT_TRUE(m_route->Play()); });
    Run(1000);
    EXPECT_EQ(m_route->GetPlayStatus(), CSceneRoute::kPlaying);
    EXPECT_NEAR(m_route->GetElapsed(), 1.0, 1e-9);
    ExpectNear(Eye(), kLow + (kHigh - kLow) * 0.1, 1e-6);
}

TEST_F(SceneRouteTest, RepeatCountsAndTheEndOfTheRoute) {
    struct Case {
        int32_t repeat;
        int plays;
    } cases[] = {{0, 1}, {1, 1}, {3, 3}, {-2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.repeat);
        m_route->SetAutoRepeate(c.repeat);
        ASSERT_TRUE(m_route->Play());
        uint32_t played = 0;
        while (m_route->GetPlayStatus() == CSceneRoute::kPlaying && played < 60000) {
            Run(kFrameMs);
            played += kFrameMs;
        }
        // Each play ends at the first frame past 10 s.
        EXPECT_EQ(played, uint32_t(c.plays) * 10040u);
        EXPECT_TRUE(m_route->GetNormalStop());
        EXPECT_EQ(m_route->GetPlayCount(), 1);
        EXPECT_EQ(Drain(), std::make_pair(1, 0));
        EXPECT_EQ(Nav().currentSceneRoute, nullptr);
        EXPECT_EQ(Nav().autoAction, kMotionNone);
        ExpectNear(Eye(), kHigh, 1e-6);
        ExpectNear(Direction(), kNorth, 1e-9);
    }
}

TEST_F(SceneRouteTest, RepeatMinusOneNeverStopsByItself) {
    m_route->SetAutoRepeate(-1);
    ASSERT_TRUE(m_route->Play());
    Run(45000);
    EXPECT_EQ(m_route->GetPlayStatus(), CSceneRoute::kPlaying);
    EXPECT_EQ(Drain(), std::make_pair(0, 0));
}

TEST_F(SceneRouteTest, AFrameWithTheSameTimestampChangesNothing) {
    ASSERT_TRUE(m_route->Play());
    Run(1000);
    const Vector3D eye = Eye();
    const double elapsed = m_route->GetElapsed();
    Navigate();
    m_route->UpdateCamera();
    EXPECT_EQ(Eye(), eye);
    EXPECT_EQ(m_route->GetElapsed(), elapsed);
}

TEST_F(SceneRouteTest, StopPostsEvenWhenStoppedAndDeletionPostsZero) {
    EXPECT_TRUE(m_route->Stop());
    EXPECT_EQ(Drain(), std::make_pair(1, 0));
    EXPECT_FALSE(m_route->Pause());
    ASSERT_TRUE(m_route->Play());
    Run(400);
    EXPECT_TRUE(m_route->Stop());
    EXPECT_FALSE(m_route->GetNormalStop());
    EXPECT_EQ(Nav().currentSceneRoute, nullptr);
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    EXPECT_EQ(Drain(), std::make_pair(1, 0));
    // Ended while it plays: it stops, then goes. The window lets go of it
    // on its next frame.
    ASSERT_TRUE(m_route->Play());
    m_route.reset();
    EXPECT_EQ(m_window->GetCurrentSceneRoute(), nullptr);
    EXPECT_EQ(Drain(), std::make_pair(1, 1));
    Navigate();
    EXPECT_EQ(Nav().currentSceneRoute, nullptr);
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    EXPECT_EQ(Drain(), std::make_pair(0, 0));
}

TEST_F(SceneRouteTest, FewerThanTwoKeypointsOrNoWindowDoNotPlay) {
    CSceneRoute single;
    single.AddKeypoint(kLow, kEast, 0.0);
    EXPECT_FALSE(single.Play());
    EXPECT_EQ(Nav().currentSceneRoute, nullptr);
    WindowRegistry::SetCurrentWindow(nullptr);
    EXPECT_FALSE(m_route->Play());
    EXPECT_EQ(m_route->GetPlayStatus(), CSceneRoute::kStopped);
}

TEST_F(SceneRouteTest, PauseThenPlayPutsTheCameraBack) {
    ASSERT_TRUE(m_route->Play());
    Run(4000);
    ASSERT_TRUE(m_route->Pause());
    EXPECT_TRUE(m_route->Pause());
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    const RouteCamera paused = m_window->GetRouteCamera();
    // The user flies elsewhere meanwhile; the paused route is not stepped.
    Place(World(50000.0, 0.3, 0.2), 0.4, 1.0);
    Run(2000);
    EXPECT_NEAR(m_route->GetElapsed(), 4.0, 1e-9);
    ASSERT_TRUE(m_route->Play());
    ExpectNear(Eye(), paused.eye, 1e-6);
    ExpectNear(Direction(), Unit(paused.direction), 1e-9);
    Run(1000);
    EXPECT_NEAR(m_route->GetElapsed(), 5.0, 1e-9);
    ExpectNear(Eye(), (kLow + kHigh) * 0.5, 1e-6);
}

TEST_F(SceneRouteTest, AfterAUserOrbitTheViewGlidesBackWithinASecond) {
    ASSERT_TRUE(m_route->Play());
    Run(2000);
    m_route->SetUserOrbit(true);
    // The user looks up the vertical's side; the route keeps moving the eye.
    RouteCamera turned = m_window->GetRouteCamera();
    turned.direction = Unit(kEast + kNorth * -1.0);
    turned.right = Unit(turned.direction ^ Unit(Eye()));
    turned.up = turned.right ^ turned.direction;
    m_window->SetRouteCamera(turned, false);
    Run(1000);
    ExpectNear(Direction(), turned.direction, 1e-6);
    ExpectNear(Eye(), kLow + (kHigh - kLow) * 0.3, 1e-6);

    m_route->SetUserOrbit(false);
    Run(480);
    const double halfway = m_route->GetElapsed() / kRouteSeconds;
    const Vector3D route = Unit(kEast * (1.0 - halfway * halfway) + kNorth * (halfway * halfway));
    // Halfway through the glide the view lies between the two.
    EXPECT_GT((Direction() - turned.direction).Length(), 0.05);
    EXPECT_GT((Direction() - route).Length(), 0.05);
    Run(560);
    const double t = m_route->GetElapsed() / kRouteSeconds;
    ExpectNear(Direction(), Unit(kEast * (1.0 - t * t) + kNorth * (t * t)), 1e-6);
}

// A route of the scene layer: fetched from the data engine on the first
// play, kept and played again, with its records in the main log.
class SceneLayerRouteTest : public SceneRouteTest {
protected:
    static constexpr uint32_t kSceneId = 7;

    void SetUp() override {
        SceneRouteTest::SetUp();
        ASSERT_TRUE(CreatePCS(kSceneId, test::kSceneUtm50N));
        long result = 0;
        const std::wstring path = (m_folder / "store.db").wstring();
        m_writer = OpenKelvoranWriter(path, {.create = true}, result);
        ASSERT_TRUE(m_writer);
        m_engine = OpenKelvoran(path, {}, result);
        ASSERT_TRUE(m_engine);
        TerrainViewer::instance().setKelvoran(m_hWnd, m_engine.get());
        m_layer = std::make_unique<CSceneLayer>(MyGUID::Create(), kSceneId, nullptr, L"", L"");
    }
    void TearDown() override {
        m_layer.reset();
        TerrainViewer::instance().setKelvoran(m_hWnd, nullptr);
        SceneRouteTest::TearDown();
    }
    // Two keypoints 10 s apart over the city, `extra` bytes after them.
    void PutRoute(uint64_t id, size_t extra) {
        test::Bytes data;
        data.Put(uint8_t(0)).Put(int32_t(2));
        for (double v : {0.0, test::kCityX, test::kCityY, 500.0, 1.0, 0.0, 0.0, 10.0,
                         test::kCityX + 1000.0, test::kCityY, 500.0, 0.0, 1.0, 0.0})
            data.Put(v);
        std::vector<uint8_t> payload = data.Get();
        payload.resize(payload.size() + extra, 0);
        const std::vector<uint8_t> blob =
            BlobEnvelope::Make(BlobEnvelope::kRoute, payload.data(), payload.size(), true);
        ASSERT_TRUE(
            m_writer->PutBlob(kelvoran::BlobTable::Animation, id, blob.data(), blob.size()));
    }
    CSceneRoute *Current() { return Nav().currentSceneRoute; }

    test::ReportLogCapture m_log;
    test::TempFolder m_folder;
    std::unique_ptr<KelvoranWriter> m_writer;
    std::unique_ptr<Kelvoran> m_engine;
    std::unique_ptr<CSceneLayer> m_layer;
};

TEST_F(SceneLayerRouteTest, ARouteIsFetchedOnceAndPlayedAgain) {
    EXPECT_FALSE(m_layer->Pause());
    EXPECT_FALSE(m_layer->Stop());
    PutRoute(0x2a, 0);
    ASSERT_TRUE(m_layer->Play(0x2a));
    EXPECT_TRUE(m_log.Contains(L"Play SceneRoute : 2a, sceneId: 7"));
    EXPECT_TRUE(m_log.Contains(L"RequestSceneRoute: 2a, sceneId: 7"));
    EXPECT_TRUE(m_log.Contains(L"RequestSceneRoute Success: 2a, sceneId: 7"));
    CSceneRoute *route = Current();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->GetID(), 0x2au);
    EXPECT_EQ(route->GetSceneLayer(), m_layer.get());
    Run(2000);

    // Paused and played again through the layer: it resumes.
    ASSERT_TRUE(m_layer->Pause());
    ASSERT_TRUE(m_layer->Play(0x2a));
    EXPECT_TRUE(m_log.Contains(L"Exist SceneRoute: 2a, sceneId: 7"));
    EXPECT_EQ(Current(), route);
    EXPECT_NEAR(route->GetElapsed(), 2.0, 1e-9);
    // Played while it plays: it starts again.
    ASSERT_TRUE(m_layer->Play(0x2a));
    EXPECT_EQ(route->GetElapsed(), 0.0);
    EXPECT_EQ(m_log.Count(L"RequestSceneRoute: 2a"), 1u);

    ASSERT_TRUE(m_layer->Stop());
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(route->GetPlayStatus(), CSceneRoute::kStopped);
}

TEST_F(SceneLayerRouteTest, ABlobOneByteTooLongDoesNotPlay) {
    PutRoute(8, 1);
    EXPECT_FALSE(m_layer->Play(8));
    EXPECT_TRUE(m_log.Contains(L"RequestSceneRoute Failed: 8, sceneId: 7"));
    EXPECT_EQ(Current(), nullptr);
    EXPECT_FALSE(m_layer->Play(9));
    EXPECT_TRUE(m_log.Contains(L"RequestSceneRoute Failed: 9, sceneId: 7"));
}

TEST_F(SceneLayerRouteTest, AnotherRouteStopsTheCameraRouteAndTheCurrentOne) {
    PutRoute(1, 0);
    PutRoute(2, 0);
    CTerrainRoute cameraRoute(HeightAbsolute, L"camera");
    Vector3D a(0, 0, 1000), b(0, 0, 2000);
    cameraRoute.AddWaypoint(a, 0, 0, 0, 0, -89, 100, L"");
    cameraRoute.AddWaypoint(b, 0, 0, 0, 0, -89, 100, L"");
    ASSERT_TRUE(cameraRoute.Play());
    ASSERT_TRUE(m_layer->Play(1));
    EXPECT_EQ(Nav().currentTerrainRoute, nullptr);
    EXPECT_EQ(cameraRoute.GetPlayStatus(), CTerrainRoute::kStopped);
    CSceneRoute *first = Current();
    ASSERT_TRUE(m_layer->Play(2));
    EXPECT_EQ(first->GetPlayStatus(), CSceneRoute::kStopped);
    EXPECT_EQ(Current()->GetID(), 2u);
    // The released layer's playing route stops and leaves the window, which
    // lets go of it on its next frame.
    m_layer->Release();
    EXPECT_EQ(m_window->GetCurrentSceneRoute(), nullptr);
    Navigate();
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(Nav().autoAction, kMotionNone);
}

// The render thread steps the route under the window's navigation lock (and
// takes the scene lock inside it, as the frame does) while the host plays
// layers' routes and the deferred release deletes the layers under the scene
// lock. The release never takes the navigation lock, and no route dies while
// the render thread steps it (ThreadSanitizer and AddressSanitizer watch).
TEST_F(SceneLayerRouteTest, RouteDeletionConcurrency) {
    PutRoute(1, 0);
    auto render = StartRenderLoop();
    for (int round = 0; round < 20; ++round) {
        auto *layer = new CSceneLayer(MyGUID::Create(), kSceneId, nullptr, L"", L"");
        ASSERT_TRUE(layer->Play(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ScopedLock scene(&SceneLock());
        layer->Release();
        delete layer;
    }
    render.reset();
    Navigate();
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(Nav().autoAction, kMotionNone);
}

} // namespace
} // namespace navtest
