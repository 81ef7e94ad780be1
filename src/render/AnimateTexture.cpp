/*
 * Decodes a GIF into one texture per frame and picks the frame to show at a given time.
 * DecodeGifAnimation builds the evenly spaced frames; repeated calls of IsReady then move them on,
 * one step a call, until all are uploaded. The animation owns its frames and Clear deletes them,
 * so a pointer from GetFrame must not outlive that.
 */
#include "render/AnimateTexture.h"

#include "platform/file/File.h"
#include "platform/image/ImageDecoder.h"
#include "render/CFrameTexture.h"
#include "render/TextureFormat.h"

AnimateTexture::~AnimateTexture() {
    Clear();
}

bool AnimateTexture::IsReady() {
    ScopedLock lock(*this);
    // Once true, the answer holds until Clear, and the frames get no further steps from here.
    if (m_ready)
        return true;
    // Every frame takes a step, the uploaded ones too: that step lets their
    // decoded pixels go.
    bool all = !m_frames.empty();
    for (CFrameTexture *frame : m_frames) {
        frame->Update(true, true);
        all = all && frame->GetState() == kTextureUploaded;
    }
    m_ready = all;
    return m_ready;
}

size_t AnimateTexture::GetFrameIndex(uint32_t milliseconds) {
    ScopedLock lock(*this);
    if (m_frames.empty() || m_duration == 0)
        return 0;
    // The time wraps round, so the animation loops. With starts 0, 100 and 200 and a duration of
    // 300, time 750 becomes 150 and gives frame 1. The last frame that has started wins, which
    // relies on frames being added in order of start time. A zero duration has to be turned away
    // first, as the remainder would divide by it.
    const uint32_t t = milliseconds % m_duration;
    size_t index = 0;
    for (size_t i = 0; i < m_frames.size(); ++i)
        if (m_frames[i]->GetStartTime() <= t)
            index = i;
    return index;
}

void AnimateTexture::Clear() {
    ScopedLock lock(*this);
    for (CFrameTexture *frame : m_frames) {
        frame->Release();
        delete frame;
    }
    m_frames.clear();
    m_duration = 0;
    m_ready = false;
}

void AnimateTexture::AddFrame(CFrameTexture *frame) {
    ScopedLock lock(*this);
    if (frame)
        m_frames.push_back(frame);
}

void AnimateTexture::SetDuration(uint32_t milliseconds) {
    ScopedLock lock(*this);
    m_duration = milliseconds;
}

uint32_t AnimateTexture::GetDuration() {
    ScopedLock lock(*this);
    return m_duration;
}

size_t AnimateTexture::GetFrameCount() {
    ScopedLock lock(*this);
    return m_frames.size();
}

CFrameTexture *AnimateTexture::GetFrame(size_t index) {
    ScopedLock lock(*this);
    return index < m_frames.size() ? m_frames[index] : nullptr;
}

std::unique_ptr<AnimateTexture> DecodeGifAnimation(const std::wstring &key, const uint8_t *data,
                                                   size_t length) {
    // The decoded size is tested before decoding, since a small file can unpack to a very large
    // one.
    if (!data || length == 0 || platform::GifScreenBytes(data, length) > platform::kMaxGifDecodedBytes)
        return nullptr;
    std::vector<platform::DecodedImage> frames;
    // A single frame is no animation, so it gives null just as a failed decode does.
    if (!platform::DecodeGifFrames(data, length, frames, false) || frames.size() < 2)
        return nullptr;
    auto animation = std::make_unique<AnimateTexture>();
    for (size_t i = 0; i < frames.size(); ++i) {
        platform::DecodedImage &decoded = frames[i];
        auto *frame = new CFrameTexture();
        frame->SetFileName(CFrameTexture::FrameKey(key, i));
        frame->Update(true, false);
        // Another animation of the same key may have uploaded it already.
        if (frame->GetState() != kTextureUploaded) {
            frame->SetImageSize(decoded.width, decoded.height);
            frame->SetImageData(decoded.pixels.data(), int(decoded.pixels.size()));
        }
        frame->SetStartTime(uint32_t(i) * AnimateTexture::kFrameMilliseconds);
        animation->AddFrame(frame);
        // The decoded screen is not needed twice.
        std::vector<uint8_t>().swap(decoded.pixels);
    }
    // One step past the last start, so the last frame shows as long as the others: three frames
    // start at 0, 1 and 2 steps and last 3.
    animation->SetDuration(uint32_t(frames.size()) * AnimateTexture::kFrameMilliseconds);
    return animation;
}

std::unique_ptr<AnimateTexture> LoadGifAnimation(const std::wstring &path) {
    std::string bytes;
    if (platform::ReadRegularFile(path, kMaxGifFileBytes, bytes) != platform::ReadRefusal::None)
        return nullptr;
    // The path doubles as the key, so loading the same file again yields the same frame keys.
    return DecodeGifAnimation(path, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}
