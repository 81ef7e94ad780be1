/*
 * Checks how polygons clamped to the ground become the items of overlay tiles. A test builds a
 * block from rings in degrees, then Paint or PaintAround sets a tile on the shared renderer and
 * hands it to the block with an empty buffer, whose items the test examines. The renderer keeps
 * the last tile set, so converting a position to pixels after painting refers to that tile. Style
 * values are changed before the block is built, while focus is added to the finished block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "PolygonBlockFixture.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"

namespace {

using namespace polytest;

// Size in degrees of a tile side at a pyramid level.
double TileDegrees(int level) {
    // Level 0 is 45 degrees wide and each level halves it: level 9 is about 0.088 degrees, level
    // 13 about 0.0055.
    return 45.0 / std::pow(2.0, level);
}

class DrapedPolygonBlock : public PolygonLayerFixture {
protected:
    void SetUp() override {
        PolygonLayerFixture::SetUp();
        // The style is kept so that a test can alter it before calling Build. The line colour
        // returns as an item's firstColor and the fill colour as its secondColor.
        m_style = &UseFlatStyle(AltitudeClampToGround);
        m_style->m_pLineColor = Constant(L"ff00ffff");
        m_style->m_pFillColor = Constant(L"80ff0000");
    }
    // The items of a block for the tile of `level` whose south-west corner
    // is at (west, south) degrees.
    std::vector<OverlayDrawItem> Paint(CFeatureBlockPolygon2D &block, int level, double west,
                                       double south) {
        // Callers pass degrees, while the tile rectangle is in radians.
        GeoRect rect;
        rect.west = west * kDegree;
        rect.south = south * kDegree;
        rect.east = (west + TileDegrees(level)) * kDegree;
        rect.north = (south + TileDegrees(level)) * kDegree;
        m_render.SetTile(rect, level);
        COverlayBufferObject buffer;
        block.OnDrawOverlay(m_render, buffer);
        return buffer.GetItems();
    }
    // Tile of `level` centred on a point.
    std::vector<OverlayDrawItem> PaintAround(CFeatureBlockPolygon2D &block, int level, double x,
                                             double y) {
        const double half = TileDegrees(level) / 2.0;
        return Paint(block, level, x - half, y - half);
    }

    CFeatureStylePolygon2D *m_style = nullptr;
    COverlayRender m_render{256};
};

TEST_F(DrapedPolygonBlock, CollinearPointsAreDroppedAtLoad) {
    Ring rectangle = Square(10.0, 45.0, 0.01);
    // The extra point lies in the middle of the south edge and adds no corner, so the ring must
    // come back to its 5 points, the closing one included.
    rectangle.insert(rectangle.begin() + 1, {10.005, 45.0});
    const Ring flatTriangle = {{10.0, 45.0}, {10.005, 45.0}, {10.01, 45.0}, {10.0, 45.0}};
    const auto block = Build({{1, {rectangle}}, {2, {flatTriangle}}});
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->GetPolygonRecords().empty()) << "draped blocks keep no 3D data";
    const auto &records = block->GetOverlayPolygons();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].pointCount, 5);
    EXPECT_EQ(records[0].ringStarts, std::vector<int32_t>{0});
    // A ring without area loses all its points, yet its record stays, with radius -1, so the
    // feature still counts among the records.
    EXPECT_EQ(records[1].pointCount, 0);
    EXPECT_EQ(records[1].radius, -1.0);
    // The level 12 tile reaches about 0.0055 degrees to each side of (10, 45) and so meets the
    // rectangle. The flat triangle lies there too but adds no item.
    EXPECT_TRUE(PaintAround(*block, 12, 10.0, 45.0).size() == 1u);
}

TEST_F(DrapedPolygonBlock, HoleGivesOneItemWithTwoRingEnds) {
    const auto block = Build({{7, {Square(10.0, 45.0, 0.02), Square(10.005, 45.005, 0.01)}}});
    ASSERT_TRUE(block);
    const auto items = PaintAround(*block, 9, 10.01, 45.01);
    ASSERT_EQ(items.size(), 1u);
    const OverlayDrawItem &item = items[0];
    EXPECT_EQ(item.kind, 3u);
    EXPECT_EQ(item.ownerId, m_layer.GetID() + "/7");
    // Part ends are running totals: the outer ring is points 0 to 4, the hole points 5 to 9.
    EXPECT_EQ(item.partEnds, (std::vector<int32_t>{5, 10}));
    EXPECT_EQ(item.firstColor, 0xFF00FFFFu);
    EXPECT_EQ(item.secondColor, 0x80FF0000u);
    EXPECT_EQ(item.width, 0.0);
    EXPECT_EQ(item.stipple, 0xFFFFu);
}

TEST_F(DrapedPolygonBlock, InsideATileUnclippedAcrossItsEdgeClippedWithAMargin) {
    const auto block = Build({{1, {Square(10.0, 45.0, 0.02)}}});
    ASSERT_TRUE(block);
    const auto inside = PaintAround(*block, 9, 10.01, 45.01);
    ASSERT_EQ(inside.size(), 1u);
    ASSERT_EQ(inside[0].points.size(), 5u);
    // The square's south-west corner, in the tile's pixels.
    double x = 0.0, y = 0.0;
    // This relies on the renderer still holding the tile that PaintAround has just set.
    m_render.WorldToPixel(10.0 * kDegree, 45.0 * kDegree, x, y);
    EXPECT_NEAR(inside[0].points[0].x, x, 1e-3);
    EXPECT_NEAR(inside[0].points[0].y, y, 1e-3);
    // A finer tile whose west edge runs through the square's middle.
    const auto across = Paint(*block, 13, 10.01, 45.0);
    ASSERT_EQ(across.size(), 1u);
    // The tile is about 0.0055 degrees wide and the square goes on 0.01 degrees past its west
    // edge, and beyond its east edge too. Clipping 4 pixels outside a 256-pixel tile therefore
    // gives exactly -4 and 256 + 4 = 260.
    double lowest = 1e9, highest = -1e9;
    for (const kmt::Vector2D &p : across[0].points) {
        lowest = std::min({lowest, p.x, p.y});
        highest = std::max({highest, p.x, p.y});
    }
    EXPECT_DOUBLE_EQ(lowest, -4.0);
    EXPECT_DOUBLE_EQ(highest, 260.0);
}

TEST_F(DrapedPolygonBlock, RingLeftOutsideTheClipIsDroppedTheOthersPainted) {
    // One ring in the tile, the other well beyond its east edge.
    const auto block = Build({{1, {Square(10.0, 45.0, 0.01), Square(10.3, 45.0, 0.01)}}});
    ASSERT_TRUE(block);
    // The tile ends near 10.078 E, well short of the second ring at 10.3 E.
    const auto items = Paint(*block, 9, 9.99, 44.99);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].partEnds.size(), 1u);
}

TEST_F(DrapedPolygonBlock, PolygonsUnderTwoPixelsWaitForFinerTiles) {
    // About 11 m across: under two pixels of a level-9 tile (~9.8 km).
    const auto block = Build({{1, {Square(10.0, 45.0, 0.0001)}}});
    ASSERT_TRUE(block);
    // A level 9 pixel is about 0.00034 degrees, so the square covers 0.3 of one. At level 16 it
    // covers about 37 pixels and is painted.
    EXPECT_TRUE(PaintAround(*block, 9, 10.00005, 45.00005).empty());
    EXPECT_EQ(PaintAround(*block, 16, 10.00005, 45.00005).size(), 1u);
}

TEST_F(DrapedPolygonBlock, LevelWindowFollowsTheDistanceWindow) {
    m_style->m_pLODMax = Constant(L"5000");
    const auto block = Build({{1, {Square(10.0, 45.0, 0.2)}}});
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetDrawRecords().size(), 1u);
    EXPECT_EQ(block->GetDrawRecords()[0].farLevel, 11);
    EXPECT_EQ(block->GetDrawRecords()[0].nearLevel, 20);
    // Both ends of the window count: levels 11 and 20 paint, while their neighbours 10 and 21 do
    // not. The finer tiles lie wholly inside the square and still get their item.
    const std::pair<int, size_t> cases[] = {{10, 0}, {11, 1}, {15, 1}, {20, 1}, {21, 0}};
    for (const auto &[level, items] : cases)
        EXPECT_EQ(PaintAround(*block, level, 10.1, 45.1).size(), items) << level;
}

TEST_F(DrapedPolygonBlock, FocusedFeatureIsOutlinedYellowAndFilledRed) {
    // The line colour from SetUp is already the yellow used for focus, so white is needed to make
    // the change visible.
    m_style->m_pLineColor = Constant(L"ffffffff");
    const auto block = Build({{1, {Square(10.0, 45.0, 0.01)}}, {2, {Square(10.02, 45.0, 0.01)}}});
    ASSERT_TRUE(block);
    block->GetFocusSet().Add(2);
    const auto items = PaintAround(*block, 10, 10.015, 45.005);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].firstColor, 0xFFFFFFFFu);
    EXPECT_EQ(items[1].firstColor, 0xFF00FFFFu);
    EXPECT_EQ(items[1].secondColor, 0xFF0000FFu);
    // Draped features stand at their ring circle's centre on the ground.
    kmt::Vector3D at = block->GetGeometryPosEP(2);
    WorldToGeodetic(at);
    // After the conversion x holds the height and z the longitude in radians.
    EXPECT_NEAR(at.x, 0.0, 1e-6);
    EXPECT_NEAR(at.z / kDegree, 10.025, 0.005) << "within the square";
}

TEST_F(DrapedPolygonBlock, WithoutLayerTheTileKeepsItsItems) {
    // A block without a layer must return before touching the buffer, so the item put in
    // beforehand survives.
    CFeatureBlockPolygon2D orphan(nullptr, 1);
    COverlayBufferObject buffer;
    buffer.AddItem(OverlayDrawItem(3, "kept"));
    orphan.OnDrawOverlay(m_render, buffer);
    EXPECT_EQ(buffer.GetItems().size(), 1u);
}

} // namespace
