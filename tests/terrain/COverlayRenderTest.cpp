/*
 * Checks a 256-pixel canvas that stands for one square tile: how world positions map to its pixels
 * and grid, which shapes reach it, how fills change its bytes and which drawables it takes. The
 * canvas gets its place in the world from SetTile, so the geometric tests call that first and
 * derive their inputs from the west, south and size it then reports. The memory layout test needs
 * no tile.
 */
#include "terrain/COverlayRender.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "scene/CRenderable.h"

namespace {

// A tile of the pyramid at a level deep enough that its size is not a round
// number, so conversions can not be right by accident.
const int64_t kTileId = tile_pyramid::MakeTileId(12, 7, 45, 101);

// The expected grid values are pixel / 16 + 0.5, so 16 cells span the tile and whole numbers fall
// on cell centres: pixel 128 gives 8.5. Points outside are not clamped, as the tile to the west
// shows with -256 / 16 + 0.5 = -15.5.
TEST(COverlayRender, PixelAndGridCoordinatesOfTheTileEdges) {
    COverlayRender canvas(256);
    canvas.SetTile(kTileId);
    const double w = canvas.GetTileWest(), s = canvas.GetTileSouth(), z = canvas.GetTileSize();
    ASSERT_GT(z, 0.0);
    struct Case {
        const char *name;
        double x, y;
        double px, py;
        double gx, gy;
    } cases[] = {
        {"south-west corner", w, s, 0, 0, 0.5, 0.5},
        {"north-east corner", w + z, s + z, 256, 256, 16.5, 16.5},
        {"one tile west", w - z, s, -256, 0, -15.5, 0.5},
        {"centre", w + z / 2, s + z / 2, 128, 128, 8.5, 8.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double px, py, gx, gy;
        canvas.WorldToPixel(c.x, c.y, px, py);
        EXPECT_NEAR(px, c.px, 1e-9);
        EXPECT_NEAR(py, c.py, 1e-9);
        // Float arguments pick the other overload, which must agree with the double one to float
        // precision.
        float fx, fy;
        canvas.WorldToPixel(c.x, c.y, fx, fy);
        EXPECT_FLOAT_EQ(fx, float(px));
        EXPECT_FLOAT_EQ(fy, float(py));
        canvas.WorldToGridIndex(c.x, c.y, gx, gy);
        EXPECT_NEAR(gx, c.gx, 1e-9);
        EXPECT_NEAR(gy, c.gy, 1e-9);
    }
}

TEST(COverlayRender, SquaresAndCirclesAgainstTheTile) {
    COverlayRender canvas(256);
    canvas.SetTile(kTileId);
    const double w = canvas.GetTileWest(), s = canvas.GetTileSouth(), z = canvas.GetTileSize();
    const double cy = s + z / 2, r = z / 4;
    // The third argument is half the side, so z / 2 spans the whole tile. A square that coincides
    // with the tile gives 1, one lying strictly within it 2, and one apart from it 0.
    EXPECT_EQ(canvas.ClassifySquare(w + z / 2, cy, z / 2), 1) << "the tile itself";
    EXPECT_EQ(canvas.ClassifySquare(w + z / 2, cy, z / 4), 2);
    EXPECT_EQ(canvas.ClassifySquare(w - z, cy, z / 4), 0);
    // A circle that touches the east edge from outside still intersects.
    EXPECT_TRUE(canvas.IntersectsCircle(w + z + r, cy, r));
    // cy is mid-height, so only the east and west edges decide; a gap of 1e-9 is already a miss.
    EXPECT_FALSE(canvas.IntersectsCircle(w + z + r + 1e-9, cy, r));
    EXPECT_TRUE(canvas.IntersectsCircle(w - r, cy, r));
    EXPECT_FALSE(canvas.IntersectsCircle(w - r - 1e-9, cy, r));
}

TEST(COverlayRender, ClearAndBlendFill) {
    COverlayRender canvas(256);
    canvas.SetTile(kTileId);
    for (int i = 0; i < 256; ++i) {
        uint8_t *p = canvas.PixelAt(i, i);
        p[0] = 10, p[1] = 200, p[2] = uint8_t(i), p[3] = uint8_t(255 - i);
    }
    // Zero alpha must leave all four channels alone, stored alpha included. Steps of 17 run from 0
    // to exactly 255, so both corners are sampled.
    canvas.BlendFill(50, 60, 70, 0);
    for (int i = 0; i < 256; i += 17) {
        const uint8_t *p = canvas.PixelAt(i, i);
        EXPECT_EQ(p[0], 10);
        EXPECT_EQ(p[1], 200);
        EXPECT_EQ(p[2], i);
        EXPECT_EQ(p[3], 255 - i);
    }
    canvas.BlendFill(50, 60, 70, 255);
    for (int i = 0; i < 256; i += 17) {
        // This diagonal shares no pixel with the one written above, since i = 255 - i has no whole
        // solution; full alpha must replace every channel here too.
        const uint8_t *p = canvas.PixelAt(i, 255 - i);
        EXPECT_EQ(p[0], 50);
        EXPECT_EQ(p[1], 60);
        EXPECT_EQ(p[2], 70);
        EXPECT_EQ(p[3], 255);
    }
    canvas.Clear();
    for (int i = 0; i < 256; i += 17)
        EXPECT_EQ(canvas.PixelAt(i, 3)[3], 0);
}

TEST(COverlayRender, MemoryRowsRunFromNorthToSouth) {
    COverlayRender canvas(256);
    // Pixel (0, 0) is the south-west corner: the first byte of the last row.
    EXPECT_EQ(canvas.PixelAt(0, 0), canvas.GetPixels() + 255 * 256 * 4);
    // Rows are packed at 256 * 4 bytes, so the northernmost, y = 255, starts the buffer.
    EXPECT_EQ(canvas.PixelAt(0, 255), canvas.GetPixels());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(canvas.GetPixels()) % 16, 0u);
}

// A drawable asking a canvas whether the canvas's tile draws it.
struct OverlayLevelProbe : CRenderable {
    using CRenderable::CullOverlayLod;
};

TEST(COverlayRender, ADrawablesVisibilityDistancesChooseTheTilesThatDrawIt) {
    struct Case {
        double maxDistance, minDistance;
        int level;
        bool drawn;
    } cases[] = {
        // The defaults: levels 4 to 20.
        {1000000, 0, 3, false},
        {1000000, 0, 4, true},
        {1000000, 0, 20, true},
        // 5 km gives level 11, 1 km level 14, both ends included.
        {5000, 1000, 10, false},
        {5000, 1000, 11, true},
        {5000, 1000, 14, true},
        {5000, 1000, 15, false},
    };
    COverlayRender canvas(256);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxDistance << " " << c.minDistance << " " << c.level);
        OverlayLevelProbe drawable;
        drawable.SetMaxVisibilityDistance(c.maxDistance);
        drawable.SetMinVisibilityDistance(c.minDistance);
        canvas.SetTile(tile_pyramid::MakeTileId(0, c.level, 0, 0));
        // The canvas is reused, so this makes sure the level really changed before the answers are
        // compared.
        ASSERT_EQ(canvas.GetTileLevel(), c.level);
        EXPECT_EQ(drawable.CullOverlayLod(canvas), c.drawn);
        // The static form takes the level directly and must agree with the member that reads it
        // from the canvas.
        EXPECT_EQ(CRenderable::OverlayLevelInRange(c.level, c.maxDistance, c.minDistance), c.drawn);
    }
}

} // namespace
