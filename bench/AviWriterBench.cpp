// Recording a flight: AddAviFrame at 640 x 480, uncompressed (type 1) and
// Microsoft Video 1 (type 5), against libavformat muxing the same frames with
// the same codec directly (the same bottom-up conversion for the encoder,
// every frame a key frame, the same file system). Each iteration writes one
// frame; a file is begun per benchmark run.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "viewer/AviWriter.h"

namespace {

// A row takes 640 * 3 = 1920 bytes, a multiple of four, so tightly packed rows already have the
// alignment AVI wants for uncompressed rows. Another width could need padding.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The fixed seed gives both benchmarks the same picture. Bytes come in runs of 64 sharing one
// random value: 921600 bytes make 14400 whole runs, and the min only matters if the size stops
// dividing evenly.
std::vector<uint8_t> NoiseFrame() {
    std::mt19937 random(48);
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
    for (size_t i = 0; i < frame.size(); i += 64)
        std::memset(frame.data() + i, int(random() & 0xFF), std::min<size_t>(64, frame.size() - i));
    return frame;
}

void BM_AddAviFrame(benchmark::State &state) {
    const int32_t type = int32_t(state.range(0));
    test::TempFolder folder;
    const std::vector<uint8_t> frame = NoiseFrame();
    AviWriter writer;
    if (!writer.BeginExportingAvi((folder / "bench.avi").wstring(), 25, kWidth, kHeight, type)) {
        state.SkipWithError("the export did not start");
        return;
    }
    for (auto _ : state)
        if (!writer.AddAviFrame(frame.data(), int32_t(frame.size())))
            state.SkipWithError("a frame was refused");
    // Closing the file falls outside the timed loop, as the trailer does in the peer.
    writer.EndExportingAvi();
    // A rate counter divides by the measured time: 1000 frames in half a second report 2000.
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddAviFrame)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);

// The same file written with libavformat and libavcodec alone.
void BM_LibavformatMuxing(benchmark::State &state) {
    const bool raw = state.range(0) == 1;
    test::TempFolder folder;
    const std::string path = (folder / "peer.avi").string();
    const std::vector<uint8_t> frame = NoiseFrame();
    AVFormatContext *format = nullptr;
    avformat_alloc_output_context2(&format, nullptr, "avi", path.c_str());
    avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
    AVStream *stream = avformat_new_stream(format, nullptr);
    const AVRational frameTime{1, 25};
    // Only a hint: writing the header may replace it with the muxer's own time base, which is why
    // mux rescales.
    stream->time_base = frameTime;
    AVCodecContext *encoder = nullptr;
    SwsContext *converter = nullptr;
    AVFrame *picture = nullptr;
    AVDictionary *options = nullptr;
    // The raw path needs no encoder, so encoder, converter and picture stay null there; the calls
    // that free them at the end accept that.
    if (raw) {
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
        stream->codecpar->format = AV_PIX_FMT_BGR24;
        stream->codecpar->width = kWidth;
        stream->codecpar->height = kHeight;
        stream->codecpar->bits_per_coded_sample = 24;
        // Tells the muxer the rows are already bottom-up, so the frame's bytes are copied as they
        // are.
        av_dict_set(&options, "flipped_raw_rgb", "1", 0);
    } else {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MSVIDEO1);
        encoder = avcodec_alloc_context3(codec);
        encoder->width = kWidth;
        encoder->height = kHeight;
        encoder->time_base = frameTime;
        encoder->pix_fmt = codec->pix_fmts[0];
        encoder->gop_size = 1;
        avcodec_open2(encoder, codec, nullptr);
        // Taken after the encoder is opened, since opening may fill in parameters the header
        // needs.
        avcodec_parameters_from_context(stream->codecpar, encoder);
        converter = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR24, kWidth, kHeight, encoder->pix_fmt,
                                   SWS_POINT, nullptr, nullptr, nullptr);
        picture = av_frame_alloc();
        picture->format = encoder->pix_fmt;
        picture->width = kWidth;
        picture->height = kHeight;
        av_frame_get_buffer(picture, 0);
    }
    if (avformat_write_header(format, &options) < 0) {
        state.SkipWithError("the header was refused");
        return;
    }
    av_dict_free(&options);
    AVPacket *packet = av_packet_alloc();
    // Packets arrive stamped in frames (1/25 s). The write takes over the packet's buffer and
    // leaves it blank, so one AVPacket serves every iteration.
    auto mux = [&](AVPacket &p) {
        p.stream_index = stream->index;
        av_packet_rescale_ts(&p, frameTime, stream->time_base);
        av_interleaved_write_frame(format, &p);
    };
    int64_t index = 0;
    for (auto _ : state) {
        if (raw) {
            av_new_packet(packet, int(frame.size()));
            std::memcpy(packet->data, frame.data(), frame.size());
            packet->pts = packet->dts = index;
            packet->duration = 1;
            packet->flags |= AV_PKT_FLAG_KEY;
            mux(*packet);
        } else {
            // The encoder may still hold a reference to the last picture; this gives the frame its
            // own buffer before it is overwritten.
            av_frame_make_writable(picture);
            // Starts at the last row, byte 479 * 1920 = 919680, and steps back 1920 bytes a row,
            // ending at offset 0: the flip costs no extra copy.
            const uint8_t *top = frame.data() + size_t(kHeight - 1) * kWidth * 3;
            const int stride = -kWidth * 3;
            sws_scale(converter, &top, &stride, 0, kHeight, picture->data, picture->linesize);
            picture->pts = index;
            picture->pict_type = AV_PICTURE_TYPE_I;
            avcodec_send_frame(encoder, picture);
            while (avcodec_receive_packet(encoder, packet) >= 0)
                mux(*packet);
        }
        ++index;
    }
    // The trailer still writes through format->pb, so it precedes avio_closep; freeing the context
    // does not close that file, so the close comes before it.
    av_write_trailer(format);
    av_packet_free(&packet);
    av_frame_free(&picture);
    sws_freeContext(converter);
    avcodec_free_context(&encoder);
    avio_closep(&format->pb);
    avformat_free_context(format);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibavformatMuxing)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);

} // namespace
