/*
 * Encodes painted RGB frames into a small AVI file through FFmpeg. WriteVideoClip sets up muxer,
 * encoder and scaler, then for each frame paints, converts to YUV 4:2:0, encodes and lets Drain
 * move finished packets to the file. One `ok` flag carries the first failure past the remaining
 * steps to a single clean-up at the end.
 */
#include "support/VideoClipWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace test {

namespace {

bool Drain(AVCodecContext *codec, AVFormatContext *format, AVStream *stream, AVPacket *packet) {
    while (true) {
        const int received = avcodec_receive_packet(codec, packet);
        // EAGAIN means the encoder wants another frame first, and EOF that it has been flushed;
        // both end the drain successfully.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return false;
        // The encoder counts in frames, but the muxer may have chosen another time base when the
        // header was written.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(format, packet) < 0)
            return false;
    }
}

} // namespace

bool WriteVideoClip(const std::string &path, int width, int height, int frameCount,
                    int framesPerSecond, const PaintFrame &paint) {
    AVFormatContext *format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "avi", path.c_str()) < 0 || !format)
        return false;
    const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream *stream = encoder ? avformat_new_stream(format, nullptr) : nullptr;
    AVCodecContext *codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    SwsContext *scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height,
                                        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                        nullptr);
    // The allocations are judged together, so that a failure of one still reaches the clean-up,
    // whose calls accept null.
    bool ok = stream && codec && frame && packet && scaler;
    if (ok) {
        codec->width = width;
        codec->height = height;
        // One tick is one frame, so the frame index serves as its timestamp: at 25 frames per
        // second, index 50 is shown at 2 s.
        codec->time_base = AVRational{1, framesPerSecond};
        codec->framerate = AVRational{framesPerSecond, 1};
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->gop_size = 1;
        // Selects a constant quantiser, here 2, given in libavcodec's lambda units.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = FF_QP2LAMBDA * 2;
        codec->thread_count = 1;
        // Such containers keep the codec's headers in the file header; the flag has to be set
        // before the encoder opens.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The parameters are copied after opening because the encoder fills in some of them, such
        // as its extra data, only then.
        ok = avcodec_open2(codec, encoder, nullptr) == 0 &&
             avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
        stream->time_base = codec->time_base;
    }
    if (ok && !(format->oformat->flags & AVFMT_NOFILE))
        ok = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok)
        ok = avformat_write_header(format, nullptr) >= 0;
    if (ok) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    // One buffer serves all frames, so pixels a painter leaves alone keep their value from the
    // frame before. The painter must not shrink it.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int index = 0; ok && index < frameCount; ++index) {
        paint(index, rgb);
        // The encoder may still hold a reference to the last frame's buffer; this gives the frame
        // a buffer of its own before it is overwritten.
        ok = av_frame_make_writable(frame) >= 0;
        const uint8_t *source[1] = {rgb.data()};
        const int sourceStride[1] = {width * 3};
        sws_scale(scaler, source, sourceStride, 0, height, frame->data, frame->linesize);
        frame->pts = index;
        ok = ok && avcodec_send_frame(codec, frame) >= 0 && Drain(codec, format, stream, packet);
    }
    // A null frame flushes the encoder, so packets it held back are written before the trailer.
    if (ok)
        ok = avcodec_send_frame(codec, nullptr) >= 0 && Drain(codec, format, stream, packet) &&
             av_write_trailer(format) >= 0;
    if (format->pb && !(format->oformat->flags & AVFMT_NOFILE))
        avio_closep(&format->pb);
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_free_context(format);
    return ok;
}

// With an odd height the middle row is blue: for height 5, rows 0 and 1 are red and rows 2 to 4
// blue.
void PaintRedOverBlue(int, int width, int height, std::vector<uint8_t> &rgb) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
            const bool top = y < height / 2;
            p[0] = top ? 255 : 0;
            p[1] = 0;
            p[2] = top ? 0 : 255;
        }
}

} // namespace test
