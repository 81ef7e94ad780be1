#include "terrain/TileDerivation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kSide = 256;

std::vector<uint8_t> Uniform(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> image(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i] = r;
        image[i + 1] = g;
        image[i + 2] = b;
        image[i + 3] = a;
    }
    return image;
}

const uint8_t *Pixel(const std::vector<uint8_t> &image, int row, int column) {
    return &image[(size_t(row) * kSide + column) * 4];
}

TEST(TileDerivation, OpaqueUniformAncestorAtEveryDepth) {
    struct Colour {
        uint8_t r, g, b;
    };
    for (const Colour colour : {Colour{255, 128, 0}, Colour{1, 200, 77}}) {
        const auto ancestor = Uniform(colour.r, colour.g, colour.b, 255);
        for (int d = 1; d <= 20; ++d) {
            SCOPED_TRACE(d);
            std::vector<uint8_t> tile(ancestor.size(), 0);
            // A tile somewhere inside the ancestor (x, y taken mod 2^d).
            UpsampleTileImage(tile.data(), 2 + d, 12345 % (1 << d), 777 % (1 << d), ancestor.data(),
                              2);
            for (int probe : {0, 97, 255}) {
                const uint8_t *p = Pixel(tile, probe, 255 - probe);
                EXPECT_EQ((255 * colour.r) >> 8, p[0]);
                EXPECT_EQ((255 * colour.g) >> 8, p[1]);
                EXPECT_EQ((255 * colour.b) >> 8, p[2]);
                EXPECT_EQ(255, p[3]);
            }
        }
    }
}

TEST(TileDerivation, OneLevelDownPlacesOutputsAQuarterPixelFromAncestorCentres) {
    // Ancestor columns 0-63 black, 64-255 white (opaque): the tile at x 0
    // covers columns 0-127, and its outputs 127 and 128 straddle the step.
    auto ancestor = Uniform(255, 255, 255, 255);
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < 64; ++column) {
            uint8_t *p = &ancestor[(size_t(row) * kSide + column) * 4];
            p[0] = p[1] = p[2] = 0;
        }
    {
        std::vector<uint8_t> tile(ancestor.size(), 0);
        UpsampleTileImage(tile.data(), 5, 0, 0, ancestor.data(), 4);
        const uint8_t overCleared[6] = {0, 0, 62, 190, 254, 254};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(overCleared[i], Pixel(tile, 40, 125 + i)[0]) << i;
    }
    // The magnified values themselves: composing them over a tile whose
    // colour equals them leaves 0, 0, 63, 191, 255, 255 (255 s + s >> 8 = s).
    std::vector<uint8_t> tile(ancestor.size(), 0);
    const uint8_t magnified[6] = {0, 0, 63, 191, 255, 255};
    for (int row = 0; row < kSide; ++row)
        for (int i = 0; i < 6; ++i) {
            uint8_t *p = &tile[(size_t(row) * kSide + 125 + i) * 4];
            p[0] = magnified[i];
        }
    UpsampleTileImage(tile.data(), 5, 0, 0, ancestor.data(), 4);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(magnified[i], Pixel(tile, 40, 125 + i)[0]) << i;
}

TEST(TileDerivation, NorthWestCornerRepeatsTheAncestorsOwnEdge) {
    // The ancestor's row 0 and column 0 are 200; everything else 100. A
    // border from outside the image would blend other values in.
    auto ancestor = Uniform(100, 100, 100, 255);
    for (int i = 0; i < kSide; ++i) {
        ancestor[size_t(i) * 4] = 200;
        ancestor[size_t(i) * kSide * 4] = 200;
    }
    std::vector<uint8_t> tile(ancestor.size(), 0);
    UpsampleTileImage(tile.data(), 3, 0, 0, ancestor.data(), 2);
    // Output (0, 0) lies a quarter pixel inside ancestor pixel (0, 0): its
    // value comes from pixel (0, 0) and the ancestor's edge only.
    EXPECT_EQ((255 * 200) >> 8, Pixel(tile, 0, 0)[0]);
}

TEST(TileDerivation, TransparentSourceLeavesTheDestinationUnchanged) {
    const auto transparent = Uniform(255, 0, 0, 0);
    std::vector<uint8_t> tile(transparent.size());
    for (size_t i = 0; i < tile.size(); ++i)
        tile[i] = uint8_t(i * 31 + 7);
    const std::vector<uint8_t> before = tile;
    for (int d : {0, 1, 5, 9, 14}) {
        UpsampleTileImage(tile.data(), 6 + d, 3, 1, transparent.data(), 6);
        EXPECT_EQ(before, tile) << d;
    }
}

TEST(TileDerivation, HeightsOneLevelDownRepeatEverySecondSample) {
    std::vector<float> source(17 * 17);
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 17; ++c)
            source[r * 17 + c] = float(r * 100 + c * c);
    std::vector<float> tile(17 * 17, -1.0f);
    ResampleTileHeights(tile.data(), source.data(), 1, 1, 0);
    for (int c = 0; c <= 16; ++c) {
        if (c % 2 == 0) {
            EXPECT_EQ(source[8 + c / 2], tile[c]) << c;
        } else {
            EXPECT_FLOAT_EQ((source[8 + c / 2] + source[9 + c / 2]) / 2, tile[c]) << c;
        }
    }
    // Row 16 of the tile is the ancestor's row 8 (the tile's south edge).
    EXPECT_EQ(source[8 * 17 + 16], tile[16 * 17 + 16]);
    // A plane stays a plane at any depth.
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 17; ++c)
            source[r * 17 + c] = float(3 * r + 5 * c);
    ResampleTileHeights(tile.data(), source.data(), 4, 9, 2);
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 17; ++c)
            EXPECT_NEAR(3 * (2 + r / 16.0) + 5 * (9 + c / 16.0), tile[r * 17 + c], 1e-4);
}

} // namespace
