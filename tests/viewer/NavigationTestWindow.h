#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "platform/window/Window.h"
#include "support/OffscreenTarget.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "scene/SceneLock.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace navtest {

constexpr double kEarthRadius = 6378137.0;
constexpr double kPi = 3.14159265358979323846;

inline kmt::Vector3D World(double altitude, double latitude, double longitude) {
    kmt::Vector3D p(altitude, latitude, longitude);
    GeodeticToWorld(p);
    return p;
}

inline kmt::Vector3D Geodetic(const kmt::Vector3D &world) {
    kmt::Vector3D g = world;
    WorldToGeodetic(g);
    return g;
}

// Events 0 the host callback received: (previous, requested) mode pairs.
struct ModeEvents {
    static std::vector<std::pair<int, int>> &List() {
        static std::vector<std::pair<int, int>> list;
        return list;
    }
    static bool Record(PellucorCallbackType type, void *payload) {
        if (type == PELLUCOR_INTERACTION_MODE_CHANGED && payload) {
            const auto *bytes = static_cast<const uint8_t *>(payload);
            List().push_back({bytes[0], bytes[1]});
        }
        return true;
    }
};

// A render window without its render thread, on an off-screen host window,
// with a headless GL context current so that its views have real matrices.
// Tests drive the input handler and call navigation as the frame would.
class NavigationTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;

    void SetUp() override {
        m_target = std::make_unique<test::OffscreenTarget>(kWidth, kHeight);
        ASSERT_TRUE(m_target->IsValid());
        m_hWnd = test::MakeOffScreenWindow(kWidth, kHeight);
        m_window = std::make_unique<CGLWindow>(m_hWnd);
        m_window->SetClientSize(kWidth, kHeight);
        ModeEvents::List().clear();
        TerrainViewer::instance().setEventCallback(&ModeEvents::Record);
        // The compass would cover most of this small window: presses there
        // turn the compass instead of dragging the ground.
        g_renderSettings.showCompass = false;
        Place(World(1000.0, 0.0, 0.0), 0.0, 0.0);
    }

    void TearDown() override {
        m_window.reset();
        platform::DestroyHostWindow(m_hWnd);
        test::EventRecorder::Install();
        NavigationSettings &s = GetNavigationSettings();
        s.flySpeed = 0.0;
        s.walkSpeed = 10.0;
        s.walkHeight = 1.5;
        s.minAltitude = 2.0;
        s.stereoDepth = 0;
        TerrainViewer_Camera::m_bSupportUnderGround = false;
        g_renderSettings.showCompass = true;
    }

    // Camera at eye with the angles; heights and views refreshed.
    void Place(const kmt::Vector3D &eye, double tilt, double heading) {
        CScene &scene = m_window->Scene();
        scene.SetEye(eye);
        scene.tilt = tilt;
        scene.heading = heading;
        m_window->ResetCameraFrame();
        m_window->ClampCameraAltitude();
        RefreshViews();
    }

    void RefreshViews() {
        m_window->Views().SetCameras(m_window->Scene().GetCameraPose(),
                                     m_window->GetInteractiveMode());
    }

    // One frame's navigation at the frame time.
    void Navigate(uint32_t frameTime = 0) {
        if (frameTime)
            g_frameTime() = frameTime;
        m_window->UpdateNavigation();
        RefreshViews();
    }

    void Send(unsigned int message, unsigned int wParam = 0, long lParam = 0) {
        m_window->HandleMessage(message, wParam, lParam);
    }
    void SendAt(unsigned int message, int x, int y, unsigned int wParam = 0) {
        platform::SetCursorPos(m_hWnd, x, y);
        Send(message, wParam, platform::MakeLParam(x, y));
    }
    void Wheel(int delta) {
        Send(platform::WM_MOUSEWHEEL, static_cast<unsigned>(static_cast<uint16_t>(delta)) << 16,
             platform::MakeLParam(10, 10));
    }
    void Key(int virtualKey, bool down) { platform::SetKeyState(m_hWnd, virtualKey, down); }

    // Messages 1025 posted to the window with the parameters.
    int CountPosted(uint32_t wParam, long lParam) {
        int count = 0;
        platform::WindowMessage m;
        while (platform::PeekMessage(&m, m_hWnd))
            if (m.message == kCameraEventMessage && m.wParam == wParam && m.lParam == lParam)
                ++count;
        return count;
    }

    kmt::Vector3D Eye() const { return m_window->Scene().Eye(); }
    CScene &Scene() { return m_window->Scene(); }
    NavigationState &Nav() { return m_window->Navigation(); }

    std::unique_ptr<test::OffscreenTarget> m_target;
    HWND m_hWnd = nullptr;
    std::unique_ptr<CGLWindow> m_window;
};

// The window current under the scene rule, the frame clock at `start`:
// where camera and scene routes are played and stepped. The test thread
// stands in for the window's render thread, with the window's frame values
// installed, so the clock it sets is the window's; a host call made on a
// thread of its own (see OnHostThread) reads that clock as the host's does.
class RouteNavigationTest : public NavigationTest {
protected:
    static constexpr uint32_t kFrameMs = 40;

    explicit RouteNavigationTest(uint32_t start) : m_start(start) {}

    void SetUp() override {
        NavigationTest::SetUp();
        WindowRegistry::InstallSceneRule();
        WindowRegistry::SetCurrentWindow(m_window.get());
        m_renderThread.emplace(m_window->GetFrameContext());
        g_frameTime() = m_start;
    }
    void TearDown() override {
        m_renderThread.reset();
        WindowRegistry::SetCurrentWindow(nullptr);
        NavigationTest::TearDown();
    }

    // Runs `call` on a thread of its own, as a host calls the engine's
    // objects: no window's frame values are installed there.
    template <class Call>
    static void OnHostThread(Call &&call) {
        std::thread host(std::forward<Call>(call));
        host.join();
    }

    // Frames at the frame clock until `ms` have passed.
    void Run(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += kFrameMs) {
            g_frameTime() = g_frameTime().load() + kFrameMs;
            Navigate();
        }
    }

    // A render thread stepping the window's navigation frame after frame,
    // then taking the navigation lock and the scene lock inside it as the
    // frame does, until it is destroyed: the other side of the route
    // release tests.
    class RenderLoop {
    public:
        RenderLoop(CGLWindow &window, uint32_t start)
            : m_thread([this, &window, start] {
                  FrameContextScope frame(window.GetFrameContext());
                  uint32_t time = start;
                  while (!m_done.load()) {
                      time += kFrameMs;
                      window.UpdateNavigation();
                      g_frameTime() = time;
                      ScopedLock navigation(&window.RouteLock());
                      ScopedLock scene(&SceneLock());
                  }
              }) {}
        ~RenderLoop() {
            m_done = true;
            m_thread.join();
        }

    private:
        std::atomic<bool> m_done{false};
        std::thread m_thread;
    };
    std::unique_ptr<RenderLoop> StartRenderLoop() {
        return std::make_unique<RenderLoop>(*m_window, m_start);
    }

private:
    uint32_t m_start;
    std::optional<FrameContextScope> m_renderThread;
};

} // namespace navtest
