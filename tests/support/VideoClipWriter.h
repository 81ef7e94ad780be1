#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test {

// Paints frame `index` as RGB rows top-down (width x height x 3 bytes).
using PaintFrame = std::function<void(int index, std::vector<uint8_t> &rgb)>;

// Writes an AVI clip of MPEG-4 video (libavcodec's mpeg4 encoder, every frame
// a key frame at the finest quantiser so colours survive). False when
// libavcodec refuses a step.
bool WriteVideoClip(const std::string &path, int width, int height, int frameCount,
                    int framesPerSecond, const PaintFrame &paint);

// A frame whose top half is red and bottom half blue.
void PaintRedOverBlue(int index, int width, int height, std::vector<uint8_t> &rgb);

} // namespace test
