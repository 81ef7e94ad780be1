#include "platform/avifile/AviFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

#include "platform/text/Utf16.h"

namespace platform::avifile {

namespace {

AVCodecID CodecOfHandler(uint32_t handler) {
    if (handler == FourCC("DIB "))
        return AV_CODEC_ID_RAWVIDEO;
    if (handler == FourCC("cvid"))
        return AV_CODEC_ID_CINEPAK;
    if (handler == FourCC("msvc"))
        return AV_CODEC_ID_MSVIDEO1;
    return AV_CODEC_ID_NONE;
}

} // namespace

struct AviFile::Muxer {
    AVFormatContext *format = nullptr;
    AVStream *stream = nullptr;
    AVRational frameTime{1, 25};
    std::wstring streamName;
    AVCodecID codec = AV_CODEC_ID_NONE;
    // Encoded codecs only: uncompressed frames are muxed as they come.
    AVCodecContext *encoder = nullptr;
    SwsContext *converter = nullptr;
    AVFrame *frame = nullptr;
    // The caller's frame copied with padding after it: the converter's SIMD
    // readers load whole words and may read a little past a row's last
    // byte, which for the first row it converts (the last in memory) is
    // past the caller's buffer.
    std::vector<uint8_t> paddedSource;
    AVPacket *packet = nullptr;
    int32_t width = 0, height = 0;
    size_t frameBytes = 0;
    bool headerWritten = false;
    int64_t lastIndex = -1;

