// Navigation update per frame of one render window, without drawing: the
// idle update (cursor, clamp), a wheel step, a pan-inertia step and a flight
// step, in ns. The render-loop benchmark shows the same path inside frames.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "platform/window/Window.h"
#include "viewer/CGLWindow.h"

namespace {

// Owns an off-screen host window and the CGLWindow built on its handle, with the eye at a fixed
// geodetic position. Each benchmark makes its own, so no camera or motion state passes from one to
// the next.
class NavigationBench {
public:
    NavigationBench() {
        platform::WindowOptions options;
        options.width = 512;
        options.height = 512;
        options.kind = platform::WindowKind::OffScreen;
        m_hWnd = platform::CreateHostWindow(options);
        window = std::make_unique<CGLWindow>(m_hWnd);
        // GeodeticToWorld converts the vector in place, so it has to run before SetEye.
        kmt::Vector3D eye(1000.0, 0.7, 2.0);
        GeodeticToWorld(eye);
        window->Scene().SetEye(eye);
        window->ResetCameraFrame();
        window->ClampCameraAltitude();
    }
    ~NavigationBench() {
        // The CGLWindow goes first because it was built on the handle; left to member destruction,
        // it would outlive the host window destroyed on the next line.
        window.reset();
        platform::DestroyHostWindow(m_hWnd);
    }
    std::unique_ptr<CGLWindow> window;

private:
    HWND m_hWnd;
};

void BM_NavigationIdle(benchmark::State &state) {
    NavigationBench b;
    for (auto _ : state)
        b.window->UpdateNavigation();
}
BENCHMARK(BM_NavigationIdle);

void BM_NavigationWheelStep(benchmark::State &state) {
    NavigationBench b;
    float delta = 120.0f;
    for (auto _ : state) {
        // Alternating notches keep the height where it was.
        b.window->Navigation().wheelDelta = delta;
        delta = -delta;
        b.window->UpdateNavigation();
    }
    benchmark::DoNotOptimize(b.window->Scene().eye[0]);
}
BENCHMARK(BM_NavigationWheelStep);

void BM_NavigationPanInertiaStep(benchmark::State &state) {
    NavigationBench b;
    double sign = 1.0;
    for (auto _ : state) {
        // Action and velocities are written anew before each step, and the sign flips, so
        // velocities of +1e-5 and -1e-5 take turns instead of carrying the camera steadily away.
        b.window->Navigation().autoAction = kMotionPanInertia;
        b.window->Navigation().panVelocityLat = 1e-5 * sign;
        b.window->Navigation().panVelocityLon = 1e-5 * sign;
        sign = -sign;
        b.window->UpdateNavigation();
    }
    if (b.window->Navigation().autoAction != kMotionPanInertia)
        state.SkipWithError("inertia stopped");
}
BENCHMARK(BM_NavigationPanInertiaStep);

void BM_NavigationFlightStep(benchmark::State &state) {
    NavigationBench b;
    kmt::Vector3D target(5000.0, 0.71, 2.01);
    GeodeticToWorld(target);
    b.window->SetFlyTime(1000000);
    b.window->FlyToPose(target, 0.5, 1.0);
    const uint32_t start = b.window->Navigation().flight.startTime;
    uint32_t t = 0;
    for (auto _ : state) {
        // Offsets from the flight's start run from 0 to 899,999 and then wrap, staying below the
        // 1,000,000 given to SetFlyTime however many iterations run.
        g_frameTime() = start + (t++ % 900000);
        b.window->UpdateNavigation();
    }
    if (b.window->Navigation().autoAction != kMotionFlight)
        state.SkipWithError("the flight ended");
}
BENCHMARK(BM_NavigationFlightStep);

} // namespace
