#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/video/IMediaSample.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// A video file played on a streaming thread of its own: the frames are
// decoded at the file's rate and handed to OnSample as 24-bit blue-green-red
// rows, bottom-up. Control calls post a request and return at once (they
// never wait for the streaming thread, which may be inside OnSample waiting
// for a lock their caller holds); Release joins the thread. No audio is
// played: the volume is only kept.
//
// A subclass that overrides OnSample must call Release in its own destructor,
// so the thread never calls into a half-destroyed object.
class CDXGraph {
public:
    CDXGraph();
    virtual ~CDXGraph();
    CDXGraph(const CDXGraph &) = delete;
    CDXGraph &operator=(const CDXGraph &) = delete;

    // The window the graph plays for and the user-interface language byte;
    // kept for the graph's owner, nothing is shown.
    void SetLanguage(const void *ownerWindow, uint8_t language);
    uint8_t GetLanguage() const;
    // 0 when the file holds a decodable video stream; the graph is then
    // stopped at position 0. Any graph opened before is released first.
    int OpenVideoFile(const std::wstring &path, int flags);

    // The calls below answer non-zero on success, 0 without an open file.
    // Seconds of the file; 0 (and 0 returned) when the file names none.
    int GetDuration(double &seconds) const;
    // Seconds of the frame delivered last, or of a seek still pending.
    int GetCurrentPosition(double &seconds) const;
    // Moves to the first frame at or after `seconds`; 0 for a negative time.
    int SetCurrentPosition(double seconds);
    int Run();
    int Pause();
    int Stop();
    // Whether the stream reached its end (until the next seek).
    int IsComplete() const;
    // Hundredths of a decibel, -10000 (silent) to 0; 0 outside that range.
    int SetAudioVolume(long volume);
    static constexpr long kSilence = -10000;
    // A volume of 0 to 100 as hundredths of a decibel: 30 per step below
    // -3000 at 0, except that 0 is silence.
    static long VolumeToAttenuation(int volume) {
        return volume == 0 ? kSilence : 30L * volume - 3000L;
    }
    int GetAudioVolume(long &volume) const;
    // False delivers frames as fast as OnSample takes them (conversions,
    // throughput measurements) instead of at the file's rate.
    void SetSyncToClock(bool sync);
    // Ends the streaming thread (joined) and closes the file.
    void Release();

protected:
    // Called on the streaming thread for every frame; the answer is ignored.
    virtual int OnSample(IMediaSample *sample, int width, int height);
    // Called on the streaming thread, with no lock held, once the stream has
    // reached its end (IsComplete answers non-zero until the next seek).
    virtual void OnStreamEnd() {}

private:
    enum class State { Stopped, Paused, Running };

    void StreamLoop();
    // Decodes the next frame into m_frame; false at the end or on damage.
    bool DecodeNext();
    // Seeks back to a key frame and decodes up to the first frame at or
    // after `seconds`, left pending; false when the file cannot seek.
    bool SeekTo(double seconds);
    double FrameSeconds() const;
    void Deliver();
    // Calls OnStreamEnd with m_mutex (held by `lock`) left meanwhile.
    void AnnounceStreamEnd(std::unique_lock<std::mutex> &lock);
    void CloseFile();

    // Streaming state, touched by the thread only (and by Open/Release with
    // the thread not running).
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    SwsContext *m_scaler = nullptr;
    int m_stream = -1;
    double m_timeBase = 0;
    double m_startSeconds = 0;
    bool m_flushed = false;
    // The converted frame; a hook may take it over (IMediaSample::
    // ExchangeBuffer) and leave another buffer in its place.
    std::vector<uint8_t> m_pixels;
    int m_width = 0;
    int m_height = 0;

    // Requests and published values, under m_mutex, which no one holds while
    // decoding or inside OnSample.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_open = false;
    bool m_quit = false;
    State m_state = State::Stopped;
    bool m_seekPending = false;
    double m_seekTarget = 0;
    bool m_complete = false;
    bool m_framePending = false;
    double m_frameSeconds = 0;
    double m_duration = 0;
    bool m_syncToClock = true;
    std::chrono::steady_clock::time_point m_clockBase;
    long m_volume = 0;
    const void *m_ownerWindow = nullptr;
    uint8_t m_language = 0;
};
