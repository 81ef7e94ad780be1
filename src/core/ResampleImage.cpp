#include "core/ResampleImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The two source samples of one destination index along one axis and the
// weight of the second; computed once per row and per column.
struct Tap {
    int32_t i0, i1;
    float f;
};

// Single precision throughout, so every caller sees the same bytes for the
// same sizes (labels cut their icon textures with it).
Tap MakeTap(int32_t index, float inverseDest, int32_t sourceSize) {
    const float s = float(sourceSize) * (inverseDest * float(index));
    int32_t i0 = int32_t(std::floor(s));
    if (i0 < 0)
        i0 = 0;
    const int32_t i1 = i0 + 1 >= sourceSize ? sourceSize - 1 : i0 + 1;
    const float f = std::clamp(s - float(i0), 0.0f, 1.0f);
    return {i0, i1, f};
}

template <int Channels>
void ResampleRows(uint8_t *dest, int32_t destWidth, int32_t destHeight, const uint8_t *source,
                  int32_t sourceWidth, int32_t sourceHeight, int32_t runtimeChannels) {
    const int32_t channels = Channels ? Channels : runtimeChannels;
    const float inverseWidth = 1.0f / float(destWidth);
    const float inverseHeight = 1.0f / float(destHeight);
    std::vector<Tap> columns(static_cast<size_t>(destWidth));
    for (int32_t j = 0; j < destWidth; ++j)
        columns[size_t(j)] = MakeTap(j, inverseWidth, sourceWidth);
    const size_t sourceRow = size_t(sourceWidth) * size_t(channels);
    for (int32_t i = 0; i < destHeight; ++i) {
        const Tap row = MakeTap(i, inverseHeight, sourceHeight);
        const uint8_t *row0 = source + size_t(row.i0) * sourceRow;
        const uint8_t *row1 = source + size_t(row.i1) * sourceRow;
        const float fy = row.f;
        uint8_t *out = dest + size_t(i) * size_t(destWidth) * size_t(channels);
        for (int32_t j = 0; j < destWidth; ++j) {
            const Tap &column = columns[size_t(j)];
            const float fx = column.f;
            const size_t x0 = size_t(column.i0) * size_t(channels);
            const size_t x1 = size_t(column.i1) * size_t(channels);
            // The bilinear blend written as three interpolations rather
            // than as the sum of four weighted corners. In exact arithmetic
            // the two agree; in single precision the four-corner sum of a
            // flat area can land a hair below its value (76.99999 for 77),
            // which truncation turns into a level darker. Interpolating
            // keeps a flat area exact; elsewhere the two forms differ by one
            // level in about 0.16 % of bytes.
            for (int32_t k = 0; k < channels; ++k) {
                const float s00 = row0[x0 + size_t(k)], s10 = row0[x1 + size_t(k)];
                const float s01 = row1[x0 + size_t(k)], s11 = row1[x1 + size_t(k)];
                const float top = s00 + fx * (s10 - s00);
                const float bottom = s01 + fx * (s11 - s01);
                out[k] = uint8_t(top + fy * (bottom - top));
            }
            out += channels;
        }
    }
}

} // namespace

bool ResampleImage(uint8_t *dest, int32_t destWidth, int32_t destHeight, const uint8_t *source,
                   int32_t sourceWidth, int32_t sourceHeight, int32_t channels) {
    if (!dest || !source || destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 ||
        sourceHeight <= 0 || channels <= 0)
        return false;
    switch (channels) {
    case 3:
        ResampleRows<3>(dest, destWidth, destHeight, source, sourceWidth, sourceHeight, 3);
        break;
    case 4:
        ResampleRows<4>(dest, destWidth, destHeight, source, sourceWidth, sourceHeight, 4);
        break;
    default:
        ResampleRows<0>(dest, destWidth, destHeight, source, sourceWidth, sourceHeight, channels);
        break;
    }
    return true;
}
