/*
 * Checks how a polygon carrying an altitude changes the 17 by 17 height samples of a terrain tile.
 * ApplyHeightRing is driven on a bare float array with an explicit mode, while
 * TerrainOverlayTile::ModifyHeights takes ring, altitude and mode from draw items and edits the
 * canvas's heights in place. Rings are given in cell units with y growing northwards, and sample
 * (i, j) stands for the unit cell from (i, j) to (i + 1, j + 1), whereas the array begins with the
 * northernmost row.
 */
#include "terrain/TerrainHeightRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/TerrainOverlayTile.h"

namespace {

using kmt::Vector2D;
constexpr int kSide = COverlayRender::kGridSide;

std::vector<Vector2D> Square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Sample (i, j) with j counted from the south edge.
float &Sample(float *heights, int i, int j) {
    // With 17 samples a side, (3, 4) is element (16 - 4) * 17 + 3 = 207.
    return heights[(kSide - 1 - j) * kSide + i];
}

// The altitude travels in the item's width. The top byte of secondColour is its alpha, opaque by
// default, since an item whose second alpha is 0 changes nothing.
OverlayDrawItem HeightItem(uint32_t kind, std::vector<Vector2D> ring, double altitude,
                           uint32_t secondColour = 0xFFFFFFFFu) {
    OverlayDrawItem item(kind, "modifier");
    item.points = std::move(ring);
    item.width = altitude;
    item.secondColor = secondColour;
    return item;
}

struct HeightCase {
    const char *name;
    OverlayDrawItem item;
    // Sample (3, 4) starts at 120 and sample (12, 4) at 80, all others at 50.
    float expectHigh, expectLow, expectOther;
};

TEST(TerrainHeightModification, ModesOfHeightItems) {
    const auto ring = Square(0, 0, 17, 17);
    // Bit 32 sets, 64 only lowers and 128 only raises; 64 wins over 128, and 128 over 32. At
    // altitude 100, raising keeps 120 and lifts 80 and 50 to 100, while lowering cuts 120 to 100
    // and keeps 80 and 50. Cases expecting 120, 80, 50 must leave the grid alone.
    const HeightCase cases[] = {
        {"set", HeightItem(32, ring, 100), 100, 100, 100},
        {"raise only", HeightItem(128, ring, 100), 120, 100, 100},
        {"lower only", HeightItem(64, ring, 100), 100, 80, 50},
        {"lower and raise act as lower only", HeightItem(64 | 128, ring, 100), 100, 80, 50},
        {"set and raise act as raise only", HeightItem(32 | 128, ring, 100), 120, 100, 100},
        {"no height kind", HeightItem(2, ring, 100), 120, 80, 50},
        {"second alpha 0", HeightItem(32, ring, 100, 0x00FFFFFF), 120, 80, 50},
        {"ring outside the cells", HeightItem(32, Square(17.5, 0, 30, 17), 100), 120, 80, 50},
        {"ring below the cells", HeightItem(32, Square(0, -9, 17, -0.5), 100), 120, 80, 50},
        {"two points", HeightItem(32, {{0, 0}, {17, 17}}, 100), 120, 80, 50},
    };
    for (const HeightCase &c : cases) {
        SCOPED_TRACE(c.name);
        COverlayRender canvas(256);
        float *heights = canvas.GetHeights();
        std::fill(heights, heights + kSide * kSide, 50.0f);
        Sample(heights, 3, 4) = 120;
        Sample(heights, 12, 4) = 80;
        COverlayBufferObject items;
        items.AddItem(c.item);
        TerrainOverlayTile::ModifyHeights(canvas, items);
        EXPECT_EQ(Sample(heights, 3, 4), c.expectHigh);
        EXPECT_EQ(Sample(heights, 12, 4), c.expectLow);
        EXPECT_EQ(Sample(heights, 8, 16), c.expectOther);
        EXPECT_EQ(Sample(heights, 0, 0), c.expectOther);
    }
}

TEST(TerrainHeightModification, WholeTileSetGivesEverySample) {
    // The start value differs from the altitude, so a missed sample would be absent from the count
    // of 17 * 17 = 289.
    std::vector<float> heights(kSide * kSide, -7.0f);
    ApplyHeightRing(heights.data(), Square(0, 0, 17, 17), 100.0, HeightRingMode::Set);
    EXPECT_EQ(std::count(heights.begin(), heights.end(), 100.0f), 289);
}

TEST(TerrainHeightModification, CellsCoveredByAtLeastOne256th) {
    // The hypotenuse x + y = 13 + d cuts a corner of area d * d / 2 from cell
    // (7, 6): 0.0002 for d = 0.02 (below 1/256), 0.02 for d = 0.2 (above).
    // Both windings.
    struct Case {
        double d;
        bool reversed;
        float grazed;
    } cases[] = {{0.02, false, 0.0f}, {0.02, true, 0.0f}, {0.2, false, 1.0f}, {0.2, true, 1.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.d << (c.reversed ? " clockwise" : ""));
        std::vector<Vector2D> ring = {{5, 5}, {8 + c.d, 5}, {5, 8 + c.d}};
        if (c.reversed)
            std::reverse(ring.begin(), ring.end());
        std::vector<float> heights(kSide * kSide, 0.0f);
        ApplyHeightRing(heights.data(), ring, 1.0, HeightRingMode::Set);
        EXPECT_EQ(Sample(heights.data(), 6, 6), 1.0f);
        EXPECT_EQ(Sample(heights.data(), 5, 7), 1.0f);
        EXPECT_EQ(Sample(heights.data(), 7, 6), c.grazed);
        EXPECT_EQ(Sample(heights.data(), 6, 7), c.grazed);
        EXPECT_EQ(Sample(heights.data(), 7, 7), 0.0f);
        EXPECT_EQ(Sample(heights.data(), 4, 5), 0.0f);
        // The six cells at least about half covered are (5, 5), (6, 5), (7, 5), (5, 6), (6, 6) and
        // (5, 7). The larger d adds the four it cuts at their south-west corner: (8, 5), (7, 6),
        // (6, 7) and (5, 8).
        EXPECT_EQ(std::count(heights.begin(), heights.end(), 1.0f), c.grazed ? 10 : 6);
    }
}

TEST(TerrainHeightModification, SouthRowsAreTheLastOfTheGrid) {
    std::vector<float> heights(kSide * kSide, 0.0f);
    ApplyHeightRing(heights.data(), Square(0, 0, 17, 2), 5.0, HeightRingMode::Set);
    // Rows 0 and 1 from the south are the last 34 values.
    EXPECT_EQ(std::count(heights.end() - 34, heights.end(), 5.0f), 34);
    EXPECT_EQ(std::count(heights.begin(), heights.end() - 34, 5.0f), 0);
}

TEST(TerrainHeightModification, LaterItemsActOnWhatEarlierOnesLeft) {
    COverlayRender canvas(256);
    float *heights = canvas.GetHeights();
    std::fill(heights, heights + kSide * kSide, 50.0f);
    COverlayBufferObject items;
    // Sample (2, 3) goes to 200, is lowered to 100, then raised to 150; (6, 3) lies outside the
    // third ring and stays at 100; (12, 3) meets only the first. Setting last would leave 200
    // everywhere, so the order of adding counts.
    items.AddItem(HeightItem(32, Square(0, 0, 17, 17), 200));
    items.AddItem(HeightItem(64, Square(0, 0, 8, 17), 100));
    items.AddItem(HeightItem(128, Square(0, 0, 4, 17), 150));
    TerrainOverlayTile::ModifyHeights(canvas, items);
    EXPECT_EQ(Sample(heights, 2, 3), 150.0f);
    EXPECT_EQ(Sample(heights, 6, 3), 100.0f);
    EXPECT_EQ(Sample(heights, 12, 3), 200.0f);
}

} // namespace
