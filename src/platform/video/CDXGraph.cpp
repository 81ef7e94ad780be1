/*
 * Plays the video stream of a file through FFmpeg on one thread per graph. OpenVideoFile sets up
 * the demuxer and decoder and starts StreamLoop, which serves seeks first, then decodes a frame,
 * waits until it is due and passes it through Deliver to OnSample. The control calls only change
 * fields under m_mutex and wake the loop. The decoding objects have no lock: they belong to the
 * thread while it runs, so Release joins it before they are freed or replaced.
 */
#include "platform/video/CDXGraph.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/text/Utf16.h"

namespace {

using Clock = std::chrono::steady_clock;

// Turns fractional seconds into whole steady_clock ticks, a conversion the library does not do
// implicitly.
Clock::duration SecondsToDuration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Frames larger than this are refused (a damaged header could name any size).
constexpr int kMaxVideoSide = 8192;

} // namespace

CDXGraph::CDXGraph() = default;

// If a subclass has already released, this finds no thread and null pointers and changes nothing
// more.
CDXGraph::~CDXGraph() {
    Release();
}

void CDXGraph::SetLanguage(const void *ownerWindow, uint8_t language) {
    std::lock_guard lock(m_mutex);
    m_ownerWindow = ownerWindow;
    m_language = language;
}

uint8_t CDXGraph::GetLanguage() const {
    std::lock_guard lock(m_mutex);
    return m_language;
}

int CDXGraph::OpenVideoFile(const std::wstring &path, int) {
    // Joining the old thread first is what lets the code below fill the streaming fields without
    // the lock.
    Release();
    const std::string name = platform::WideToUtf8(path);
    // A name without a scheme is a file, and what it holds stays in files:
    // a playlist or a concatenation list inside it could otherwise lead the
    // demuxer to any server or protocol its author named.
    AVDictionary *options = nullptr;
    if (name.find("://") == std::string::npos)
        av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&m_format, name.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        m_format = nullptr;
        return 1;
    }
    const AVCodec *decoder = nullptr;
    if (avformat_find_stream_info(m_format, nullptr) < 0 ||
        (m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0)) < 0 ||
        !decoder) {
        // Release left m_open false and it is set only at the end, so a failure on the way leaves
        // a graph that counts as closed.
        CloseFile();
        return 1;
    }
    const AVStream *stream = m_format->streams[m_stream];
    m_codec = avcodec_alloc_context3(decoder);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_codec || !m_frame || !m_packet ||
        avcodec_parameters_to_context(m_codec, stream->codecpar) < 0) {
        CloseFile();
        return 1;
    }
    // One decoding thread per graph: a scene may play many videos at once.
    m_codec->thread_count = 1;
    if (avcodec_open2(m_codec, decoder, nullptr) < 0) {
        CloseFile();
        return 1;
    }
    m_timeBase = av_q2d(stream->time_base);
    m_startSeconds = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * m_timeBase : 0;
    double duration = 0;
    // The container's duration, in microseconds, goes before the stream's own, in stream ticks:
    // 12500000 gives 12.5 seconds. With neither known it stays 0.
    if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
        duration = double(m_format->duration) / AV_TIME_BASE;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration = stream->duration * m_timeBase;
    m_flushed = false;

    std::lock_guard lock(m_mutex);
    m_open = true;
    m_quit = false;
    m_state = State::Stopped;
    m_seekPending = false;
    m_complete = false;
    m_framePending = false;
    m_frameSeconds = 0;
    m_duration = duration;
    // Started while the lock is held, so the thread cannot look at the state before it is
    // complete. It then sleeps, the state being Stopped, until a seek or Run.
    m_thread = std::thread(&CDXGraph::StreamLoop, this);
    return 0;
}

int CDXGraph::GetDuration(double &seconds) const {
    std::lock_guard lock(m_mutex);
    seconds = m_open ? m_duration : 0;
    return m_open && m_duration > 0 ? 1 : 0;
}

int CDXGraph::GetCurrentPosition(double &seconds) const {
    std::lock_guard lock(m_mutex);
    // A pending seek answers with its target, so a caller sees its own request at once.
    seconds = m_seekPending ? m_seekTarget : m_frameSeconds;
    return m_open ? 1 : 0;
}

int CDXGraph::SetCurrentPosition(double seconds) {
    std::lock_guard lock(m_mutex);
    // Written as a negated comparison so that NaN is refused along with negative times.
    if (!m_open || !(seconds >= 0))
        return 0;
    // Only one request is kept: a second seek made before the thread takes the first replaces it.
    m_seekPending = true;
    m_seekTarget = seconds;
    m_complete = false;
    m_wake.notify_all();
    return 1;
}

