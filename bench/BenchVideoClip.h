#pragma once

#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/VideoClipWriter.h"

namespace bench {

constexpr int kClipWidth = 640, kClipHeight = 480, kClipFrames = 60;

// One 640 x 480 clip of 60 frames for the process (a moving gradient, so no
// two frames match), shared by the video benchmarks and their FFmpeg peer.
inline const std::string &ClipPath() {
    static test::TempFolder folder;
    static const std::string path = [] {
        const std::string clip = (folder / "bench.avi").string();
        test::WriteVideoClip(clip, kClipWidth, kClipHeight, kClipFrames, 25,
                             [](int index, std::vector<uint8_t> &rgb) {
                                 for (int y = 0; y < kClipHeight; ++y)
                                     for (int x = 0; x < kClipWidth; ++x) {
                                         uint8_t *p = &rgb[(size_t(y) * kClipWidth + x) * 3];
                                         p[0] = uint8_t(x + index * 4);
                                         p[1] = uint8_t(y + index * 2);
                                         p[2] = uint8_t(x ^ y);
                                     }
                             });
        return clip;
    }();
    return path;
}

} // namespace bench
