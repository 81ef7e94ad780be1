// Frame time of the viewer's render loop with an empty scene against a bare
// EGL loop that only clears and swaps the same off-screen surface. The ratio
// of the two shows what the loop itself costs per frame (goal: at most 1.2x).
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/gl/GLWindowPlatform.h"
#include "platform/gl/HeadlessGLContext.h"
#include "platform/module/HostModule.h"
#include "platform/window/Window.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"

namespace {

constexpr int kSize = 512;

HWND MakeWindow() {
    platform::WindowOptions options;
    options.width = kSize;
    options.height = kSize;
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
    glViewport(0, 0, kSize, kSize);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        device->SwapBuffers();
    }
    device->MakeCurrent(nullptr);
    device->DeleteContext(context);
    device.reset();
    platform::DestroyHostWindow(hWnd);
}
BENCHMARK(BM_BareEglClearAndSwap)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

std::mutex g_mutex;
std::condition_variable g_passed;
uint64_t g_passes = 0;

bool CountPass(PellucorCallbackType type, void *) {
    if (type == PELLUCOR_RENDER_PASS_DONE) {
        std::lock_guard lock(g_mutex);
        ++g_passes;
        g_passed.notify_all();
    }
    return true;
}

void BM_EmptyRenderLoop(benchmark::State &state) {
    const std::filesystem::path logs = std::filesystem::temp_directory_path() / "orbelune-bench";
    std::filesystem::create_directories(logs);
    platform::SetHostModuleDirectory(logs.wstring());
    g_hardwareAntialiasMode = 0;
    TerrainViewer &viewer = TerrainViewer::instance();
    viewer.setEventCallback(&CountPass);
    HWND hWnd = MakeWindow();
    if (viewer.entry(hWnd) != 0) {
        state.SkipWithError("entry failed");
        return;
    }
    if (state.range(0) == 1) {
        // Argument 1: a flight runs through every measured frame, so the
        // difference to argument 0 is what navigation costs per frame.
        viewer.camera.SetFlyTime(hWnd, 3600u * 1000u);
        if (!viewer.camera.SetLookAt(hWnd, 116.39, 39.9, 0.0, 5000.0, 0.3, 1.0)) {
            state.SkipWithError("flight refused");
            return;
        }
    }
    // Each iteration is one pass of the loop as the host's callback sees it.
    for (auto _ : state) {
        std::unique_lock lock(g_mutex);
        const uint64_t next = g_passes + 1;
        g_passed.wait(lock, [&] { return g_passes >= next; });
    }
    viewer.leave(hWnd);
    platform::DestroyHostWindow(hWnd);
}
BENCHMARK(BM_EmptyRenderLoop)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime();

} // namespace