int CDXGraph::Run() {
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return 0;
    // Places file time 0 so that the last delivered frame counts as shown now: after 4.00 s, a
    // frame stamped 4.04 is due in 40 ms. Skipped when already running, since moving the base
    // again would delay the next frame.
    if (m_state != State::Running)
        m_clockBase = Clock::now() - SecondsToDuration(m_frameSeconds);
    m_state = State::Running;
    m_wake.notify_all();
    return 1;
}

int CDXGraph::Pause() {
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return 0;
    m_state = State::Paused;
    m_wake.notify_all();
    return 1;
}

// Keeps the position. The loop idles alike for Stopped and Paused, so a later Run goes on from
// there; starting over takes a seek to 0.
int CDXGraph::Stop() {
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return 0;
    m_state = State::Stopped;
    m_wake.notify_all();
    return 1;
}

int CDXGraph::IsComplete() const {
    std::lock_guard lock(m_mutex);
    return m_open && m_complete ? 1 : 0;
}

int CDXGraph::SetAudioVolume(long volume) {
    if (volume < -10000 || volume > 0)
        return 0;
    std::lock_guard lock(m_mutex);
    m_volume = volume;
    return 1;
}

int CDXGraph::GetAudioVolume(long &volume) const {
    std::lock_guard lock(m_mutex);
    volume = m_volume;
    return 1;
}

void CDXGraph::SetSyncToClock(bool sync) {
    std::lock_guard lock(m_mutex);
    m_syncToClock = sync;
    // The base may be far off after frames ran without the clock, so timing restarts from the last
    // delivered frame.
    m_clockBase = Clock::now() - SecondsToDuration(m_frameSeconds);
    m_wake.notify_all();
}

// Can be called repeatedly and without an open file. It must not be called from OnSample or
// OnStreamEnd, because the streaming thread would then join itself.
void CDXGraph::Release() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_wake.notify_all();
    }
    // Joined with the mutex free, since the thread needs it to see m_quit and leave its loop.
    if (m_thread.joinable())
        m_thread.join();
    CloseFile();
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_complete = false;
    m_framePending = false;
    m_seekPending = false;
    m_frameSeconds = 0;
    m_duration = 0;
}

int CDXGraph::OnSample(IMediaSample *, int, int) {
    return 0;
}

void CDXGraph::CloseFile() {
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<uint8_t>().swap(m_pixels);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_codec);
    if (m_format)
        avformat_close_input(&m_format);
    m_stream = -1;
}

// Alternates between asking the decoder for a frame and feeding it, because one packet need not
// yield one frame. Packets of other streams are read and dropped.
bool CDXGraph::DecodeNext() {
    while (true) {
        const int received = avcodec_receive_frame(m_codec, m_frame);
        if (received == 0)
            return true;
        // Once flushed the decoder gets no more input, so any answer other than a frame is the
        // end.
        if (received != AVERROR(EAGAIN) || m_flushed)
            return false;
        // Feed the decoder the next packet of the video stream; at the end
        // of the file flush it so the frames it still holds come out.
        bool fed = false;
        while (!fed) {
            const int read = av_read_frame(m_format, m_packet);
            if (read < 0) {
                avcodec_send_packet(m_codec, nullptr);
                m_flushed = true;
                fed = true;
            } else {
                if (m_packet->stream_index == m_stream) {
                    const int sent = avcodec_send_packet(m_codec, m_packet);
                    // A packet refused as invalid data still counts as fed, so one damaged packet
                    // is skipped rather than ending playback.
                    fed = sent == 0 || sent == AVERROR(EAGAIN) || sent == AVERROR_INVALIDDATA;
                    if (!fed) {
                        av_packet_unref(m_packet);
                        return false;
                    }
                }
                av_packet_unref(m_packet);
            }
        }
    }
}

// Converts the frame's stamp to seconds from the stream's start: with ticks of 1/1000 s and a
// start of 0.5 s, stamp 2500 gives 2.0. Earlier stamps are raised to 0, and a frame without a
// stamp counts as 0.
double CDXGraph::FrameSeconds() const {
    int64_t stamp = m_frame->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE)
        stamp = m_frame->pts;
    if (stamp == AV_NOPTS_VALUE)
        return 0;
    return std::max(0.0, stamp * m_timeBase - m_startSeconds);
}

