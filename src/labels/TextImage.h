#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Locker.h"
#include "labels/ImageFrame.h"

class CDXGraph;
class DynamicLumvel;

// The icon of a label or overlay text: the frames of one image file (a still
// picture, GIF frames, the PNG and BMP entries of a zip archive played in
// sequence, or the latest frame of a playing video), one GL texture per frame
// made on the render thread, and the texture to show at a given time.
// Every operation takes the image's lock; the video graph's streaming thread
// hands its frames in through SetFrames.
class TextImage : public ReferenceCounter {
public:
    // Row orders of the frames (the texts flip their texture coordinates by it).
    static constexpr uint8_t kRowsBottomUp = 0;
    static constexpr uint8_t kRowsTopDown = 1;

    TextImage(const std::wstring &fileName, bool shared);
    // Releases the frames (and stops a video); GL textures are the holder's
    // to release first, on the render thread.
    ~TextImage() override;

    // Rewinds a finished video (so videos loop) and, the first time, loads
    // the frames. Call without holding the image's lock: a video graph
    // replaced here is stopped after the lock is left.
    bool Update();
    // Takes over `frames` and raises the frames version, so the next
    // UploadIfChanged uploads the textures again. The frames it replaces are
    // handed back, to be freed (or their pixels reused) outside the lock.
    std::vector<ImageFrame> SetFrames(int32_t width, int32_t height, uint8_t rowOrder,
                                      int32_t duration, std::vector<ImageFrame> frames);
    // Render thread: (re)makes the textures when the frames changed or the
    // textures were released; true when it uploaded frames (an image
    // without frames yet uploads nothing).
    bool UploadIfChanged();
    // Render thread, for a caller that has nothing to do until a video's
    // next frame (a capture, a conversion): true as soon as there are
    // frames UploadIfChanged would upload; false when there are none after
    // `timeout`, or at once when the image plays no video or its video has
    // reached its end. Call without holding the image's lock.
    bool WaitForFrames(std::chrono::milliseconds timeout);
    // Streaming thread: the video reached its end; wakes WaitForFrames.
    void NotifyVideoEnded();
    // Render thread: deletes every frame's texture; the frames stay.
    void ReleaseTextures();
    // Stops and deletes the video graph (after leaving the lock: its
    // streaming thread may be waiting for it) and frees the frames. Call
    // without holding the image's lock.
    void ReleaseFrames();
    // The texture to show `timeMs` into the sequence (looping over the
    // total duration); 0 without textures.
    uint32_t GetTextureAt(uint32_t timeMs);

    // Decodes the frames of `fileName` by its extension ("gif", "jpg",
    // "jpeg", "bmp", "png", "tiff", "tif", "zip"; "avi" opens a video graph
    // whose frames arrive later). False when the file cannot be resolved,
    // read or decoded.
    bool LoadFrames(const std::wstring &fileName, int32_t &width, int32_t &height,
                    uint8_t &rowOrder, int32_t &duration, std::vector<ImageFrame> &frames);

    const std::wstring &GetFileName() const { return m_fileName; }
    bool IsShared() const { return m_shared; }
    int32_t GetWidth();
    int32_t GetHeight();
    uint8_t GetRowOrder();
    int32_t GetDuration();
    size_t GetFrameCount();
    size_t GetTextureCount();
    // Frame start and delay of each frame, in order (for the holders' timing).
    std::vector<std::pair<int32_t, int32_t>> GetFrameTimes();

    // Whether a video starts running when it is loaded (default true).
    bool GetPlayFlag();
    void SetPlayFlag(bool play);
    // Seconds of the video as its graph reports them, 0 when it reports none.
    double GetVideoLength();
    // 1.0 when the video can seek (its graph reported a duration), else 0.0.
    double GetVideoSeekable();
    bool HasVideoGraph();
    // Runs `action` on the video graph under the image's lock; false (and
    // nothing run) without a graph. The graph's calls never wait for its
    // streaming thread, so they are safe under the lock.
    bool WithVideoGraph(const std::function<void(CDXGraph &)> &action);

private:
    bool UploadFrames();
    // Under the image's lock: frames, newer than the uploaded textures.
    bool HasFramesToUpload() const;
    void AnnounceArrival();
    // Takes the graph out under the lock; the caller deletes it after leaving.
    DynamicLumvel *DetachVideoGraph();
    static void DeleteVideoGraph(DynamicLumvel *graph);
    bool LoadGifFrames(const uint8_t *data, size_t length, int32_t &width, int32_t &height,
                       int32_t &duration, std::vector<ImageFrame> &frames);
    bool LoadZipFrames(const uint8_t *data, size_t length, int32_t &width, int32_t &height,
                       int32_t &duration, std::vector<ImageFrame> &frames);
    bool OpenVideo(const std::wstring &path);

    std::wstring m_fileName;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_shared;
    uint8_t m_rowOrder = kRowsTopDown;
    int32_t m_duration = 0;
    std::vector<ImageFrame> m_frames;
    DynamicLumvel *m_videoGraph = nullptr;
    bool m_play = true;
    double m_videoLength = 0;
    double m_videoSeekable = 0;
    // Frame end time -> (end time, GL texture name).
    std::map<int32_t, std::pair<int32_t, uint32_t>> m_frameTextures;
    bool m_reload = true;
    int32_t m_framesVersion = 0;
    int32_t m_uploadedVersion = 0;
    bool m_texturesDirty = true;
    // Size of the textures in m_frameTextures (0 once they are deleted): a
    // new frame of that size goes into its texture's storage in place.
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    // Counts frame hand-overs and video ends, for WaitForFrames. A leaf
    // lock, taken after the image's lock is left.
    std::mutex m_arrivalMutex;
    std::condition_variable m_arrival;
    uint64_t m_arrivals = 0;
};