    ~Muxer() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(converter);
        avcodec_free_context(&encoder);
        if (format) {
            avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Hands every packet the encoder has ready to the muxer.
    bool Drain() {
        for (;;) {
            const int received = avcodec_receive_packet(encoder, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            if (!Mux(*packet))
                return false;
        }
    }

    bool Mux(AVPacket &muxed) {
        muxed.stream_index = stream->index;
        av_packet_rescale_ts(&muxed, frameTime, stream->time_base);
        return av_interleaved_write_frame(format, &muxed) >= 0;
    }
};

AviFile::AviFile(std::unique_ptr<Muxer> muxer) : m_muxer(std::move(muxer)) {}

AviFile::~AviFile() {
    Close();
}

std::unique_ptr<AviFile> AviFile::Open(const std::wstring &path) {
    auto muxer = std::make_unique<Muxer>();
    const std::string name = WideToUtf8(path);
    if (avformat_alloc_output_context2(&muxer->format, nullptr, "avi", name.c_str()) < 0)
        return nullptr;
    if (avio_open(&muxer->format->pb, name.c_str(), AVIO_FLAG_WRITE) < 0)
        return nullptr;
    return std::unique_ptr<AviFile>(new AviFile(std::move(muxer)));
}

bool AviFile::CreateStream(const StreamInfo &info) {
    if (!m_muxer)
        return false;
    Muxer &m = *m_muxer;
    if (m.stream || info.type != FourCC("vids") || info.rate == 0 || info.scale == 0 ||
        info.right <= info.left || info.bottom <= info.top)
        return false;
    m.stream = avformat_new_stream(m.format, nullptr);
    if (!m.stream)
        return false;
    m.frameTime = AVRational{int(info.scale), int(info.rate)};
    m.stream->time_base = m.frameTime;
    m.streamName = info.name;
    if (!info.name.empty())
        av_dict_set(&m.stream->metadata, "title", WideToUtf8(info.name).c_str(), 0);
    return true;
}

bool AviFile::MakeCompressedStream(const CompressOptions &options) {
    if (!m_muxer)
        return false;
    Muxer &m = *m_muxer;
    if (!m.stream || !(options.flags & CompressOptions::kValid))
        return false;
    const AVCodecID codec = CodecOfHandler(options.handler);
    if (codec == AV_CODEC_ID_NONE || !avcodec_find_encoder(codec))
        return false;
    m.codec = codec;
    return true;
}

bool AviFile::SetFormat(const BitmapInfoHeader &format) {
    if (!m_muxer)
        return false;
    Muxer &m = *m_muxer;
    if (m.codec == AV_CODEC_ID_NONE || m.headerWritten || format.bitCount != 24 ||
        format.compression != BitmapInfoHeader::kUncompressed || format.planes != 1 ||
        format.width <= 0 || format.height <= 0)
        return false;
    m.width = format.width;
    m.height = format.height;
    m.frameBytes = size_t(format.width) * size_t(format.height) * 3;
    if (format.imageSize != 0 && format.imageSize != m.frameBytes)
        return false;

    AVCodecParameters &parameters = *m.stream->codecpar;
    AVDictionary *muxerOptions = nullptr;
    if (m.codec == AV_CODEC_ID_RAWVIDEO) {
        // The bytes go to the file as they come: rows bottom-up, which a
        // positive height in the stream's bitmap header says.
        parameters.codec_type = AVMEDIA_TYPE_VIDEO;
        parameters.codec_id = AV_CODEC_ID_RAWVIDEO;
        parameters.format = AV_PIX_FMT_BGR24;
        parameters.width = format.width;
        parameters.height = format.height;
        parameters.bits_per_coded_sample = 24;
        av_dict_set(&muxerOptions, "flipped_raw_rgb", "1", 0);
    } else {
        const AVCodec *codec = avcodec_find_encoder(m.codec);
        m.encoder = avcodec_alloc_context3(codec);
        if (!m.encoder || !codec->pix_fmts)
            return false;
        // The block codecs (Video 1, Cinepak) code whole 4 x 4 blocks: the
        // picture is padded with black on the right and at the bottom up to
        // the next multiple of 4, which is the size the file then carries.
        m.encoder->width = (format.width + 3) / 4 * 4;
        m.encoder->height = (format.height + 3) / 4 * 4;
        m.encoder->time_base = m.frameTime;
        m.encoder->pix_fmt = codec->pix_fmts[0];
        // Every frame a key frame. The block encoders ignore the group size
        // and space key frames by keyint_min, each its own way: Cinepak makes
        // one every keyint_min frames, Video 1 one whenever its count of
        // other frames since the last reaches keyint_min (1 would alternate).
        m.encoder->gop_size = 1;
        m.encoder->keyint_min = m.codec == AV_CODEC_ID_MSVIDEO1 ? 0 : 1;
        if (avcodec_open2(m.encoder, codec, nullptr) < 0 ||
            avcodec_parameters_from_context(&parameters, m.encoder) < 0)
            return false;
        m.converter = sws_getContext(format.width, format.height, AV_PIX_FMT_BGR24, format.width,
                                     format.height, m.encoder->pix_fmt, SWS_POINT, nullptr, nullptr,
                                     nullptr);
        m.frame = av_frame_alloc();
        if (!m.converter || !m.frame)
            return false;
        m.frame->format = m.encoder->pix_fmt;
        m.frame->width = m.encoder->width;
        m.frame->height = m.encoder->height;
        if (av_frame_get_buffer(m.frame, 0) < 0)
            return false;
        // The padding stays black: each frame rewrites only the picture.
        ptrdiff_t linesizes[4];
        for (int plane = 0; plane < 4; ++plane)
            linesizes[plane] = m.frame->linesize[plane];
        if (av_image_fill_black(m.frame->data, linesizes, m.encoder->pix_fmt, AVCOL_RANGE_JPEG,
                                m.frame->width, m.frame->height) < 0)
            return false;
    }
    m.packet = av_packet_alloc();
    const int written = m.packet ? avformat_write_header(m.format, &muxerOptions) : -1;
    av_dict_free(&muxerOptions);
    if (written < 0)
        return false;
    m.headerWritten = true;
    return true;
}

bool AviFile::Write(int32_t index, const uint8_t *pixels, size_t size) {
    if (!m_muxer)
        return false;
    Muxer &m = *m_muxer;
    if (!m.headerWritten || !pixels || size != m.frameBytes || index <= m.lastIndex)
        return false;
    if (!m.encoder) {
        if (av_new_packet(m.packet, int(size)) < 0)
            return false;
        std::memcpy(m.packet->data, pixels, size);
        m.packet->pts = m.packet->dts = index;
        m.packet->duration = 1;
        m.packet->flags |= AV_PKT_FLAG_KEY;
        if (!m.Mux(*m.packet))
            return false;
    } else {
        if (av_frame_make_writable(m.frame) < 0)
            return false;
        m.paddedSource.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy(m.paddedSource.data(), pixels, size);
        // Bottom-up rows read from the last row upwards give the encoder
        // its top-down picture.
        const int stride = m.width * 3;
        const uint8_t *top = m.paddedSource.data() + size_t(m.height - 1) * size_t(stride);
        const int negative = -stride;
        sws_scale(m.converter, &top, &negative, 0, m.height, m.frame->data, m.frame->linesize);
        m.frame->pts = index;
        m.frame->pict_type = AV_PICTURE_TYPE_I;
        m.frame->key_frame = 1;
        if (avcodec_send_frame(m.encoder, m.frame) < 0 || !m.Drain())
            return false;
    }
    m.lastIndex = index;
    return true;
}

bool AviFile::Close() {
    if (!m_muxer)
        return true;
    Muxer &m = *m_muxer;
    bool completed = true;
    if (m.headerWritten) {
        if (m.encoder)
            completed = avcodec_send_frame(m.encoder, nullptr) >= 0 && m.Drain();
        completed = av_write_trailer(m.format) >= 0 && completed;
    }
    if (m.format && m.format->pb)
        completed = avio_closep(&m.format->pb) >= 0 && completed;
    m_muxer.reset();
    return completed;
}

} // namespace platform::avifile