bool CDXGraph::SeekTo(double seconds) {
    const int64_t target = int64_t((seconds + m_startSeconds) / m_timeBase);
    // The second try also accepts frames that are not key frames, for files where no key frame can
    // be found.
    if (av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    // Drops frames buffered from the old position and also ends the drained state, so a seek works
    // after the end of the file; m_flushed has to follow.
    avcodec_flush_buffers(m_codec);
    m_flushed = false;
    // Frames before the target are decoded (they carry the picture the
    // wanted one builds on) but not shown; half a tick of slack for rounding.
    const double slack = m_timeBase / 2;
    while (DecodeNext()) {
        if (FrameSeconds() + slack >= seconds)
            return true;
        av_frame_unref(m_frame);
    }
    return false;
}

void CDXGraph::Deliver() {
    // A refused frame is just not delivered; the loop has already moved the position to it.
    const int width = m_frame->width, height = m_frame->height;
    if (width <= 0 || height <= 0 || width > kMaxVideoSide || height > kMaxVideoSide)
        return;
    // Reuses the scaler while size and pixel format stay the same and replaces it when they change
    // mid-stream.
    m_scaler = sws_getCachedContext(m_scaler, width, height, AVPixelFormat(m_frame->format),
                                    width, height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                    nullptr);
    if (!m_scaler)
        return;
    const size_t rowBytes = size_t(width) * 3;
    const size_t bytes = rowBytes * size_t(height);
    // sws_scale may write whole SIMD words past a row's end: keep slack. A
    // buffer a hook gave back in exchange is reused where it is large enough.
    try {
        m_pixels.resize(bytes + 64);
    } catch (const std::bad_alloc &) {
        return;
    }
    // Bottom-up rows: start at the last row and step backwards.
    uint8_t *planes[4] = {m_pixels.data() + rowBytes * size_t(height - 1), nullptr, nullptr,
                          nullptr};
    // For a 4 by 2 picture a row is 12 bytes: the top row goes to offset 12, the next to 0. Rows
    // are packed, with no padding to a multiple of four.
    int strides[4] = {-int(rowBytes), 0, 0, 0};
    sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, height, planes, strides);
    m_width = width;
    m_height = height;
    IMediaSample sample(m_pixels, bytes);
    OnSample(&sample, width, height);
}

// The mutex is not recursive, so it is released to let the hook call control methods such as
// SetCurrentPosition. State may have changed on return, which is why callers go back to the top of
// the loop.
void CDXGraph::AnnounceStreamEnd(std::unique_lock<std::mutex> &lock) {
    lock.unlock();
    OnStreamEnd();
    lock.lock();
}

void CDXGraph::StreamLoop() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_seekPending) {
            const double target = m_seekTarget;
            // Cleared before unlocking, so a seek posted while this one decodes is not lost and is
            // served on the next round.
            m_seekPending = false;
            lock.unlock();
            if (m_framePending)
                av_frame_unref(m_frame);
            const bool found = SeekTo(target);
            lock.lock();
            m_framePending = found;
            // A target past the last frame, or a failed seek, counts as the end of the stream,
            // with the position left at the target.
            m_complete = !found;
            m_frameSeconds = found ? FrameSeconds() : target;
            m_clockBase = Clock::now() - SecondsToDuration(m_frameSeconds);
            if (!found)
                AnnounceStreamEnd(lock);
            continue;
        }
        if (m_state != State::Running || m_complete) {
            // A wake only means something may have changed, so every condition is tested again. A
            // frame already decoded stays pending through a pause.
            m_wake.wait(lock);
            continue;
        }
        if (!m_framePending) {
            lock.unlock();
            const bool decoded = DecodeNext();
            lock.lock();
            if (!decoded) {
                m_complete = true;
                AnnounceStreamEnd(lock);
                continue;
            }
            m_framePending = true;
            // A request that came meanwhile is served before this frame.
            continue;
        }
        const double seconds = FrameSeconds();
        if (m_syncToClock) {
            const Clock::time_point due = m_clockBase + SecondsToDuration(seconds);
            // A late frame is delivered at once, not dropped. The wait ends early on a control
            // call, and the loop then starts over with the new state.
            if (Clock::now() < due) {
                m_wake.wait_until(lock, due);
                continue;
            }
        }
        // Published before delivery, so OnSample asking for the position gets the time of the
        // frame it is handed.
        m_frameSeconds = seconds;
        m_framePending = false;
        lock.unlock();
        Deliver();
        av_frame_unref(m_frame);
        lock.lock();
    }
}
