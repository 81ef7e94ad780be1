#pragma once

#include <cstdint>
#include <string>

#include "render/CFileTexture.h"

// One frame of an animation. Its file name is a key, not a file: the
// animation's source followed by the frame number. The pixels come from the
// animation's maker (SetImageSize, SetImageData) instead of a decode, so
// `Update` reads no file: it only attaches an image under the key and
// uploads what the maker put there.
class CFrameTexture : public CFileTexture {
public:
    // The key of frame `index` of the animation of `source`.
    static std::wstring FrameKey(const std::wstring &source, size_t index);

    uint32_t GetStartTime() const { return m_startTime; }
    void SetStartTime(uint32_t milliseconds) { m_startTime = milliseconds; }

    // Named: attaches the image shared under the key (a new empty one when
    // none is registered). Attached: stages the pixels while the GPU texture
    // is empty; with `share`, lets the pixels go once it holds them.
    // Always false.
    bool Update(bool share, bool asynchronous) override;

private:
    uint32_t m_startTime = 0;
};
