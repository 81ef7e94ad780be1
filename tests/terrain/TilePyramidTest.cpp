/*
 * Checks the tile pyramid's geometry: rectangles in radians from root, level, x and y, and the
 * packed 64-bit id computed from a coordinate. Fixed cases pin known rectangles, ids and sizes. A
 * random run then goes the full circle, from point to id, through the id's decoded fields to a
 * rectangle that must hold the point.
 */
#include "terrain/TilePyramid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.141592653589793;

struct RectCase {
    const char *name;
    GeoRect actual;
    GeoRect expected;
};

TEST(TilePyramid, RectanglesOfRootsAndTiles) {
    // Expected values run west, east, south, north. Roots number eastwards, eight to a row, then
    // southwards, so root 32 falls in a fifth row below the pole. GetRootRect still computes it,
    // while GetRect answers zeros.
    const RectCase cases[] = {
        {"root 0", GetRootRect(0), {-kPi, -3 * kPi / 4, kPi / 4, kPi / 2}},
        {"root 31", GetRootRect(31), {3 * kPi / 4, kPi, -kPi / 2, -kPi / 4}},
        {"root 32 by formula", GetRootRect(32), {-kPi, -3 * kPi / 4, -3 * kPi / 4, -kPi / 2}},
        {"root 0 level 1 (1, 1)",
         GetRect(0, 1, 1, 1),
         {-7 * kPi / 8, -3 * kPi / 4, kPi / 4, 3 * kPi / 8}},
        {"root outside the table", GetRect(32, 0, 0, 0), {0, 0, 0, 0}},
        {"negative root", GetRect(-1, 0, 0, 0), {0, 0, 0, 0}},
        {"level outside the table", GetRect(0, 23, 0, 0), {0, 0, 0, 0}},
    };
    for (const RectCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.actual.west, c.expected.west, 1e-15);
        EXPECT_NEAR(c.actual.east, c.expected.east, 1e-15);
        EXPECT_NEAR(c.actual.south, c.expected.south, 1e-15);
        EXPECT_NEAR(c.actual.north, c.expected.north, 1e-15);
    }
    for (int r = 0; r < 32; ++r) {
        const GeoRect a = GetRect(r, 0, 0, 0), b = GetRootRect(r);
        EXPECT_EQ(a.west, b.west) << r;
        EXPECT_EQ(a.east, b.east) << r;
        EXPECT_EQ(a.south, b.south) << r;
        EXPECT_EQ(a.north, b.north) << r;
    }
}

TEST(TilePyramid, IdsAndLevelSizes) {
    // The top byte is the root and the next one the level: (0, 0) lies in column 4 of row 2, root
    // 20 or 0x14.
    EXPECT_EQ(PyrIDFromCoord(0.0, 0.0, 0), 0x1400000000000000);
    EXPECT_EQ(PyrIDFromCoord(-kPi, kPi / 2, 3), 0x0003000000000000);
    EXPECT_EQ(PyrIDFromCoord(0.0, 0.0, 23), -1);
    EXPECT_EQ(PyrIDFromCoord(0.0, 0.0, -1), -1);
    EXPECT_EQ(PyrIDFromCoord(NAN, 0.0, 3), -1);
    // Bit for bit.
    EXPECT_EQ(tile_pyramid::LevelSize(0), 0.7853981633974483);
    // A quarter of pi halved 22 times, 0.7854 / 4194304.
    EXPECT_EQ(tile_pyramid::LevelSize(22), 1.8725351414619643e-07);
}

TEST(TilePyramid, EveryPointDecodesToTheRectangleHoldingIt) {
    std::mt19937_64 random(22);
    std::uniform_real_distribution<double> lonDist(-kPi, kPi), latDist(-kPi / 2, kPi / 2);
    std::uniform_int_distribution<int> levelDist(0, 22);
    int tested = 0;
    for (int k = 0; k < 1000000; ++k) {
        const double lon = lonDist(random), lat = latDist(random);
        const int level = levelDist(random);
        const int64_t id = PyrIDFromCoord(lon, lat, level);
        ASSERT_EQ(tile_pyramid::TileIdLevel(id), level);
        const GeoRect r = GetRect(tile_pyramid::TileIdRoot(id), level, tile_pyramid::TileIdX(id),
                                  tile_pyramid::TileIdY(id));
        // Points on a tile edge may round either way: keep away from edges.
        const double margin = 1e-9;
        // At level 22 a tile is about 1.87e-7 wide, so these margins drop roughly 2% of its points
        // but under 0.2% overall.
        if (lon - r.west < margin || r.east - lon < margin || lat - r.south < margin ||
            r.north - lat < margin)
            continue;
        ++tested;
        ASSERT_TRUE(r.west <= lon && lon < r.east && r.south < lat && lat <= r.north)
            << "lon " << lon << " lat " << lat << " level " << level;
    }
    EXPECT_GT(tested, 990000);
}

} // namespace
