#include "NavigationTestWindow.h"

#include <functional>

#include "models/CTerrainRoute.h"
#include "scenelayer/CSceneRoute.h"
#include "viewer/ViewerGlobals.h"

// What navigation does with a playing camera or scene route: it steps the
// route once per frame, hands the camera to it or takes it back on drags,
// and keeps the wheel and keys away while it plays. The routes here only
// record the calls; playback is theirs.
namespace navtest {
namespace {

using kmt::Vector3D;
using namespace platform;

// Calls navigation makes on a route.
struct RouteCalls {
    int updates = 0;
    int stops = 0;
    std::vector<bool> userOrbit;
};

template <class Route> class RecordingRoute : public Route {
public:
    void SetStatus(typename Route::PlayStatus status) { this->m_playStatus = status; }
    void StartPlaying() { SetStatus(Route::kPlaying); }
    void UpdateCamera() override {
        ++calls.updates;
        if (onUpdate)
            onUpdate();
    }
    bool Stop() override {
        ++calls.stops;
        return true;
    }
    void SetUserOrbit(bool on) override {
        Route::SetUserOrbit(on);
        calls.userOrbit.push_back(on);
    }
    RouteCalls calls;
    std::function<void()> onUpdate;
};

using CameraRoute = RecordingRoute<CTerrainRoute>;
using SceneRoute = RecordingRoute<CSceneRoute>;

class RouteNavigationTest : public NavigationTest {
protected:
    void TearDown() override {
        Nav().currentTerrainRoute = nullptr;
        Nav().currentSceneRoute = nullptr;
        NavigationTest::TearDown();
    }
    void PlayCameraRoute() {
        m_cameraRoute.StartPlaying();
        Nav().currentTerrainRoute = &m_cameraRoute;
        Nav().autoAction = kMotionTerrainRoute;
    }
    void PlaySceneRoute() {
        m_sceneRoute.StartPlaying();
        Nav().currentSceneRoute = &m_sceneRoute;
        Nav().autoAction = kMotionSceneRoute;
    }
    CameraRoute m_cameraRoute;
    SceneRoute m_sceneRoute;
};

TEST_F(RouteNavigationTest, APlayingRouteIsSteppedOncePerFrame) {
    PlayCameraRoute();
    for (int frame = 0; frame < 3; ++frame)
        Navigate();
    EXPECT_EQ(m_cameraRoute.calls.updates, 3);
    EXPECT_EQ(Nav().autoAction, kMotionTerrainRoute);
}

TEST_F(RouteNavigationTest, TheSceneRouteMovesTheAxesAndTheAnglesFollow) {
    // The route turns the view to look along the meridian towards north.
    m_sceneRoute.onUpdate = [this] {
        CScene &scene = Scene();
        const double forward[3] = {0, 0, 1}, up[3] = {1, 0, 0}, right[3] = {0, 1, 0};
        for (int i = 0; i < 3; ++i) {
            scene.forward[i] = forward[i];
            scene.up[i] = up[i];
            scene.right[i] = right[i];
        }
    };
    PlaySceneRoute();
    Navigate();
    EXPECT_EQ(m_sceneRoute.calls.updates, 1);
    EXPECT_NEAR(Scene().tilt, kPi / 2, 1e-9);
    EXPECT_NEAR(std::fmod(Scene().heading + 1e-12, 2 * kPi), 0.0, 1e-9);
}

TEST_F(RouteNavigationTest, TheRouteMotionWithoutARouteStepsNothing) {
    for (int32_t motion : {kMotionTerrainRoute, kMotionSceneRoute}) {
        Nav().autoAction = motion;
        const Vector3D before = Eye();
        Navigate();
        EXPECT_EQ(Eye(), before) << motion;
        EXPECT_EQ(Nav().autoAction, motion);
    }
}

TEST_F(RouteNavigationTest, DragsHandTheCameraToTheRouteOrTakeIt) {
    struct Case {
        const char *drag;
        bool sceneRoute;
        bool cameraOffsets;
        int32_t motionBefore;
        // expected
        int stops;
        int32_t motionAfter;
        std::vector<bool> userOrbit;
        bool rightDragLasts;
    };
    const Case cases[] = {
        {"left", false, false, kMotionNone, 1, kMotionNone, {}, false},
        {"left", true, false, kMotionNone, 1, kMotionNone, {}, false},
        // A left drag while the route drives the camera leaves it alone.
        {"left", false, false, kMotionTerrainRoute, 0, kMotionTerrainRoute, {}, false},
        {"middle", false, false, kMotionNone, 0, kMotionTerrainRoute, {}, false},
        {"middle", true, false, kMotionNone, 0, kMotionSceneRoute, {}, false},
        {"right", false, false, kMotionNone, 0, kMotionTerrainRoute, {true}, true},
        {"right", true, false, kMotionNone, 0, kMotionSceneRoute, {true}, true},
        // Along a route that sets the view at its waypoints the drag ends.
        {"right", false, true, kMotionNone, 0, kMotionTerrainRoute, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.drag) + (c.sceneRoute ? " scene" : " camera"));
        CameraRoute cameraRoute;
        SceneRoute sceneRoute;
        cameraRoute.SetUseCameraOffset(c.cameraOffsets);
        Nav() = NavigationState();
        if (c.sceneRoute) {
            sceneRoute.StartPlaying();
            Nav().currentSceneRoute = &sceneRoute;
        } else {
            cameraRoute.StartPlaying();
            Nav().currentTerrainRoute = &cameraRoute;
        }
        Nav().autoAction = c.motionBefore;
        const bool left = c.drag[0] == 'l', middle = c.drag[0] == 'm', right = c.drag[0] == 'r';
        Nav().bLeftDrag = left;
        Nav().bMiddleDrag = middle;
        Nav().bRightDrag = right;
        Navigate();
        const RouteCalls &calls = c.sceneRoute ? sceneRoute.calls : cameraRoute.calls;
        EXPECT_EQ(calls.stops, c.stops);
        EXPECT_EQ(Nav().autoAction, c.motionAfter);
        EXPECT_EQ(calls.userOrbit, c.userOrbit);
        EXPECT_EQ(Nav().bRightDrag, c.rightDragLasts);
        if (middle) {
            EXPECT_FALSE(Nav().bMiddleDrag);
        }
        Nav().currentTerrainRoute = nullptr;
        Nav().currentSceneRoute = nullptr;
    }
}

TEST_F(RouteNavigationTest, ARightDragAlongTheRouteTurnsTheView) {
    // A route that sets the view at every waypoint keeps it; this one does not.
    m_cameraRoute.SetUseCameraOffset(false);
    PlayCameraRoute();
    Place(World(1000.0, 0.0, 0.0), 0.5, 0.0);
    SendAt(WM_RBUTTONDOWN, 100, 50);
    SendAt(WM_MOUSEMOVE, 110, 50);
    Navigate();
    EXPECT_NEAR(Scene().heading, 10 * 0.003, 1e-12);
    EXPECT_EQ(m_cameraRoute.calls.userOrbit, std::vector<bool>{true});
    EXPECT_EQ(m_cameraRoute.calls.updates, 1);
    // Letting go hands the view back to the route.
    SendAt(WM_RBUTTONUP, 110, 50);
    EXPECT_EQ(m_cameraRoute.calls.userOrbit, (std::vector<bool>{true, false}));
}

TEST_F(RouteNavigationTest, TheWheelAndTheKeysWaitWhileARoutePlays) {
    PlayCameraRoute();
    const Vector3D before = Eye();
    Wheel(120);
    Key('W', true);
    Navigate();
    EXPECT_EQ(Eye(), before);
    // The wheel ended the route's hold on the camera; it is not stepped,
    // and the notch waits for the route to stop.
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    EXPECT_EQ(m_cameraRoute.calls.updates, 0);
    EXPECT_EQ(Nav().wheelDelta, 120.0f);
    m_cameraRoute.SetStatus(CTerrainRoute::kStopped);
    Navigate();
    Key('W', false);
    EXPECT_NE(Eye(), before);
    EXPECT_EQ(Nav().wheelDelta, 0.0f);
}

TEST_F(RouteNavigationTest, APausedRouteIsNotAttached) {
    m_sceneRoute.SetStatus(CSceneRoute::kPaused);
    Nav().currentSceneRoute = &m_sceneRoute;
    Nav().bMiddleDrag = true;
    Navigate();
    EXPECT_EQ(Nav().autoAction, kMotionNone);
    EXPECT_EQ(m_sceneRoute.calls.stops, 0);
}

} // namespace
} // namespace navtest
