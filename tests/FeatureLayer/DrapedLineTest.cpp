/*
 * Draws ground-draped feature lines into one overlay tile at a time and checks the stroke items
 * that come out. A test fills LineFeature records and the shared style, builds a block with Make,
 * then calls Items, which lays a tile around a point and runs the block's OnDrawOverlay on it.
 * Items come back in drawing order, so a casing stands before the line it surrounds. Expected
 * positions are in pixels of a tile 256 wide.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "FeatureLayer/CFeatureBlockLine.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/FeatureSelectionColor.h"
#include "LineBlockFixture.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/TilePyramid.h"

namespace {

using test::EastwardLine;
using test::LineFeature;

constexpr double kRadians = 3.14159265358979323846 / 180.0;

class DrapedLineTest : public testing::Test, protected test::LineLayerFixture {
protected:
    // Draping is switched on before a test builds its block, so the lines end up among the overlay
    // lines and the block's line parts stay empty.
    void SetUp() override { SetDraped(true); }
    std::unique_ptr<CFeatureBlockLine> Make(const std::vector<LineFeature> &features) {
        return std::unique_ptr<CFeatureBlockLine>(Build(features, false));
    }
    // The items the block leaves on the tile of `level` centred on
    // (longitude, latitude) in degrees.
    std::vector<OverlayDrawItem> Items(CFeatureBlockLine &block, int level, double longitude,
                                       double latitude) {
        // The tile's edge in radians, used for width and height alike, so the tile is square in
        // longitude and latitude.
        const double size = tile_pyramid::LevelSize(level);
        GeoRect rect;
        rect.west = longitude * kRadians - size / 2;
        rect.east = rect.west + size;
        rect.south = latitude * kRadians - size / 2;
        rect.north = rect.south + size;
        COverlayRender render(256);
        render.SetTile(rect, level);
        COverlayBufferObject buffer;
        // An item left from an earlier draw has to be gone after OnDrawOverlay. If it stayed,
        // tiles expected empty would not be, and the exact counts would be one too high.
        buffer.AddItem(OverlayDrawItem(OverlayDrawItem::kFill, "stale"));
        block.OnDrawOverlay(render, buffer);
        return buffer.GetItems();
    }
};

TEST_F(DrapedLineTest, LinesDrawIntoTheLevelsOfTheirWindow) {
    LineFeature feature;
    feature.parts = {EastwardLine(8.0, 45.0, 2, 0.02)};
    feature.maxDistance = 5000.0;
    auto block = Make({feature});
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetDrawRecords()[0].farLevel, 11);
    ASSERT_EQ(block->GetDrawRecords()[0].nearLevel, 20);
    EXPECT_TRUE(block->GetLineParts().empty());
    ASSERT_EQ(block->GetOverlayLines().size(), 1u);
    // The loop runs two levels past both ends of the window: 9 and 10 must stay empty, as must 21
    // and 22, while the end levels 11 and 20 themselves still draw.
    for (int level = 9; level <= 22; ++level) {
        const bool expected = level >= 11 && level <= 20;
        EXPECT_EQ(!Items(*block, level, 8.01, 45.0).empty(), expected) << level;
    }
}

TEST_F(DrapedLineTest, SolidWideLinesGetACasing) {
    struct Case {
        const char *name;
        int32_t lineStyle;
        double width;
        const wchar_t *backColor; // null: no value
        size_t items;
    };
    const Case cases[] = {
        {"solid, width 4, no back colour", 0xFFFF, 4.0, nullptr, 2},
        {"solid, width 4, transparent back", 0xFFFF, 4.0, L"00ffffff", 1},
        {"solid, thin", 0xFFFF, 0.0, nullptr, 1},
        {"LargeDash, width 4", 0xFF00, 4.0, nullptr, 1},
    };
    for (const Case &c : cases) {
        // The fixture's style outlives a pass of the loop, so both values are set afresh for each
        // case. A back colour left over would change the next case's casing.
        Style().m_nLineStyle = c.lineStyle;
        Style().m_pBackColor =
            c.backColor ? StyleValuePtr(new CStyleValue(platform::_variant_t(c.backColor)))
                        : StyleValuePtr();
        LineFeature feature;
        feature.parts = {EastwardLine(8.0, 45.0, 3, 0.01)};
        feature.width = c.width;
        auto block = Make({feature});
        ASSERT_TRUE(block);
        const auto items = Items(*block, 12, 8.01, 45.0);
        ASSERT_EQ(items.size(), c.items) << c.name;
        const OverlayDrawItem &line = items.back();
        EXPECT_EQ(line.kind, uint32_t(OverlayDrawItem::kStroke)) << c.name;
        EXPECT_EQ(line.ownerId, Layer().GetID() + "/1") << c.name;
        EXPECT_EQ(line.firstColor, 0xFF0000FFu) << c.name;
        EXPECT_EQ(line.stipple, uint32_t(c.lineStyle)) << c.name;
        if (c.items == 2) {
            // With no back colour the casing falls back to opaque white. A back colour with zero
            // alpha, 00ffffff, gives no casing, and the line then keeps its full width.
            EXPECT_EQ(items[0].firstColor, 0xFFFFFFFFu);
            EXPECT_EQ(items[0].secondColor, 0xFFFFFFFFu);
            EXPECT_DOUBLE_EQ(items[0].width, 4.0);
            // Over a casing the line shrinks to 80 percent: 4.0 × 0.8 = 3.2, which leaves 0.4 of
            // the casing showing on either side.
            EXPECT_NEAR(line.width, 3.2, 1e-6);
        } else {
            EXPECT_DOUBLE_EQ(line.width, c.width) << c.name;
        }
    }
}

TEST_F(DrapedLineTest, SolidLinesAcrossTheTileAreClippedWithAMarginForTheirStroke) {
    const double size = tile_pyramid::LevelSize(15);
    struct Case {
        int32_t lineStyle;
        double width;
        bool clipped;
    };
    for (const Case &c : {Case{0xFFFF, 0.0, true}, Case{0xFFFF, 6.0, true},
                          Case{0xFFFF, 30.0, true}, Case{0xFF00, 6.0, false}}) {
        Style().m_nLineStyle = c.lineStyle;
        LineFeature feature;
        feature.parts = {EastwardLine(8.0, 45.0, 3, 0.002)};
        feature.width = c.width;
        auto block = Make({feature});
        ASSERT_TRUE(block);
        const auto items = Items(*block, 15, 8.002, 45.0);
        ASSERT_FALSE(items.empty());
        double low = 1e9, high = -1e9;
        for (const kmt::Vector2D &p : items.back().points) {
            low = std::min(low, p.x);
            high = std::max(high, p.x);
        }
        // The stroke width in metres becomes pixels of this tile, rounded to the nearest, plus 2.
        // For width 0 that is trunc(0.5) + 2 = 2, so the clipped line runs from x = -2 to x = 258.
        const int margin = int(std::trunc(c.width * 256.0 / (size * 6378137.0) + 0.5)) + 2;
        if (c.clipped) {
            EXPECT_NEAR(low, -margin, 1e-6) << c.width;
            EXPECT_NEAR(high, 256.0 + margin, 1e-6) << c.width;
        } else {
            // A dashed line is handed over unclipped, with its ends more than 100 pixels outside
            // the tile.
            EXPECT_LT(low, -100.0);
            EXPECT_GT(high, 356.0);
        }
    }
}

TEST_F(DrapedLineTest, PartsWithinOnePixelDrawNothing) {
    LineFeature tiny, spread;
    // Five points 0.0000001 degrees apart span 0.0000004 degrees, about 4 cm on the ground.
    tiny.parts = {EastwardLine(8.0, 45.0, 5, 0.0000001)};
    spread.id = 2;
    spread.parts = {EastwardLine(8.0, 45.0, 2, 0.01)};
    auto block = Make({tiny, spread});
    ASSERT_TRUE(block);
    const auto items = Items(*block, 12, 8.0, 45.0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].ownerId, Layer().GetID() + "/2");
}

TEST_F(DrapedLineTest, FocusedLinesShowInTheSelectionColour) {
    LineFeature feature;
    feature.id = 6;
    feature.parts = {EastwardLine(8.0, 45.0, 3, 0.01)};
    feature.width = 4.0;
    Style().m_pBackColor = StyleValuePtr(new CStyleValue(platform::_variant_t(L"ff123456")));
    auto block = Make({feature});
    ASSERT_TRUE(block);
    // The focus is set after the block is built, so the colour has to be chosen while drawing. The
    // casing keeps the back colour and the line's first colour alone changes.
    block->GetFocusSet().Add(6);
    const auto items = Items(*block, 12, 8.01, 45.0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].firstColor, 0xFF123456u);
    EXPECT_EQ(items[1].firstColor, FeatureSelectionColor);
    EXPECT_EQ(items[1].secondColor, 0xFF123456u);
    // Placed on the ground at the centre of the part's circle.
    const kmt::Vector3D at = block->GetGeometryPosEP(6);
    EXPECT_NEAR(at.Length(), 6378137.0, 1.0);
}

} // namespace
