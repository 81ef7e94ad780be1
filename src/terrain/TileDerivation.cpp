/*
 * Fills a tile from an ancestor d levels up, images in integers and heights in doubles. For d from
 * 1 to 8 the tile covers at least one ancestor pixel and MagnifyBlock enlarges the covered square;
 * beyond that it is smaller than a pixel and MagnifyCorners blends its four corner colours. Both
 * leave their result in m_magnified, which ComposeTileImage lays over the destination, so one
 * upsampler serves one call at a time. ResampleTileHeights works apart from these and overwrites
 * its destination.
 */
#include "terrain/TileDerivation.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSide = TileImageUpsampler::kSide;
constexpr int kGrid = 17;

// One run of `count` samples (pixels `stride` bytes apart) magnified to 256
// outputs, 2^t per interval, output o at input position (o + 0.5) / 2^t +
// skip / 2^t: integer form of floor(v_k + (v_k+1 - v_k) (p - k)).
inline void MagnifyRun(const uint8_t *in, size_t inStride, uint8_t *out, size_t outStride, int t,
                       int skip) {
    const int shift = t + 1;
    const int perInterval = 1 << t;
    for (int o = 0, m = skip; o < kSide; ++o, ++m) {
        const int k = m >> t;
        const int i = m & (perInterval - 1);
        const uint8_t *v0 = in + size_t(k) * inStride;
        const uint8_t *v1 = v0 + inStride;
        uint8_t *target = out + size_t(o) * outStride;
        for (int c = 0; c < 4; ++c) {
            const int a = v0[c], b = v1[c];
            // With t = 1 and i = 1, b weighs 3/4: a = 100 and b = 200 give (400 + 300) >> 2 = 175.
            // The weight stays between 0 and 1, so the result lies between a and b and fits a
            // byte.
            target[c] = uint8_t(((a << shift) + (b - a) * (2 * i + 1)) >> shift);
        }
    }
}

// Lerp of two samples in integers at fraction f of 2^s.
inline int Lerp(int a, int b, int f, int s) {
    // f may equal 2^s, which returns b exactly. s is at most 22 here, so 255 << s still fits an
    // int.
    return ((a << s) + (b - a) * f) >> s;
}

} // namespace

void ComposeTileImage(uint8_t *destination, const uint8_t *source) {
    for (int p = 0; p < kSide * kSide; ++p) {
        const uint8_t *s = source + 4 * p;
        uint8_t *t = destination + 4 * p;
        const int a = s[3];
        if (a == 0)
            continue; // leaves the destination exactly as it was
        // The source weighs a / 256: a = 128, s = 200, t = 100 gives (12800 + 25600) >> 8 = 150.
        for (int c = 0; c < 3; ++c)
            t[c] = uint8_t((a * (s[c] - t[c]) + 256 * t[c]) >> 8);
        // Rounding the product up keeps the sum in a byte: 255 over 255 gives 510 - 255 = 255,
        // where rounding down would give 256 and wrap to 0.
        t[3] = uint8_t(a + t[3] - ((a * t[3] + 255) >> 8));
    }
}

TileImageUpsampler::TileImageUpsampler()
    : m_block(new uint8_t[size_t(kMaxBlock) * kMaxBlock * 4]),
      m_intermediate(new uint8_t[size_t(kMaxBlock) * kSide * 4]),
      m_magnified(new uint8_t[size_t(kSide) * kSide * 4]) {}

TileImageUpsampler::~TileImageUpsampler() = default;

void TileImageUpsampler::MagnifyBlock(const uint8_t *source, int d, int x, int y) {
    const int n = kSide >> d;
    const int blockSide = n + 2;
    const int mask = (1 << d) - 1;
    // For d = 2 and x = 5, n is 64 and the tile is column 1 of 4: left = 63, so the block spans
    // columns 63 to 128.
    const int left = (x & mask) * n - 1, top = (y & mask) * n - 1;
    // The covered square with a one-pixel border; at the ancestor's edges
    // the square's own edge pixels are repeated.
    for (int r = 0; r < blockSide; ++r) {
        const int row = std::clamp(top + r, 0, kSide - 1);
        for (int c = 0; c < blockSide; ++c) {
            const int column = std::clamp(left + c, 0, kSide - 1);
            const uint8_t *from = source + (size_t(row) * kSide + column) * 4;
            uint8_t *to = m_block.get() + (size_t(r) * blockSide + c) * 4;
            std::copy(from, from + 4, to);
        }
    }
    // The first half interval is skipped, so the outputs sit at the centres
    // of the tile's pixels. Columns first: intermediate row c holds block
    // column c magnified.
    const int skip = 1 << (d - 1);
    for (int c = 0; c < blockSide; ++c)
        MagnifyRun(m_block.get() + size_t(c) * 4, size_t(blockSide) * 4,
                   m_intermediate.get() + size_t(c) * kSide * 4, 4, d, skip);
    // Each intermediate row is a block column, so its column o holds the pixels of output row o,
    // still to be magnified sideways.
    for (int o = 0; o < kSide; ++o)
        MagnifyRun(m_intermediate.get() + size_t(o) * 4, size_t(kSide) * 4,
                   m_magnified.get() + size_t(o) * kSide * 4, 4, d, skip);
}

