/*
 * Decodes the best video stream of a file completely in the constructor and keeps every decoded
 * frame in memory as packed RGB. Packets of that stream go to the decoder, and a local helper
 * collects and converts whatever frames are ready. When the file or decoder cannot be opened,
 * `opened` stays false and `frames` empty; Pixel then reads from the stored frames.
 */
#include "support/VideoFileProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace test {

VideoFileProbe::VideoFileProbe(const std::string &path) {
    AVFormatContext *format = nullptr;
    // A failed open frees the context itself, so there is nothing to release here.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return;
    const AVCodec *codec = nullptr;
    // Either step failing leaves a negative index, which skips the decoder; on success `codec` is
    // the decoder found for the stream.
    const int streamIndex = avformat_find_stream_info(format, nullptr) >= 0
                                ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                                : -1;
    AVCodecContext *decoder = streamIndex >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    if (decoder &&
        avcodec_parameters_to_context(decoder, format->streams[streamIndex]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0) {
        // Set once the decoder is open, before any frame is decoded, so it does not promise that
        // `frames` has content.
        opened = true;
        codecTag = format->streams[streamIndex]->codecpar->codec_tag;
        codecName = codec->name;
        width = decoder->width;
        height = decoder->height;
        AVPacket *packet = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        SwsContext *toRgb = nullptr;
        auto take = [&] {
            // One packet may yield no frame or several, so this takes frames until the decoder has
            // none ready.
            while (avcodec_receive_frame(decoder, frame) >= 0) {
                // The context is reused until a frame's size or format changes. Output keeps the
                // size noted at opening, so one width serves to index every frame.
                toRgb = sws_getCachedContext(toRgb, frame->width, frame->height,
                                             AVPixelFormat(frame->format), width, height,
                                             AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
                std::vector<uint8_t> rgb(size_t(width) * height * 3);
                uint8_t *planes[1] = {rgb.data()};
                const int strides[1] = {width * 3};
                sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
                frames.push_back(std::move(rgb));
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == streamIndex && avcodec_send_packet(decoder, packet) >= 0)
                take();
            av_packet_unref(packet);
        }
        // A null packet starts draining; without it, frames the decoder held back for reordering
        // would be missing from the end.
        avcodec_send_packet(decoder, nullptr);
        take();
        sws_freeContext(toRgb);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
}

std::array<uint8_t, 3> VideoFileProbe::Pixel(size_t frame, int x, int y) const {
    // A frame number out of range throws, but x and y are not checked and must lie inside the
    // picture. With width 64, pixel (3, 2) starts at byte (2 * 64 + 3) * 3 = 393.
    const uint8_t *p = frames.at(frame).data() + (size_t(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

} // namespace test
