// Frame time of the viewer's render loop with an empty frame (the scene
// suspended: no globe, no HUD) against a bare EGL loop that only clears and
// swaps the same off-screen surface. A suspended scene never clears, so the
// benchmark's pass callback (on the render thread, the context current)
// clears the same buffers the bare loop clears: both sides clear once and
// swap once per frame, and the ratio shows what the loop itself costs
// (goal: at most 1.2x). BM_GlobeOrbit draws the whole globe with the world
// image, the stars and the HUD while the camera circles a point, one step
// per frame: its rate is the demo's frame rate, read against the same bare
// loop.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/gl/GLWindowPlatform.h"
#include "platform/gl/HeadlessGLContext.h"
#include "platform/module/EngineModule.h"
#include "platform/module/HostModule.h"
#include "platform/window/Window.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"
#include "viewer/WindowRegistry.h"

namespace {

// The demo's window size.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// What one frame of either loop clears.
constexpr GLbitfield kClearedBuffers =
    GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

HWND MakeWindow() {
    platform::WindowOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.kind = platform::WindowKind::OffScreen;
    return platform::CreateHostWindow(options);
}

void BM_BareEglClearAndSwap(benchmark::State &state) {
    HWND hWnd = MakeWindow();
    auto device = platform::gl::GLWindowPlatform::Create(hWnd);
    const int format = device->ChoosePixelFormat({});
    device->SetPixelFormat(format);
    auto context = device->CreateContext(nullptr);
    device->MakeCurrent(context);
    platform::gl::InitGlewForCurrentContext();
    glViewport(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        glClear(kClearedBuffers);
        device->SwapBuffers();
    }
    state.SetItemsProcessed(state.iterations());
    device->MakeCurrent(nullptr);
    device->DeleteContext(context);
    device.reset();
    platform::DestroyHostWindow(hWnd);
}
BENCHMARK(BM_BareEglClearAndSwap)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

std::mutex g_mutex;
std::condition_variable g_passed;
uint64_t g_passes = 0;
// Set while the empty frame is measured: the pass clears the back buffer
// the next swap shows.
std::atomic<bool> g_clearOnPass{false};

bool CountPass(PellucorCallbackType type, void *) {
    if (type == PELLUCOR_RENDER_PASS_DONE) {
        if (g_clearOnPass.load())
            glClear(kClearedBuffers);
        std::lock_guard lock(g_mutex);
        ++g_passes;
        g_passed.notify_all();
    }
    return true;
}

// Starts a viewer on an off-screen window; null (and the benchmark skipped)
// when it does not start.
HWND StartViewer(benchmark::State &state) {
    const std::filesystem::path logs = std::filesystem::temp_directory_path() / "orbelune-bench";
    std::filesystem::create_directories(logs);
    platform::SetHostModuleDirectory(logs.wstring());
    g_hardwareAntialiasMode = 0;
    TerrainViewer &viewer = TerrainViewer::instance();
    viewer.setEventCallback(&CountPass);
    HWND hWnd = MakeWindow();
    if (viewer.entry(hWnd) != 0) {
        state.SkipWithError("entry failed");
        platform::DestroyHostWindow(hWnd);
        return nullptr;
    }
    return hWnd;
}

void StopViewer(HWND hWnd) {
    TerrainViewer::instance().leave(hWnd);
    platform::DestroyHostWindow(hWnd);
}

// Waits for the next pass of the loop as the host's callback sees it; the
// number of passes counted so far.
uint64_t WaitForPass() {
    std::unique_lock lock(g_mutex);
    const uint64_t next = g_passes + 1;
    g_passed.wait(lock, [&] { return g_passes >= next; });
    return g_passes;
}

void BM_EmptyRenderLoop(benchmark::State &state) {
    HWND hWnd = StartViewer(state);
    if (!hWnd)
        return;
    TerrainViewer &viewer = TerrainViewer::instance();
    CGLWindow *window = WindowRegistry::Find(hWnd);
    // The empty frame: no views and no HUD are drawn.
    window->SetSceneSuspended(true);
    if (state.range(0) == 1) {
        // Argument 1: a flight runs through every measured frame, so the
        // difference to argument 0 is what navigation costs per frame.
        viewer.camera.SetFlyTime(hWnd, 3600u * 1000u);
        if (!viewer.camera.SetLookAtSphere(hWnd, 116.39, 39.9, 0.0, 5000.0, 0.3, 1.0)) {
            state.SkipWithError("flight refused");
            StopViewer(hWnd);
            return;
        }
    }
    g_clearOnPass = true;
    // The loop does not wait for this thread: a wake-up may see several
    // passes, so the rate is of passes (items/s), read against the bare
    // loop's swaps per second.
    uint64_t first = 0;
    {
        std::lock_guard lock(g_mutex);
        first = g_passes;
    }
    uint64_t last = first;
    for (auto _ : state)
        last = WaitForPass();
    g_clearOnPass = false;
    state.SetItemsProcessed(int64_t(last - first));
    StopViewer(hWnd);
}
BENCHMARK(BM_EmptyRenderLoop)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime();

void BM_GlobeOrbit(benchmark::State &state) {
    // The world image is read beside the engine, as the demo has it.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "orbelune-bench-engine";
    std::filesystem::create_directories(folder);
    std::error_code error;
    std::filesystem::copy_file("/usr/share/xplanet/images/earth.jpg", folder / "Navigation.jpg",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        state.SkipWithError("no world image (xplanet-images)");
        return;
    }
    setenv(platform::kEngineModuleDirEnv, folder.c_str(), 1);
    HWND hWnd = StartViewer(state);
    unsetenv(platform::kEngineModuleDirEnv);
    if (!hWnd)
        return;
    TerrainViewer &viewer = TerrainViewer::instance();
    // Each look-at lands on the next frame: the camera circles a point on
    // the equator from 8000 km, two degrees of heading per frame (the
    // facade takes radians).
    viewer.camera.SetFlyTime(hWnd, 0u);
    constexpr double kStep = 2.0 * 3.14159265358979323846 / 180.0;
    double heading = 0.0;
    uint64_t first = 0;
    {
        std::lock_guard lock(g_mutex);
        first = g_passes;
    }
    uint64_t last = first;
    for (auto _ : state) {
        heading = heading + kStep >= 2.0 * 3.14159265358979323846 ? 0.0 : heading + kStep;
        if (!viewer.camera.SetLookAtSphere(hWnd, 20.0, 0.0, 0.0, 8.0e6, 0.6, heading)) {
            state.SkipWithError("look-at refused");
            break;
        }
        last = WaitForPass();
    }
    // Frames drawn, as for the empty loop: comparable with the bare loop's
    // items/s.
    state.SetItemsProcessed(int64_t(last - first));
    state.counters["fps"] = benchmark::Counter(double(last - first), benchmark::Counter::kIsRate);
    StopViewer(hWnd);
}
BENCHMARK(BM_GlobeOrbit)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

} // namespace
