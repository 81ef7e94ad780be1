#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A video file decoded whole through FFmpeg, as a player would show it: its
// stream's fourcc tag, size, frame count and each frame as top-down RGB rows.
struct VideoFileProbe {
    bool opened = false;
    uint32_t codecTag = 0;
    std::string codecName;
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames; // width × height × 3 bytes each

    explicit VideoFileProbe(const std::string &path);
    std::array<uint8_t, 3> Pixel(size_t frame, int x, int y) const;
};

} // namespace test
