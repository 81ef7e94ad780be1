// CaptureScreen of a running viewer (800 x 600 off-screen window, empty
// scene) at the window size and at 5000 x 5000 (rendered at 3000 x 3000 in
// tiles, resampled), against a plain glReadPixels of the same size from a
// frame-buffer object, which bounds what any capture can reach.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "platform/gl/HeadlessGLContext.h"
#include "platform/module/HostModule.h"
#include "platform/time/Clock.h"
#include "platform/window/Window.h"
#include "support/OffscreenTarget.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"

namespace {

// An argument of 0 in either benchmark selects this size, so both sides read the same 800 x 600
// pixels.
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;

// Counts three bytes a pixel of the delivered size: 800 x 600 gives 1,440,000 bytes an iteration,
// 5000 x 5000 gives 75,000,000, whatever size was rendered on the way there.
void SetBytes(benchmark::State &state, int width, int height) {
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 3);
}

void BM_CaptureScreen(benchmark::State &state) {
    const int side = int(state.range(0));
    const int width = side ? side : kWindowWidth;
    const int height = side ? side : kWindowHeight;
    const std::filesystem::path logs = std::filesystem::temp_directory_path() / "orbelune-bench";
    std::filesystem::create_directories(logs);
    platform::SetHostModuleDirectory(logs.wstring());
    g_hardwareAntialiasMode = 0;
    platform::WindowOptions options;
    options.width = kWindowWidth;
    options.height = kWindowHeight;
    options.kind = platform::WindowKind::OffScreen;
    HWND hWnd = platform::CreateHostWindow(options);
    TerrainViewer &viewer = TerrainViewer::instance();
    if (viewer.entry(hWnd) != 0) {
        state.SkipWithError("entry failed");
        return;
    }
    platform::Sleep(200); // a few frames so the window has its size
    for (auto _ : state) {
        // Fresh copies for each capture, so that nothing written to them could carry over into the
        // next one or into the byte count.
        int w = width, h = height;
        if (!viewer.utils.CaptureScreen(hWnd, w, h)) {
            // Leaves the loop rather than the function, so that the viewer and its window are
            // still taken down below.
            state.SkipWithError("capture failed");
            break;
        }
    }
    SetBytes(state, width, height);
    viewer.leave(hWnd);
    platform::DestroyHostWindow(hWnd);
}
BENCHMARK(BM_CaptureScreen)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Wall time also counts waiting for work on other threads, which the calling thread's CPU time
// would miss. The large capture runs three times instead of filling a minimum time.
BENCHMARK(BM_CaptureScreen)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainReadPixels(benchmark::State &state) {
    const int side = int(state.range(0));
    const int width = side ? side : kWindowWidth;
    const int height = side ? side : kWindowHeight;
    platform::gl::HeadlessGLContext context;
    if (!context.MakeCurrent() || !platform::gl::InitGlewForCurrentContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    {
        // The inner scope destroys the target while the context is still current; releasing the
        // context first would leave its GL objects with no context to be deleted in.
        const test::ScopedColourTarget target(width, height);
        glClearColor(0.35f, 0.53f, 0.8f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        std::vector<uint8_t> pixels(size_t(width) * height * 3);
        // The buffer holds rows without padding. With GL's default alignment of 4, a width whose 3
        // * width is no multiple of 4 would get padded rows and overrun it; 2400 and 15000 bytes
        // fit either way.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (auto _ : state) {
            glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
            benchmark::DoNotOptimize(pixels.data());
        }
        SetBytes(state, width, height);
    }
    platform::gl::HeadlessGLContext::ReleaseCurrent();
}
BENCHMARK(BM_PlainReadPixels)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
