// Recording a camera route: CaptureRouteFrame at 640 x 480 (the window's
// views drawn into the recording target, an empty orthographic scene
// cleared to the background, and the frame read back as BGR rows) against
// a bare glReadPixels of the same size from a frame-buffer object of the
// same context, which bounds what any frame capture can reach.
//
// Run: build-release/bench/orbelune_bench --benchmark_filter='RouteFrame'
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "support/OffscreenTarget.h"
#include "viewer/CapturePixels.h"
#include "viewer/ViewTestSupport.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void BM_CaptureRouteFrame(benchmark::State &state) {
    // The recorder rounds the window's sides down to multiples of 4.
    viewtest::TestCaptureWindow window(kWidth + 2, kHeight + 3);
    window.layout.SetLayoutMode(6);
    WindowCapture capture(window);
    int32_t w = 0, h = 0;
    capture.BeginRecordCapture(&w, &h);
    if (!capture.IsRecording() || w != kWidth || h != kHeight) {
        state.SkipWithError("recording did not begin at 640 x 480");
        platform::gl::HeadlessGLContext::ReleaseCurrent();
        return;
    }
    for (auto _ : state) {
        const uint8_t *pixels = capture.CaptureRouteFrame(&w, &h);
        if (!pixels) {
            state.SkipWithError("no frame");
            break;
        }
        benchmark::DoNotOptimize(pixels);
    }
    // The frame holds the background: a capture that drew nothing would
    // read zeros.
    const uint8_t *pixels = capture.CaptureRouteFrame(&w, &h);
    if (pixels && (pixels[0] != 204 || pixels[BgrBytes(w, h) - 1] != 89))
        state.SkipWithError("the frame is not the cleared background");
    capture.EndRecordCapture();
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
    platform::gl::HeadlessGLContext::ReleaseCurrent();
}
BENCHMARK(BM_CaptureRouteFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_RouteFrameBareReadPixels(benchmark::State &state) {
    platform::gl::HeadlessGLContext context;
    if (!context.MakeCurrent() || !platform::gl::InitGlewForCurrentContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    {
        const test::ScopedColourTarget target(kWidth, kHeight);
        glClearColor(0.35f, 0.53f, 0.8f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (auto _ : state) {
            glReadPixels(0, 0, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
            benchmark::DoNotOptimize(pixels.data());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
    }
    platform::gl::HeadlessGLContext::ReleaseCurrent();
}
BENCHMARK(BM_RouteFrameBareReadPixels)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace
