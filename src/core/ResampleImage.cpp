#include "core/ResampleImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Tap {
    int32_t i0, i1;
    float w1; // weight of i1; i0 gets 1 - w1
};

std::vector<Tap> Taps(int32_t destSize, int32_t sourceSize) {
    std::vector<Tap> taps(destSize);
    const double scale = double(sourceSize) / destSize;
    for (int32_t d = 0; d < destSize; ++d) {
        double s = (d + 0.5) * scale - 0.5;
        s = std::clamp(s, 0.0, double(sourceSize - 1));
        const int32_t i0 = int32_t(std::floor(s));
        taps[d] = {i0, std::min(i0 + 1, sourceSize - 1), float(s - i0)};
    }
    return taps;
}

} // namespace

void ResampleImage(uint8_t *dest, int32_t destWidth, int32_t destHeight, const uint8_t *source,
                   int32_t sourceWidth, int32_t sourceHeight, int32_t channels) {
    if (!dest || !source || destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 ||
        sourceHeight <= 0 || channels <= 0)
        return;
    if (destWidth == sourceWidth && destHeight == sourceHeight) {
        std::memcpy(dest, source, size_t(destWidth) * destHeight * channels);
        return;
    }
    const std::vector<Tap> xs = Taps(destWidth, sourceWidth);
    const std::vector<Tap> ys = Taps(destHeight, sourceHeight);
    const size_t sourceRow = size_t(sourceWidth) * channels;
    // One horizontally filtered source row pair at a time keeps memory small.
    std::vector<float> row0(size_t(destWidth) * channels), row1(row0.size());
    int32_t cached0 = -1, cached1 = -1;
    auto filterRow = [&](int32_t sy, std::vector<float> &out) {
        const uint8_t *in = source + sourceRow * sy;
        for (int32_t x = 0; x < destWidth; ++x) {
            const Tap &t = xs[x];
            const uint8_t *a = in + size_t(t.i0) * channels;
            const uint8_t *b = in + size_t(t.i1) * channels;
            for (int32_t c = 0; c < channels; ++c)
                out[size_t(x) * channels + c] = a[c] + (b[c] - a[c]) * t.w1;
        }
    };
    for (int32_t y = 0; y < destHeight; ++y) {
        const Tap &t = ys[y];
        if (cached0 != t.i0) {
            if (cached1 == t.i0) {
                std::swap(row0, row1);
                cached0 = cached1;
                cached1 = -1;
            } else {
                filterRow(t.i0, row0);
                cached0 = t.i0;
            }
        }
        if (cached1 != t.i1) {
            filterRow(t.i1, row1);
            cached1 = t.i1;
        }
        uint8_t *out = dest + size_t(y) * destWidth * channels;
        for (size_t i = 0; i < row0.size(); ++i)
            out[i] = uint8_t(std::lround(row0[i] + (row1[i] - row0[i]) * t.w1));
    }
}
