// Shapes of a layer clamped to the ground: kept as outlines on the sphere and
// turned into the items of the overlay tiles they reach.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "FeatureLayer/ShapeBlockFixture.h"
#include "core/CCoordSystem.h"
#include "picking/IntersectSphereVisitor.h"
#include "support/ImageFixture.h"
#include "support/TempFolder.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"

namespace {

using test::Constant;

constexpr double kPi = 3.14159265358979323846;
// The shape's position in radians, matching the 10 and 50 degrees that the tests pass to Build.
constexpr double kLongitude = 10.0 * kPi / 180.0;
constexpr double kLatitude = 50.0 * kPi / 180.0;

// The tests set a style, build a block with one shape, place a tile relative to that shape with
// PointAt and examine the items that Draw returns. Style values are set before Build, because the
// outline is made there; focus can be added to the finished block.
class DrapedShapeTest : public test::ShapeBlockFixture {
protected:
    // A 1 km regular 12-gon at (10, 50), filled green.
    CFeatureStyleRegularPolygon &Polygon() {
        auto &style = UseStyle<CFeatureStyleRegularPolygon>(AltitudeClampToGround);
        style.m_pRadius = Constant(L"1000");
        style.m_pFillColor = Constant(L"ff00ff00");
        return style;
    }
    // A tile of `size` radians whose south-west corner lies (dx, dy) sizes
    // from the shape's centre.
    static void PointAt(COverlayRender &render, double size, double dx, double dy, int level = 10) {
        // With dx and dy at -0.5 the shape is in the middle of the tile, with dx at 0 the west
        // edge runs through it, and with both at 2 the tile misses it. The level is independent of
        // the size, so the level window and the pixel size can be tested apart.
        GeoRect rect;
        rect.west = kLongitude + dx * size;
        rect.south = kLatitude + dy * size;
        rect.east = rect.west + size;
        rect.north = rect.south + size;
        render.SetTile(rect, level);
    }
    static std::vector<OverlayDrawItem> Draw(CFeatureBlockRenderablePrimitive &block,
                                             COverlayRender &render) {
        COverlayBufferObject buffer;
        // The block must empty the buffer before adding its own items. If it did not, this one
        // would make the item counts in the tests one too high.
        buffer.AddItem(OverlayDrawItem(OverlayDrawItem::kFill, "stale"));
        block.OnDrawOverlay(render, buffer);
        return buffer.GetItems();
    }
};

TEST_F(DrapedShapeTest, FlatShapesOfAClampedLayerKeepTheirOutlines) {
    Polygon();
    const auto block = Build({{4, 10.0, 50.0, 300.0}});
    ASSERT_TRUE(block);
    // A draped shape keeps neither feature records nor vertices for 3D drawing, only its outline
    // for the overlay.
    EXPECT_TRUE(block->GetFeatureRecords().empty());
    EXPECT_EQ(block->GetVertexBuffer().GetCount(), 0);
    ASSERT_EQ(block->GetOverlayShapes().size(), 1u);
    const OverlayShapeRecord &record = block->GetOverlayShapes()[0];
    EXPECT_EQ(record.featureId, 4u);
    EXPECT_EQ(record.pointCount, 12);
    // Two numbers for each of the 12 points.
    EXPECT_EQ(block->GetOverlayPoints().size(), 24u);
    // The circle enclosing the outline in longitude and latitude, where a
    // degree of longitude is shorter.
    const double metre = 1.0 / CCoordSystem::kEarthRadius;
    // Radii are angles in radians, so metres are divided by the earth's radius. At 50 degrees
    // north an east-west extent of 1000 m counts as about 1000 / 0.643 = 1556 m, below the upper
    // limit of 1200 / 0.643 = 1867 m.
    EXPECT_GE(record.radius, 1000.0 * metre);
    EXPECT_LE(record.radius, 1200.0 * metre / std::cos(kLatitude));
    EXPECT_LE(std::hypot(record.centerLongitude - kLongitude, record.centerLatitude - kLatitude),
              record.radius);
    // On the sphere, at the shape's centre.
    const kmt::Vector3D at = block->GetGeometryPosEP(4);
    // The altitude of 300 given to Build is ignored: the position lies on the sphere itself.
    EXPECT_NEAR(at.Length(), CCoordSystem::kEarthRadius, 1e-3);
    // An id the block does not hold gives the zero vector.
    EXPECT_EQ(block->GetGeometryPosEP(5), kmt::Vector3D());
    // A draped block answers no query.
    IntersectSphereVisitor query(at, 1e6, 0);
    block->PickGeometryProxy(query);
    EXPECT_TRUE(query.hitIds.empty());
}

TEST_F(DrapedShapeTest, AShapeInsideTheTileIsNotClippedOneAcrossItsEdgeIs) {
    Polygon();
    const auto block = Build({{4, 10.0, 50.0}});
    ASSERT_TRUE(block);
    COverlayRender render(256);
    PointAt(render, 0.01, -0.5, -0.5);
    std::vector<OverlayDrawItem> items = Draw(*block, render);
    // One shape gives a fill item first and then a stroke item for its outline.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, uint32_t(OverlayDrawItem::kFill));
    EXPECT_EQ(items[0].secondColor, 0xFF00FF00u);
    EXPECT_EQ(items[0].points.size(), 12u);
    EXPECT_EQ(items[0].partEnds, std::vector<int32_t>{12});
    EXPECT_EQ(items[1].kind, uint32_t(OverlayDrawItem::kStroke));
    EXPECT_EQ(items[1].firstColor, 0xFF00FF00u);
    // The outline repeats its first point to close, hence 13 points where the fill has 12.
    ASSERT_EQ(items[1].points.size(), 13u);
    EXPECT_EQ(items[1].points.front().x, items[1].points.back().x);
    EXPECT_EQ(items[1].ownerId, m_layer.GetID() + "/4");

    // The tile's west edge through the centre: clipped to 4 pixels beyond.
    PointAt(render, 0.0002, 0.0, -0.5);
    items = Draw(*block, render);
    ASSERT_FALSE(items.empty());
    ASSERT_EQ(items[0].kind, uint32_t(OverlayDrawItem::kFill));
    // Half of the shape lies west of the tile, about 2.4e-4 radians against a margin of 4 pixels
    // or 3e-6, so the clip must cut at exactly -4.
    double smallest = 1e9;
    for (const kmt::Vector2D &p : items[0].points) {
        EXPECT_GE(p.x, -4.0);
        EXPECT_LE(p.x, 260.0);
        EXPECT_GE(p.y, -4.0);
        EXPECT_LE(p.y, 260.0);
        smallest = std::min(smallest, p.x);
    }
    EXPECT_DOUBLE_EQ(smallest, -4.0);
}

TEST_F(DrapedShapeTest, TinyFarAndOutOfLevelShapesLeaveNoItem) {
    Polygon().m_pLODMax = Constant(L"1000");
    const auto block = Build({{4, 10.0, 50.0}});
    ASSERT_TRUE(block);
    COverlayRender render(256);
    // A level beyond the far edge of the window.
    PointAt(render, 0.01, -0.5, -0.5, 3);
    EXPECT_TRUE(Draw(*block, render).empty());
    // A tile that misses the shape.
    PointAt(render, 0.01, 2.0, 2.0, 15);
    EXPECT_TRUE(Draw(*block, render).empty());
    // Under 0.02 pixel of radius: 2.8e-4 rad on a tile of 4 rad.
    PointAt(render, 4.0, -0.5, -0.5, 15);
    // 2.8e-4 / 4 * 256 is about 0.018 pixel, just below the limit.
    EXPECT_TRUE(Draw(*block, render).empty());
    // The same block and level with a tile of ordinary size gives both items, which shows that the
    // empty results above had the causes named.
    PointAt(render, 0.01, -0.5, -0.5, 15);
    EXPECT_EQ(Draw(*block, render).size(), 2u);
}

TEST_F(DrapedShapeTest, FocusBackColourAndAClampedCylinder) {
    auto &style = Polygon();
    style.m_pBackColor = Constant(L"ff000000");
    const auto block = Build({{4, 10.0, 50.0}});
    ASSERT_TRUE(block);
    block->m_focusSet.Add(4);
    COverlayRender render(256);
    PointAt(render, 0.01, -0.5, -0.5);
    const std::vector<OverlayDrawItem> items = Draw(*block, render);
    // The order is fill, back colour, line colour, so the line is painted over the back stroke.
    ASSERT_EQ(items.size(), 3u);
    // Focus turns the fill red and the line yellow, but the back stroke keeps the colour from its
    // style.
    EXPECT_EQ(items[0].secondColor, 0xFF0000FFu);
    EXPECT_EQ(items[1].kind, uint32_t(OverlayDrawItem::kStroke));
    EXPECT_EQ(items[1].firstColor, 0xFF000000u);
    EXPECT_DOUBLE_EQ(items[1].width, 0.2);
    EXPECT_EQ(items[2].firstColor, 0xFF00FFFFu);

    // A cylinder of the same layer stands in 3D instead.
    auto &cylinder = UseStyle<CFeatureStyleCylinder>(AltitudeClampToGround);
    cylinder.m_pHeight = Constant(L"20");
    const auto solid = Build({{4, 10.0, 50.0}}, 2);
    ASSERT_TRUE(solid);
    EXPECT_TRUE(solid->GetOverlayShapes().empty());
    EXPECT_EQ(solid->GetFeatureRecords().size(), 1u);
    // Even with no shape to drape, the block clears the stale item out of the buffer.
    EXPECT_TRUE(Draw(*solid, render).empty());
}

TEST_F(DrapedShapeTest, ShortArrowOutlinesStayOpenAndUnfilled) {
    // Every arrow style against its outline: a flat arrow of 5 points or
    // fewer has no fill, one of 6 or fewer an open outline.
    for (int32_t arrowStyle = 0; arrowStyle < 5; ++arrowStyle) {
        // A fresh style is set in every round, so nothing carries over from the arrow before.
        auto &style = UseStyle<CFeatureStyleArrow2D>(AltitudeClampToGround);
        style.m_nArrowStyle = arrowStyle;
        style.m_pLength = Constant(L"2000");
        const auto block = Build({{4, 10.0, 50.0}});
        ASSERT_TRUE(block);
        ASSERT_EQ(block->GetOverlayShapes().size(), 1u);
        const int32_t count = block->GetOverlayShapes()[0].pointCount;
        ASSERT_GT(count, 0) << arrowStyle;
        COverlayRender render(256);
        PointAt(render, 0.01, -0.5, -0.5);
        std::vector<OverlayDrawItem> items = Draw(*block, render);
        // The default fill is transparent: outline only.
        ASSERT_EQ(items.size(), 1u) << arrowStyle;
        const size_t drawn = items[0].points.size();
        // An outline of 6 points is drawn with 6, one of 7 with 8 because the first point is
        // repeated to close it.
        EXPECT_EQ(drawn, size_t(count < 7 ? count : count + 1)) << arrowStyle;
        // Focus replaces the transparent fill with an opaque red, so a fill item now appears
        // wherever the outline allows one: still 1 item for 5 points, but 2 for 6.
        block->m_focusSet.Add(4);
        items = Draw(*block, render);
        EXPECT_EQ(items.size(), count <= 5 ? 1u : 2u) << arrowStyle;
    }
}

TEST_F(DrapedShapeTest, AnUnfilledArcIsAnOpenLine) {
    auto &style = UseStyle<CFeatureStyleArc>(AltitudeClampToGround);
    style.m_pRadius = Constant(L"1000");
    style.m_pRadius2 = Constant(L"1000");
    style.m_pEndAngle = Constant(L"90");
    style.m_pFillColor = Constant(L"00ffffff");
    const auto block = Build({{4, 10.0, 50.0}});
    ASSERT_TRUE(block);
    COverlayRender render(256);
    PointAt(render, 0.01, -0.5, -0.5);
    const std::vector<OverlayDrawItem> items = Draw(*block, render);
    // With an alpha of 0 there is no fill item, only the stroke.
    ASSERT_EQ(items.size(), 1u);
    const int32_t count = block->GetOverlayShapes()[0].pointCount;
    // A closed outline would have one point more and would end where it began; here the two ends
    // must lie over a pixel apart.
    ASSERT_EQ(items[0].points.size(), size_t(count));
    EXPECT_GT(std::hypot(items[0].points.front().x - items[0].points.back().x,
                         items[0].points.front().y - items[0].points.back().y),
              1.0);
}

TEST_F(DrapedShapeTest, ATexturedPolygonLeavesAnImageItem) {
    test::TempFolder folder;
    const auto picture = folder / "tile.png";
    {
        const std::vector<uint8_t> png = test::EncodePNG(8, 4, 4);
        // The stream is a temporary that closes at the end of this statement, so the picture is
        // complete on disk before Build is called.
        std::ofstream(picture, std::ios::binary)
            .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
    }
    auto &style = Polygon();
    style.m_pTextureFile = StyleValuePtr(new CStyleValue(platform::_variant_t(picture.wstring())));
    style.m_pYaw = Constant(L"30");
    style.m_pTextureRotateAngle = Constant(L"10");
    style.m_pTextureScaleX = Constant(L"2");
    style.m_pTextureScaleY = Constant(L"3");
    style.m_bMetersPerTile = 1;
    const auto block = Build({{4, 10.0, 50.0}});
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetOverlayShapes().size(), 1u);
    // A textured shape keeps the shape object instead of outline points, so the point count is 0.
    // The tile still gets a stroke after the image.
    EXPECT_NE(block->GetOverlayShapes()[0].shape, nullptr);
    EXPECT_EQ(block->GetOverlayShapes()[0].pointCount, 0);
    COverlayRender render(256);
    PointAt(render, 0.01, -0.5, -0.5);
    const std::vector<OverlayDrawItem> items = Draw(*block, render);
    ASSERT_EQ(items.size(), 2u);
    const OverlayDrawItem &image = items[0];
    EXPECT_EQ(image.kind, uint32_t(OverlayDrawItem::kImage));
    EXPECT_EQ(image.imageWidth, 8);
    EXPECT_EQ(image.imageHeight, 4);
    ASSERT_NE(image.imagePixels, nullptr);
    // -(rotate angle) - yaw - (90 - 180 / 12 in integers).
    EXPECT_NEAR(image.imageRotation, -10.0 - 30.0 - 75.0, 1e-9);
    // The factor turns metres into pixels with a correction for latitude, about 2 - 0.643 = 1.357
    // at 50 degrees north. The scale is then metres per tile times the factor, divided by the
    // picture's own size: 2 m over 8 pixels across and 3 m over 4 pixels down.
    const double factor = (2.0 - std::cos(image.imageCenterY)) / CCoordSystem::kEarthRadius * 256.0;
    EXPECT_NEAR(image.imageScaleX, 2.0 * factor / 8.0, 1e-15);
    EXPECT_NEAR(image.imageScaleY, 3.0 * factor / 4.0, 1e-15);
    EXPECT_EQ(items[1].kind, uint32_t(OverlayDrawItem::kStroke));
}

} // namespace
