// Terrain videos:
//   - the frames/s a terrain video takes through DoRenderSample (the graph's
//     decode and BGR conversion, and the hand-over into the picture's own
//     pixels), the clip played unpaced to its end, against FFmpeg decoding
//     and sws_scale alone over the same clip (BM_FfmpegDecodeAndScale of
//     LabelImageBench.cpp);
//   - the time a new 640 x 480 frame takes to reach the projector's texture:
//     DoRenderSample's copy and the glTexSubImage2D of the next bind.
//
// Run: build-release/bench/orbelune_bench
//        --benchmark_filter='TerrainVideo|FfmpegDecodeAndScale'
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "BenchVideoClip.h"
#include "models/CTerrainVideo.h"
#include "support/OffscreenTarget.h"

namespace {

// A terrain video that counts the frames the graph hands it.
class CountingVideo : public CTerrainVideo {
public:
    ~CountingVideo() override { CDXGraph::Release(); }
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> refused{0};

protected:
    int OnSample(IMediaSample *sample, int width, int height) override {
        const int result = CTerrainVideo::OnSample(sample, width, height);
        ++(result == 0 ? frames : refused);
        return result;
    }
};

void BM_TerrainVideoDoRenderSample(benchmark::State &state) {
    const std::wstring path = std::filesystem::path(bench::ClipPath()).wstring();
    int64_t frames = 0;
    for (auto _ : state) {
        CountingVideo video;
        video.SetPlayVideoOnStartup(false);
        if (!video.SetVideoFileName(path)) {
            state.SkipWithError("the clip does not open");
            return;
        }
        video.SetSyncToClock(false);
        if (!video.PlayVideo(zkPlay)) {
            state.SkipWithError("the clip does not play");
            return;
        }
        while (video.IsComplete() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        video.Release();
        if (video.refused.load() != 0 || video.frames.load() < bench::kClipFrames - 1) {
            state.SkipWithError("frames were lost or refused");
            return;
        }
        frames += video.frames.load();
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TerrainVideoDoRenderSample)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame after another of the same size: the copy on the graph's side
// and the refresh in place on the render thread's next bind.
void BM_TerrainVideoFrameUpload(benchmark::State &state) {
    test::OffscreenTarget target(16, 16);
    if (!target.IsValid()) {
        state.SkipWithError("no GL context");
        return;
    }
    const int w = bench::kClipWidth, h = bench::kClipHeight;
    std::vector<uint8_t> bgr(size_t(w) * h * 3, 0x5A);
    IMediaSample sample(bgr.data(), bgr.size());
    // The clip opened and left stopped: frames come from this thread only.
    CTerrainVideo video;
    video.SetPlayVideoOnStartup(false);
    if (!video.SetVideoFileName(std::filesystem::path(bench::ClipPath()).wstring())) {
        state.SkipWithError("the clip does not open");
        return;
    }
    video.SetPosition(0.0, 0.0, 300.0, 0.0, -90.0, 0.0, 0);
    video.UpdateRenderData();
    const kmt::Vector3D centre(6378137.0, 0.0, 0.0);
    const BoundingSphere tile(centre, 300.0f);
    auto frame = [&] {
        if (video.DoRenderSample(&sample, w, h) != 0)
            return false;
        video.BindProjection(1, centre, tile);
        video.UnbindProjection(1);
        glFinish();
        return video.GetPictureState() == CTerrainVideo::PictureCurrent;
    };
    // The first frame makes the texture; the rest refresh it.
    if (!frame()) {
        state.SkipWithError("the frame was not taken");
        return;
    }
    for (auto _ : state) {
        bgr[0] = uint8_t(bgr[0] + 1);
        if (!frame()) {
            state.SkipWithError("the frame was not uploaded");
            break;
        }
    }
    glActiveTexture(GL_TEXTURE0);
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error during the frames");
    video.Release();
    video.DeleteOldTextures();
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 3);
    state.SetLabel("copy + glTexSubImage2D, 640 x 480 BGR");
}
BENCHMARK(BM_TerrainVideoFrameUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
