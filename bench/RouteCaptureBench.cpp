// Recording a camera route: CaptureRouteFrame at 640 x 480 (the window's
// views drawn into the recording target, an empty orthographic scene
// cleared to the background, and the frame read back as BGR rows) against
// a bare glReadPixels of the same size.
//
// The peer draws the same frame as the capture before it reads: its colour
// and depth buffers cleared to the background, then glReadPixels. Every
// captured frame is a new frame, and on llvmpipe clearing 640 x 480 colour
// and depth costs more than reading the pixels back, so a peer that read an
// unchanged buffer again and again would time less than any capture of a
// frame can reach. That read alone is still timed (BareReadPixels), for
// reference.
//
// Run: build-release/bench/orbelune_bench --benchmark_filter='RouteFrame'
//        --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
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

// The peer: the same cleared frame, drawn and read back with nothing else.
void BM_RouteFrameClearAndReadPixels(benchmark::State &state) {
    {
        const test::OffscreenTarget target(kWidth, kHeight);
        if (!target.IsValid() || !platform::gl::InitGlewForCurrentContext()) {
            state.SkipWithError("no GL context");
            return;
        }
        std::vector<uint8_t> pixels(BgrBytes(kWidth, kHeight));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glClearColor(0.35f, 0.53f, 0.8f, 1.0f);
        for (auto _ : state) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glReadPixels(0, 0, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
            benchmark::DoNotOptimize(pixels.data());
        }
        if (pixels[0] != 204 || pixels[pixels.size() - 1] != 89)
            state.SkipWithError("the frame is not the cleared background");
        state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 3);
    }
    platform::gl::HeadlessGLContext::ReleaseCurrent();
}
BENCHMARK(BM_RouteFrameClearAndReadPixels)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// For reference: reading back a buffer that no draw changed in between.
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
