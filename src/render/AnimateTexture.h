#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CLockable.h"

class CFrameTexture;

// The frames of an animated picture, each shown for 100 ms whatever delay
// the file stores, cycling. Every operation takes the animation's lock, so
// the object may be shared with threads other than the render thread; GL
// uploads happen only in IsReady on the render thread.
class AnimateTexture : public CLockable {
public:
    static constexpr uint32_t kFrameMilliseconds = 100;

    AnimateTexture() = default;
    ~AnimateTexture();
    AnimateTexture(const AnimateTexture &) = delete;
    AnimateTexture &operator=(const AnimateTexture &) = delete;

    // Render thread: uploads the frames not uploaded yet; true once every
    // frame is uploaded, and from then on until Clear.
    bool IsReady();
    // The frame shown at `milliseconds` of a clock: the last frame starting
    // at or before the time modulo the duration; 0 without frames.
    size_t GetFrameIndex(uint32_t milliseconds);
    // Releases and deletes every frame; the duration becomes 0.
    void Clear();

    // The maker's side: takes ownership of the frame, appended in order.
    void AddFrame(CFrameTexture *frame);
    void SetDuration(uint32_t milliseconds);
    uint32_t GetDuration();
    size_t GetFrameCount();
    // Null outside 0 .. count - 1.
    CFrameTexture *GetFrame(size_t index);

private:
    uint32_t m_duration = 0;
    bool m_ready = false;
    std::vector<CFrameTexture *> m_frames;
};

// An animation of the frames of a GIF file in memory, its frames keyed
// `key` followed by the frame number. Null (no animation) when the bytes
// are no GIF, hold fewer than two frames, or every frame decoded onto the
// logical screen would take more than kMaxGifDecodedBytes: an animation
// that would stop part-way through is not made at all. Any thread; no GL.
std::unique_ptr<AnimateTexture> DecodeGifAnimation(const std::wstring &key, const uint8_t *data,
                                                   size_t length);
// The same for a file (a regular file of at most kMaxGifFileBytes); null for
// a missing or unreadable one.
std::unique_ptr<AnimateTexture> LoadGifAnimation(const std::wstring &path);

inline constexpr size_t kMaxGifFileBytes = size_t(64) << 20;