void TileImageUpsampler::MagnifyCorners(const uint8_t *source, int d, int x, int y) {
    const int s = d - 8; // 2^s tiles share one ancestor pixel per axis
    struct Axis {
        int first, second, fraction;
    };
    // Finds the two ancestor pixels whose centres enclose the tile, and the tile's near edge
    // between them in steps of 1 / 2^s. unit is half an ancestor pixel, in tiles. For d = 10 and
    // position 13: unit = 2, h = 6, k = 3, so pixels 2 and 3 with fraction 15 mod 4 = 3; indeed 13
    // / 4 = 3.25 lies 3/4 past the centre at 2.5.
    auto axis = [&](int position) {
        const int64_t inAncestor = int64_t(position) & ((int64_t{1} << d) - 1);
        const int64_t unit = int64_t{1} << (d - 9);
        const int h = int(inAncestor / unit);
        const int k = (h + 1) >> 1;
        return Axis{std::max(k - 1, 0), std::min(k, kSide - 1),
                    int((inAncestor + unit) & ((int64_t{1} << s) - 1))};
    };
    const Axis columns = axis(x), rows = axis(y);
    uint8_t corners[4][4]; // top-left, top-right, bottom-left, bottom-right
    for (int c = 0; c < 4; ++c) {
        auto pixel = [&](int row, int column) {
            return int(source[(size_t(row) * kSide + column) * 4 + c]);
        };
        int along[2][2]; // [row r0, r1][fraction f, f + 1]
        for (int r = 0; r < 2; ++r) {
            const int row = r == 0 ? rows.first : rows.second;
            const int a = pixel(row, columns.first), b = pixel(row, columns.second);
            along[r][0] = Lerp(a, b, columns.fraction, s);
            // The far edge is one step on and cannot pass the second centre, since pixel centres
            // fall on tile boundaries.
            along[r][1] = Lerp(a, b, columns.fraction + 1, s);
        }
        for (int corner = 0; corner < 4; ++corner) {
            const int f = corner & 1, g = corner >> 1;
            corners[corner][c] = uint8_t(Lerp(along[0][f], along[1][f], rows.fraction + g, s));
        }
    }
    // The 2 x 2 block magnified: down both columns, then along every row.
    uint8_t columnsOut[2][kSide * 4];
    for (int side = 0; side < 2; ++side) {
        uint8_t pair[8];
        std::copy(corners[side], corners[side] + 4, pair);
        std::copy(corners[2 + side], corners[2 + side] + 4, pair + 4);
        // With t = 8 and no skip, k stays 0 for all 256 outputs, so only the pair's two pixels are
        // read.
        MagnifyRun(pair, 4, columnsOut[side], 4, 8, 0);
    }
    for (int o = 0; o < kSide; ++o) {
        uint8_t pair[8];
        std::copy(columnsOut[0] + 4 * o, columnsOut[0] + 4 * o + 4, pair);
        std::copy(columnsOut[1] + 4 * o, columnsOut[1] + 4 * o + 4, pair + 4);
        MagnifyRun(pair, 4, m_magnified.get() + size_t(o) * kSide * 4, 4, 8, 0);
    }
}

void TileImageUpsampler::Upsample(uint8_t *destination, int level, int x, int y,
                                  const uint8_t *source, int ancestorLevel) {
    const int d = level - ancestorLevel;
    if (!destination || !source || d < 0 || d > 30)
        return;
    if (d == 0) {
        ComposeTileImage(destination, source);
        return;
    }
    if (d <= 8)
        MagnifyBlock(source, d, x, y);
    else
        MagnifyCorners(source, d, x, y);
    ComposeTileImage(destination, m_magnified.get());
}

void UpsampleTileImage(uint8_t *destination, int level, int x, int y, const uint8_t *source,
                       int ancestorLevel) {
    thread_local TileImageUpsampler upsampler;
    upsampler.Upsample(destination, level, x, y, source, ancestorLevel);
}

void ResampleTileHeights(float *destination, const float *source, int d, int xInAncestor,
                         int yInAncestor) {
    if (!destination || !source || d < 0 || d > 30)
        return;
    const double scale = std::ldexp(1.0, -d);
    // Positions are multiples of 2^-(d + 4), which doubles hold exactly, so the repeated adding
    // brings no rounding error.
    const double step = scale / 16.0;
    double v = yInAncestor * scale;
    for (int r = 0; r < kGrid; ++r, v += step) {
        double u = xInAncestor * scale;
        const double V = 16.0 * v;
        const int j = std::clamp(int(V), 0, 15);
        const double fy = V - j;
        for (int c = 0; c < kGrid; ++c, u += step) {
            const double U = 16.0 * u;
            // The limit of 15 keeps i + 1 inside the grid: at the far edge U = 16 gives i = 15 and
            // fx = 1, which takes sample 16 unchanged.
            const int i = std::clamp(int(U), 0, 15);
            const double fx = U - i;
            const float *row0 = source + j * kGrid, *row1 = row0 + kGrid;
            destination[r * kGrid + c] =
                float((1 - fy) * (1 - fx) * row0[i] + (1 - fy) * fx * row0[i + 1] +
                      fy * (1 - fx) * row1[i] + fy * fx * row1[i + 1]);
        }
    }
}
