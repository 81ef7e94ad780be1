// Feeds arbitrary bytes to the decoding of animated icon pictures: the GIF
// frames become an animation of frame textures under a key, whose pixels,
// sizes, start times and frame lookup are then read back. Any crash,
// sanitizer report, leak or hang is a finding; no animation is the expected
// outcome for most inputs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/ImageDecoder.h"
#include "render/AnimateTexture.h"
#include "render/CFrameTexture.h"

namespace {

// The decoder takes up to 256 MiB of frames, as real files may need; a
// 40-byte file declaring that much says nothing about memory safety and
// slows the fuzzer to a few runs a second.
constexpr uint64_t kFuzzingBytes = uint64_t(16) << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    // An exact-size copy, so a read past the end is seen by the sanitizer.
    const std::vector<uint8_t> file(data, data + size);
    if (platform::GifScreenBytes(file.data(), file.size()) > kFuzzingBytes)
        return 0;
    std::unique_ptr<AnimateTexture> animation =
        DecodeGifAnimation(L"fuzz.gif", file.data(), file.size());
    if (!animation)
        return 0;
    const size_t count = animation->GetFrameCount();
    if (count < 2 || animation->GetDuration() != count * AnimateTexture::kFrameMilliseconds)
        __builtin_trap();
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) {
        CFrameTexture *frame = animation->GetFrame(i);
        if (!frame || frame->GetStartTime() != i * AnimateTexture::kFrameMilliseconds)
            __builtin_trap();
        const uint8_t *pixels = frame->GetImageData();
        const int bytes = frame->GetImageDataSize();
        if (bytes != frame->GetWidth() * frame->GetHeight() * 4)
            __builtin_trap();
        for (int b = 0; pixels && b < bytes; ++b)
            sum += pixels[b];
        if (animation->GetFrameIndex(uint32_t(i * AnimateTexture::kFrameMilliseconds + 99)) != i)
            __builtin_trap();
    }
    animation->Clear();
    return sum == 1u ? 0 : 0;
}
