// Label images: ResampleImage against stb_image_resize (bilinear), and video
// frames reaching a label texture against FFmpeg decoding and sws_scale alone
// (the peer of the terrain video's frames too).
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <stb_image_resize.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <filesystem>
#include <vector>

#include "core/RefPtr.h"
#include "core/ResampleImage.h"
#include "labels/TextImage.h"
#include "render/CFileImage.h"
#include "render/GLCapabilities.h"
#include "platform/video/CDXGraph.h"
#include "BenchVideoClip.h"
#include "support/OffscreenTarget.h"

namespace {

std::vector<uint8_t> NoisePixels(int width, int height, int channels) {
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    uint32_t state = 12345;
    for (uint8_t &p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = uint8_t(state >> 24);
    }
    return pixels;
}

// Args: source width, height, destination width, height, channels.
void BM_ResampleImage(benchmark::State &state) {
    const int sw = int(state.range(0)), sh = int(state.range(1));
    const int dw = int(state.range(2)), dh = int(state.range(3)), c = int(state.range(4));
    const auto source = NoisePixels(sw, sh, c);
    std::vector<uint8_t> dest(size_t(dw) * dh * c);
    for (auto _ : state) {
        ResampleImage(dest.data(), dw, dh, source.data(), sw, sh, c);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}

void BM_StbResizeBilinear(benchmark::State &state) {
    const int sw = int(state.range(0)), sh = int(state.range(1));
    const int dw = int(state.range(2)), dh = int(state.range(3)), c = int(state.range(4));
    const auto source = NoisePixels(sw, sh, c);
    std::vector<uint8_t> dest(size_t(dw) * dh * c);
    for (auto _ : state) {
        stbir_resize_uint8_generic(source.data(), sw, sh, 0, dest.data(), dw, dh, 0, c,
                                   STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                   STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}

using bench::ClipPath;
using bench::kClipFrames;
using bench::kClipHeight;
using bench::kClipWidth;

// The clip played unpaced through a label image while this thread, as the
// render thread, uploads every new frame; frames/s of the frames that reached
// a texture (a frame replaced before this thread came to upload it does not
// count). This thread sleeps until a frame arrives: spinning beside the
// streaming thread would take the CPU time it decodes with.
void BM_VideoFramesToLabelTexture(benchmark::State &state) {
    test::OffscreenTarget target(16, 16);
    if (!target.IsValid()) {
        state.SkipWithError("no GL context");
        return;
    }
    // As a window's GL set-up does: frames go up at their own size where the
    // GL takes any size.
    SetNonPowerOfTwoTextures(ExtensionListed(
        reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)), "GL_ARB_texture_non_power_of_two"));
    const std::wstring path = std::filesystem::path(ClipPath()).wstring();
    int64_t frames = 0;
    for (auto _ : state) {
        RefPtr<TextImage> image(new TextImage(path, false));
        image->SetPlayFlag(false);
        image->Update();
        image->WithVideoGraph([](CDXGraph &graph) {
            graph.SetSyncToClock(false);
            graph.Run();
        });
        // The wait answers false once the graph has handed over its last
        // frame and reached the end (or, never here, after a second without one).
        while (image->WaitForFrames(std::chrono::seconds(1)))
            if (image->UploadIfChanged())
                ++frames;
        glFinish();
        image->ReleaseTextures();
        image->ReleaseFrames();
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// The same clip decoded and converted to bottom-up BGR by FFmpeg alone.
void BM_FfmpegDecodeAndScale(benchmark::State &state) {
    int64_t frames = 0;
    for (auto _ : state) {
        AVFormatContext *format = nullptr;
        if (avformat_open_input(&format, ClipPath().c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("cannot open the clip");
            return;
        }
        avformat_find_stream_info(format, nullptr);
        const AVCodec *decoder = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        AVCodecContext *codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        codec->thread_count = 1;
        avcodec_open2(codec, decoder, nullptr);
        AVFrame *frame = av_frame_alloc();
        AVPacket *packet = av_packet_alloc();
        SwsContext *scaler = nullptr;
        std::vector<uint8_t> bgr(size_t(kClipWidth) * kClipHeight * 3 + 64);
        auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              AVPixelFormat(frame->format), frame->width,
                                              frame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR,
                                              nullptr, nullptr, nullptr);
                const int row = frame->width * 3;
                uint8_t *planes[4] = {bgr.data() + size_t(row) * (frame->height - 1)};
                int strides[4] = {-row};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                ++frames;
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            drain();
        }
        avcodec_send_packet(codec, nullptr);
        drain();
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ResampleImage)
    ->Args({4096, 4096, 2048, 2048, 4})
    ->Args({300, 200, 256, 128, 3})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StbResizeBilinear)
    ->Args({4096, 4096, 2048, 2048, 4})
    ->Args({300, 200, 256, 128, 3})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VideoFramesToLabelTexture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegDecodeAndScale)->Unit(benchmark::kMillisecond)->UseRealTime();
