// Ground-clamped shapes as the terrain loader draws them: the items a shape
// leaves for a tile, and whole tiles drawn through the overlay tile tree.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ClampedCircle.h"
#include "ShapeProbe.h"
#include "primitives/CArc.h"
#include "primitives/CArrow.h"
#include "primitives/CEllipse.h"
#include "platform/sync/CriticalSectionGuard.h"
#include "support/ImageFixture.h"
#include "support/TempFolder.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/OverlayDrawItem.h"
#include "terrain/TerrainOverlayManager.h"
#include "terrain/TilePyramid.h"

namespace {

using kmt::Vector2D;
using kmt::Vector3D;
using test::kDegree;
using test::OnGround;
using test::R;
using test::TileAt;
using Circle = test::ClampedCircle;

// An open clamped line through given points (degrees), as polylines hand
// theirs to the overlay.
class OpenLine : public CRenderablePrimitive {
public:
    explicit OpenLine(const std::vector<Vector2D> &points)
        : CRenderablePrimitive(0x0000FF, 0x00FF00, HeightClampToGround, L"line") {
        // The ring holds latitude in y and longitude in z, both in radians, while the input points
        // have longitude in x and latitude in y, in degrees. The first point is not repeated at
        // the end, so the line stays open.
        m_dimension = kFlat;
        for (const Vector2D &p : points)
            m_geographicRing.emplace_back(0.0, p.y * kDegree, p.x * kDegree);
        // Both calls take the ring's point count, so the ring has to be complete before either
        // runs.
        ComputeOverlayCircle(m_geographicRing.size());
        PublishOverlayCopy(m_geographicRing.size());
    }
    void OnDrawOverlay(COverlayRender &canvas, COverlayBufferObject &container) override {
        // The lock is held for the whole draw, so a thread that takes it to write the copy cannot
        // change the points halfway through.
        platform::CriticalSectionGuard guard(m_overlayData.lock);
        DrawOverlay(canvas, container, false, false);
    }
};

// The canvas must already have its tile set, because item points come out in that tile's pixels.
// The container is local, so items of successive calls never mix.
std::vector<OverlayDrawItem> ItemsOn(IOverlayDrawable &shape, COverlayRender &canvas) {
    COverlayBufferObject container;
    shape.OnDrawOverlay(canvas, container);
    return container.GetItems();
}

void Paint(COverlayRender &canvas, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Rows follow each other without padding, four bytes to a pixel, so a single pointer can run
    // over the whole square.
    uint8_t *p = canvas.GetPixels();
    for (int i = 0; i < canvas.GetSide() * canvas.GetSide(); ++i, p += 4) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
}

TEST(PrimitiveOverlay, OpenLineAcrossTheMeridianSplitsInTwo) {
    // 179 E to 179 W: the first piece ends at 181 E, the second starts at
    // 181 W. A dashed line is not clipped; a solid one is, to the margin.
    OpenLine line({{179.0, 0.5}, {-179.0, 0.5}});
    COverlayRender canvas(256);
    struct Case {
        uint32_t style;
        int64_t tile;
        bool exact;
    } cases[] = {{0xFF00, TileAt(179.5, 0.5, 0), true},
                 {0xFF00, TileAt(-179.5, 0.5, 0), true},
                 {0xFFFF, TileAt(179.5, 0.5, 0), false}};
    for (const Case &c : cases) {
        line.SetLineStyle(c.style);
        // Items are made from the overlay copy, so the new style has to be brought into it before
        // they are collected.
        line.RefreshOverlayAppearance();
        canvas.SetTile(c.tile);
        const std::vector<OverlayDrawItem> items = ItemsOn(line, canvas);
        ASSERT_EQ(items.size(), 1u) << c.style;
        const OverlayDrawItem &border = items[0];
        EXPECT_EQ(border.kind, OverlayDrawItem::kStroke);
        // Longitudes beyond 180 degrees are passed on purpose: they give pixel positions off the
        // tile, where the unclipped pieces end. All four points share one latitude, so y can be
        // overwritten each time.
        double x181, x179, xMinus181, xMinus179, y;
        canvas.WorldToPixel(181.0 * kDegree, 0.5 * kDegree, x181, y);
        canvas.WorldToPixel(179.0 * kDegree, 0.5 * kDegree, x179, y);
        canvas.WorldToPixel(-181.0 * kDegree, 0.5 * kDegree, xMinus181, y);
        canvas.WorldToPixel(-179.0 * kDegree, 0.5 * kDegree, xMinus179, y);
        const std::vector<Vector2D> &p = border.points;
        if (c.exact) {
            // Part ends are running totals, not lengths: the first piece is points 0 and 1, the
            // second points 2 and 3.
            ASSERT_EQ(border.partEnds, (std::vector<int32_t>{2, 4}));
            ASSERT_EQ(p.size(), 4u);
            EXPECT_NEAR(p[0].x, x179, 1e-3);
            EXPECT_NEAR(p[1].x, x181, 1e-3);
            EXPECT_NEAR(p[2].x, xMinus181, 1e-3);
            EXPECT_NEAR(p[3].x, xMinus179, 1e-3);
            EXPECT_NEAR(p[1].y, y, 1e-3);
        } else {
            // Clipped 2 pixels (twice the 1-pixel border) beyond the tile:
            // the piece west of the meridian leaves nothing on this tile,
            // so one piece remains and no part ends are given.
            EXPECT_TRUE(border.partEnds.empty());
            ASSERT_EQ(p.size(), 2u);
            EXPECT_NEAR(p[0].x, x179, 1e-3);
            // The tile is 256 pixels wide, so its right edge plus the 2-pixel margin is 258.
            EXPECT_NEAR(p[1].x, 258.0, 1e-6);
        }
    }
}

TEST(PrimitiveOverlay, CasingBorderAndFillItems) {
    // Line back alpha 0.5, width 10: a casing of 10, the border of 8 over it.
    Circle circle(10.546875, 44.296875, 20000.0, 0x0000FF);
    // Kinds are listed in drawing order: 1 is a stroke and 2 the fill, so {1, 2, 1} is casing,
    // fill, border. A negative width counts by its magnitude. With a back alpha of 0.005 the
    // casing is dropped and the border keeps the full 10. Width 0 has no casing either, yet still
    // yields a border item.
    struct Case {
        double backAlpha, width;
        std::vector<uint32_t> kinds;
        double casingWidth, borderWidth;
    } cases[] = {
        {0.5, 10.0, {1, 2, 1}, 10.0, 8.0},
        {0.5, -10.0, {1, 2, 1}, 10.0, 8.0},
        {0.005, 10.0, {2, 1}, 0.0, 10.0},
        {0.5, 0.0, {2, 1}, 0.0, 0.0},
    };
    COverlayRender canvas(256);
    canvas.SetTile(TileAt(10.546875, 44.296875, 5));
    for (const Case &c : cases) {
        circle.SetLineBackAlpha(c.backAlpha);
        circle.SetLineBackColor(0x00FFFF);
        circle.SetLineWidth(c.width);
        circle.Rebuild();
        const std::vector<OverlayDrawItem> items = ItemsOn(circle, canvas);
        std::vector<uint32_t> kinds;
        for (const OverlayDrawItem &item : items)
            kinds.push_back(item.kind);
        ASSERT_EQ(kinds, c.kinds) << c.backAlpha << " " << c.width;
        const OverlayDrawItem &border = items.back();
        EXPECT_DOUBLE_EQ(border.width, c.borderWidth);
        EXPECT_EQ(border.firstColor, circle.GetFgColorWithAlpha());
        // The ring's 64 points plus the first one repeated to close it. A closed border in one
        // piece gives no part ends.
        EXPECT_EQ(border.points.size(), 65u);
        EXPECT_EQ(border.points.front().x, border.points.back().x);
        EXPECT_TRUE(border.partEnds.empty());
        if (items.size() == 3) {
            EXPECT_DOUBLE_EQ(items[0].width, c.casingWidth);
            // The alpha goes into the top byte, truncated: 0.5 * 255 = 127.5 becomes 127, which is
            // 0x7F. The line back colour fills the lower three bytes.
            EXPECT_EQ(items[0].firstColor, 0x7F00FFFFu);
            EXPECT_EQ(items[0].points.size(), border.points.size());
        }
        // The border comes last and the fill directly before it, so this index holds with and
        // without a casing.
        const OverlayDrawItem &fill = items[items.size() - 2];
        EXPECT_EQ(fill.secondColor, 0xFF0000FFu);
        EXPECT_EQ(fill.ownerId, circle.GetID());
    }
}

TEST(PrimitiveOverlay, DrawOrderIsTruncated) {
    Circle circle(10.546875, 44.296875, 20000.0);
    COverlayRender canvas(256);
    canvas.SetTile(TileAt(10.546875, 44.296875, 5));
    // Truncation is toward zero, so -2.7 becomes -2 and not -3. NaN and values beyond the int32_t
    // range have no defined result in a plain C++ cast. They are expected to give 0 and the
    // largest int32_t.
    const struct {
        double order;
        int32_t container;
    } cases[] = {{2.7, 2}, {-2.7, -2}, {0.0, 0}, {std::nan(""), 0}, {1e300, 2147483647}};
    for (const auto &c : cases) {
        circle.SetDrawOrder(c.order);
        circle.Rebuild();
        COverlayBufferObject container;
        circle.OnDrawOverlay(canvas, container);
        EXPECT_EQ(container.GetDrawOrder(), c.container) << c.order;
    }
}

TEST(PrimitiveOverlay, FillNeedsFivePixelsOfRadius) {
    Circle circle(0.3, 0.3, 2000.0);
    const double radius = circle.GetOverlayRadius();
    COverlayRender canvas(256);
    struct Case {
        double pixels;
        bool fill;
    } cases[] = {{4.5, false}, {5.5, true}, {40.0, true}};
    for (const Case &c : cases) {
        // A tile around the circle on which its radius covers so many pixels.
        const double size = radius / c.pixels * 256.0;
        // The square is centred on the circle and sized so that the radius covers the wanted
        // pixels: for 4.5 the side is 256 / 4.5 = 56.9 radii, and one radius is then 256 / 56.9 =
        // 4.5 pixels. The cases at 4.5 and 5.5 bracket the limit of five.
        GeoRect rect;
        rect.west = circle.GetOverlayCenterLongitude() - size / 2;
        rect.east = rect.west + size;
        rect.south = circle.GetOverlayCenterLatitude() - size / 2;
        rect.north = rect.south + size;
        // The level is given separately from the rectangle. Level 10 lies within the default
        // levels 4 to 20, so only the size in pixels can decide about the fill.
        canvas.SetTile(rect, 10);
        bool filled = false;
        for (const OverlayDrawItem &item : ItemsOn(circle, canvas))
            filled = filled || item.kind == OverlayDrawItem::kFill;
        EXPECT_EQ(filled, c.fill) << c.pixels;
    }
}

TEST(PrimitiveOverlay, TilesOutsideTheVisibilityLevelsGetNothing) {
    // The defaults draw on levels 4 to 20; the maximum distance moves the
    // coarsest level.
    Circle circle(10.546875, 44.296875, 20000.0);
    COverlayRender canvas(256);
    // With a maximum of 1000000 the coarsest level drawn is 4. Lowering it to 100000 takes level 5
    // away but leaves level 7, so a shorter distance moves the limit toward finer tiles.
    struct Case {
        double maximum;
        int level;
        bool drawn;
    } cases[] = {{1000000.0, 3, false}, {1000000.0, 4, true}, {1000000.0, 5, true},
                 {100000.0, 5, false},  {100000.0, 7, true}};
    for (const Case &c : cases) {
        circle.SetMaxVisibilityDistance(c.maximum);
        circle.Rebuild();
        canvas.SetTile(TileAt(10.546875, 44.296875, c.level));
        EXPECT_EQ(!ItemsOn(circle, canvas).empty(), c.drawn) << c.maximum << " " << c.level;
    }
}

TEST(PrimitiveOverlay, UnfilledArcLeavesItsChordOut) {
    // Without a fill the border runs along the arc only; with one it
    // closes back to the first point.
    const double lon = 10.546875, lat = 44.296875;
    // This has to stay a constant expression: the case table initialises a size_t from n + 1
    // inside braces, where a run-time int would be a narrowing error.
    const int n = 8;
    COverlayRender canvas(256);
    // The tile holds the whole arc: an open border is clipped to it.
    canvas.SetTile(TileAt(lon, lat, 5));
    // Eight segments have nine points along the arc. The filled arc adds a tenth, equal to the
    // first, which draws the chord.
    struct Case {
        double fillAlpha;
        size_t borderPoints;
        bool closed;
    } cases[] = {{0.0, n + 1, false}, {1.0, n + 2, true}};
    for (const Case &c : cases) {
        test::Probe<CArc> arc(OnGround(lon, lat), 20000.0, 20000.0, 0.0, 90.0, n, 0x00FF00,
                              c.fillAlpha, 0x0000FF, HeightClampToGround, L"arc");
        arc.Rebuild();
        arc.RefreshOverlayAppearance();
        const std::vector<OverlayDrawItem> items = ItemsOn(arc, canvas);
        ASSERT_FALSE(items.empty()) << c.fillAlpha;
        // The border is the last item with or without a fill before it, so back() finds it in both
        // cases.
        const OverlayDrawItem &border = items.back();
        EXPECT_EQ(border.kind, OverlayDrawItem::kStroke);
        ASSERT_EQ(border.points.size(), c.borderPoints) << c.fillAlpha;
        const Vector2D first = border.points.front(), last = border.points.back();
        // Exact comparison is intended: a closed border ends on the very same coordinates it
        // starts with, not merely close to them.
        EXPECT_EQ(first.x == last.x && first.y == last.y, c.closed) << c.fillAlpha;
    }
}

TEST(PrimitiveOverlay, ClampedArrowIsFilledUnlessALine) {
    const double lon = 10.546875, lat = 44.296875;
    COverlayRender canvas(256);
    canvas.SetTile(TileAt(lon, lat, 7));
    // Style 0 is the one drawn as a bare line. The other four must give both a fill and a stroke,
    // even though the fill alpha is 1 for all five.
    for (int style = 0; style <= 4; ++style) {
        test::Probe<CArrow> arrow(OnGround(lon, lat), 40000.0, style, 0x00FF00, 1.0, 0x0000FF,
                                  HeightClampToGround, L"arrow");
        arrow.Rebuild();
        arrow.RefreshOverlayAppearance();
        bool filled = false, stroked = false;
        for (const OverlayDrawItem &item : ItemsOn(arrow, canvas)) {
            filled = filled || item.kind == OverlayDrawItem::kFill;
            stroked = stroked || item.kind == OverlayDrawItem::kStroke;
        }
        EXPECT_EQ(filled, style != 0) << style;
        EXPECT_TRUE(stroked) << style;
    }
}

TEST(PrimitiveOverlay, CullTakesOnlyVisibleClampedShapesNearTheTile) {
    Circle circle(10.546875, 44.296875, 20000.0);
    // The last two arguments are the tile's column, counted eastward, and its row, counted
    // southward. The two neighbours therefore miss the circle on one axis each, which tests
    // longitude and latitude separately.
    GeoRect own = GetRect(12, 5, 7, 0);
    GeoRect east = GetRect(12, 5, 9, 0);   // same latitude band, wholly east
    GeoRect south = GetRect(12, 5, 7, 3);  // same longitudes, wholly south
    EXPECT_TRUE(circle.Cull(&own));
    EXPECT_FALSE(circle.Cull(&east));
    EXPECT_FALSE(circle.Cull(&south));
    EXPECT_FALSE(circle.Cull(nullptr));
    circle.SetVisibleMask(0);
    circle.Rebuild();
    EXPECT_FALSE(circle.Cull(&own));
    // The mask is restored first, so that the height style is the only reason left for the final
    // rejection.
    circle.SetVisibleMask(255);
    circle.SetHeightStyle(HeightAbsolute);
    circle.Rebuild();
    EXPECT_FALSE(circle.Cull(&own));
}

// Draws shapes through a real overlay tile tree, with the test in the loader's place: the reload
// request does nothing, and a tile is composed when Draw is called. The tree is given the address
// of a circle or ellipse on the test's stack, so each test removes its shape before that goes out
// of scope.
class DrapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tree.SetReloadRequest([](int64_t, int32_t) {});
        ASSERT_TRUE(m_tree.SetUp());
    }
    void TearDown() override { m_tree.Release(); }

    // The tile as the loader composes it over a uniform purple image.
    void Draw(int64_t tileId) {
        canvas.SetTile(tileId);
        Paint(canvas, 128, 64, 128, 255);
        // FindTile hands the record back with its lock held, so each successful lookup needs a
        // matching Leave once the record is no longer used. The assertion on null leaves only this
        // helper, not the calling test.
        TerrainOverlayTile *record = m_tree.FindTile(tileId);
        ASSERT_NE(record, nullptr);
        record->DrawDrawables(canvas);
        record->lock.Leave();
    }
    std::vector<uint8_t> PixelAt(double longitudeDegrees, double latitudeDegrees) {
        double x, y;
        canvas.WorldToPixel(longitudeDegrees * kDegree, latitudeDegrees * kDegree, x, y);
        // Pixel coordinates are truncated to the pixel that contains the point. The four channels
        // are returned together so that one comparison checks the whole colour.
        const uint8_t *p = canvas.PixelAt(int(x), int(y));
        return {p[0], p[1], p[2], p[3]};
    }

    TerrainOverlayManager m_tree;
    COverlayRender canvas{256};
};

// Shape colours carry red in their lowest byte while canvas pixels start with red, so 0x0000FF is
// painted as {255, 0, 0, 255}.
const std::vector<uint8_t> kRed{255, 0, 0, 255};
const std::vector<uint8_t> kPurple{128, 64, 128, 255};

TEST_F(DrapeTest, ClampedCircleIsPaintedAndPickedInItsTile) {
    const double lon = 10.546875, lat = 44.296875;
    Circle circle(lon, lat, 20000.0, 0x0000FF);
    m_tree.AddDrawable(&circle);

    const int64_t tile = tile_pyramid::MakeTileId(12, 5, 7, 0);
    ASSERT_EQ(TileAt(lon, lat, 5), tile);
    Draw(tile);
    EXPECT_EQ(PixelAt(lon, lat), kRed);
    // 40 km east: beyond the circle.
    const double east = lon + 40000.0 / (R * std::cos(lat * kDegree)) / kDegree;
    EXPECT_EQ(PixelAt(east, lat), kPurple);
    // 15 km east and north: inside.
    EXPECT_EQ(PixelAt(lon + 15000.0 / (R * std::cos(lat * kDegree)) / kDegree, lat), kRed);
    // Distance over R is an angle in radians: 15 km north is about 0.00235, or 0.135 degrees.
    // Eastward the same distance is divided by cos(44.3 degrees), about 0.716, because parallels
    // shrink with latitude, and becomes about 0.188 degrees.
    EXPECT_EQ(PixelAt(lon, lat + 15000.0 / R / kDegree), kRed);

    // The level-0 tile lies outside the circle's levels.
    Draw(TileAt(lon, lat, 0));
    // Green alone is enough to detect the circle: the purple base has 64 there, while the red fill
    // would set it to 0.
    for (int i = 0; i < 256 * 256 * 4; i += 4)
        ASSERT_EQ(canvas.GetPixels()[i + 1], 64) << i;

    // A pick through the centre: the fill under each of the nine pixels.
    TerrainOverlayTile *record = m_tree.FindTile(tile);
    ASSERT_NE(record, nullptr);
    COverlayRender pickCanvas(256);
    std::vector<std::string> ids;
    EXPECT_TRUE(record->PickDrawables(lon * kDegree, lat * kDegree, pickCanvas, ids));
    record->lock.Leave();
    // Ids are not merged: each of the nine pixels reports the shape under it, so one circle
    // appears nine times.
    EXPECT_EQ(ids, std::vector<std::string>(9, circle.GetID()));

    m_tree.RemoveDrawable(&circle);
}

TEST_F(DrapeTest, ClampedEllipseReachesFartherEastThanNorth) {
    // 20 km east by 5 km north: 15 km east lies inside, 15 km north not.
    const double lon = 10.546875, lat = 44.296875;
    test::Probe<CEllipse> ellipse(OnGround(lon, lat), 20000.0, 5000.0, 64, 0x00FF00, 1.0,
                                  0x0000FF, HeightClampToGround, L"ellipse");
    ellipse.Rebuild();
    ellipse.RefreshOverlayAppearance();
    m_tree.AddDrawable(&ellipse);
    Draw(TileAt(lon, lat, 5));
    EXPECT_EQ(PixelAt(lon, lat), kRed);
    EXPECT_EQ(PixelAt(lon + 15000.0 / (R * std::cos(lat * kDegree)) / kDegree, lat), kRed);
    // The latitude offset takes no cosine. At 15 km it is three times the 5 km half axis, while
    // the same distance eastward stays within the 20 km one.
    EXPECT_EQ(PixelAt(lon, lat + 15000.0 / R / kDegree), kPurple);
    EXPECT_EQ(PixelAt(lon - 15000.0 / (R * std::cos(lat * kDegree)) / kDegree, lat), kRed);
    EXPECT_EQ(PixelAt(lon, lat - 15000.0 / R / kDegree), kPurple);
    m_tree.RemoveDrawable(&ellipse);
}

TEST_F(DrapeTest, CircleAcrossTheMeridianDrapesOnBothSides) {
    // 20 km around 179.9 E reaches about 0.08 degrees past the meridian.
    Circle circle(179.9, 0.5, 20000.0, 0x0000FF);
    // 20 km is about 0.0031 radians. Taking the smallest and largest longitude without regard to
    // the meridian would mix values near 180 and -180 degrees and give a radius close to pi.
    EXPECT_LT(circle.GetOverlayRadius(), 0.01f);
    m_tree.AddDrawable(&circle);

    Draw(TileAt(179.9, 0.5, 5));
    EXPECT_EQ(PixelAt(179.9, 0.5), kRed);
    EXPECT_EQ(PixelAt(179.99, 0.5), kRed);
    Draw(TileAt(-179.97, 0.5, 5));
    // The centre is 0.13 degrees away across the meridian, within the reach of about 0.18. The
    // next point, at -179.8, is 0.3 degrees away and must stay purple.
    EXPECT_EQ(PixelAt(-179.97, 0.5), kRed);
    EXPECT_EQ(PixelAt(-179.8, 0.5), kPurple);
    // Not a band round the globe.
    Draw(TileAt(0.0, 0.5, 5));
    EXPECT_EQ(PixelAt(0.0, 0.5), kPurple);
    Draw(TileAt(90.0, 0.5, 5));
    EXPECT_EQ(PixelAt(90.0, 0.5), kPurple);

    m_tree.RemoveDrawable(&circle);
}

TEST_F(DrapeTest, NewLookReachesTheTileThroughTheCopy) {
    // The loader reads only the copy: a colour change shows once the
    // appearance bit is served and the shape re-added.
    const double lon = 10.546875, lat = 44.296875;
    Circle circle(lon, lat, 20000.0, 0x0000FF);
    m_tree.AddDrawable(&circle);
    const int64_t tile = tile_pyramid::MakeTileId(12, 5, 7, 0);
    circle.SetBgColor(0xFF0000);
    // Drawn before Rebuild: the setter has changed the shape but not the copy, so the tile is
    // still red.
    Draw(tile);
    EXPECT_EQ(PixelAt(lon, lat), kRed);
    circle.Rebuild();
    // Removing and adding again makes the tile take its items from the refreshed copy. The new
    // colour 0xFF0000 has its set byte in the blue position, hence the blue pixel below.
    m_tree.RemoveDrawable(&circle);
    m_tree.AddDrawable(&circle);
    Draw(tile);
    EXPECT_EQ(PixelAt(lon, lat), (std::vector<uint8_t>{0, 0, 255, 255}));
    m_tree.RemoveDrawable(&circle);
}

TEST_F(DrapeTest, TexturedFillKeepsItsImageWhenTheShapeDropsIt) {
    // A uniform green image on a red circle: the tile shows the image, and
    // still does after the shape lets go of its texture, from the items'
    // own copy of the pixels.
    test::TempFolder folder;
    const std::vector<uint8_t> green = [] {
        std::vector<uint8_t> pixels(32 * 32 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i + 1] = 255;
            pixels[i + 3] = 255;
        }
        return pixels;
    }();
    const auto file = folder / "green.png";
    test::WriteFileBytes(file, test::EncodePNG(32, 32, 4, green));

    const double lon = 10.546875, lat = 44.296875;
    Circle circle(lon, lat, 20000.0, 0x0000FF);
    ASSERT_EQ(circle.SetTextureFileName(file.wstring()), 0);
    circle.SetTextureScaleX(2.0);
    circle.SetTextureScaleY(3.0);
    // Decoded here: the test runs no item loader thread.
    circle.GetTexture().Update(false, false);
    ASSERT_NE(circle.GetTexture().GetImageData(), nullptr);
    {
        ScopedLock lock(circle);
        circle.UpdateTexcoord();
    }
    circle.Rebuild();

    const int64_t tile = tile_pyramid::MakeTileId(12, 5, 7, 0);
    canvas.SetTile(tile);
    const std::vector<OverlayDrawItem> items = ItemsOn(circle, canvas);
    // The image takes the place of the plain fill, so there are two items: the image and the
    // border.
    ASSERT_EQ(items.size(), 2u);
    const OverlayDrawItem &image = items[0];
    EXPECT_EQ(image.kind, OverlayDrawItem::kImage);
    EXPECT_EQ(image.imageWidth, 32);
    EXPECT_EQ(image.imageHeight, 32);
    ASSERT_NE(image.imagePixels, nullptr);
    // The pointers must differ: an item that shared the texture's buffer would depend on the shape
    // keeping its image.
    EXPECT_NE(image.imagePixels, circle.GetTexture().GetImageData());
    EXPECT_DOUBLE_EQ(image.imageCenterX, circle.GetOverlayCenterLongitude());
    // Repetitions per axis: one texture tile is the shape's extent / 2.
    const float *range = circle.GetTextureRange();
    // The factor turns metres into canvas pixels and grows with latitude: at 44.3 degrees it is (2
    // - 0.716) * 256 / R, about 5.15e-5. Dividing by the 32 image pixels and the repetitions, a
    // range 40000 wide gives a scale of about 0.032 for x with 2 repetitions and 0.021 for y with
    // 3.
    const double f = (2.0 - std::cos(image.imageCenterY)) * 256.0 / R;
    EXPECT_NEAR(image.imageScaleX, f / 32 * (range[1] - range[0]) / 2.0, 1e-12);
    EXPECT_NEAR(image.imageScaleY, f / 32 * (range[3] - range[2]) / 3.0, 1e-12);

    m_tree.AddDrawable(&circle);
    Draw(tile);
    EXPECT_EQ(PixelAt(lon, lat), (std::vector<uint8_t>{0, 255, 0, 255}));
    ASSERT_EQ(circle.SetTextureFileName(L""), 0);
    // The shape is rebuilt but not removed and added again, so the tile keeps the items it already
    // has, including their copy of the pixels.
    circle.Rebuild();
    Draw(tile);
    EXPECT_EQ(PixelAt(lon, lat), (std::vector<uint8_t>{0, 255, 0, 255}));
    m_tree.RemoveDrawable(&circle);
}

TEST_F(DrapeTest, HostRenderAndLoaderThreadsOnOneClampedCircle) {
    // The host changes the circle, the render thread rebuilds it and
    // re-registers it as the cull pass does, the loader composes and picks
    // its tile from the copy, all at once (run under ThreadSanitizer too).
    const double lon = 10.546875, lat = 44.296875;
    Circle circle(lon, lat, 20000.0, 0x0000FF);
    m_tree.AddDrawable(&circle);
    const int64_t tile = tile_pyramid::MakeTileId(12, 5, 7, 0);
    constexpr int kRounds = 300;
    std::thread host([&] {
        // The values cycle with different periods, so many combinations meet the other threads:
        // radius 15000 to 19000, line width 0 to 3, back alpha 0, 0.5 or 1, and 3 to 102 segments.
        for (int i = 0; i < kRounds; ++i) {
            circle.SetBgColor(i % 2 ? 0xFF0000 : 0x0000FF);
            circle.SetRadius(15000.0 + 1000.0 * (i % 5));
            circle.SetLineWidth(i % 4);
            circle.SetLineBackAlpha((i % 3) * 0.5);
            circle.SetNumberofSegments(3 + i % 100);
        }
        // A fixed last colour makes the final picture predictable however the threads interleave.
        circle.SetBgColor(0x00FF00);
    });
    std::thread render([&] {
        for (int i = 0; i < kRounds; ++i) {
            circle.Rebuild();
            if (circle.GetFlags() & LocationFlags::kOverlayDirty) {
                // The flag is cleared before the shape is re-registered, so one raised in the
                // meantime survives for the next round instead of being wiped.
                circle.ClearFlags(LocationFlags::kOverlayDirty);
                m_tree.RemoveDrawable(&circle);
                m_tree.AddDrawable(&circle);
            }
        }
    });
    std::thread loader([&] {
        // The loader has its own two canvases, one to compose and one to pick, and leaves the
        // fixture's canvas to the main thread.
        COverlayRender own(256);
        COverlayRender pick(256);
        for (int i = 0; i < kRounds; ++i) {
            own.SetTile(tile);
            Paint(own, 128, 64, 128, 255);
            TerrainOverlayTile *record = m_tree.FindTile(tile);
            ASSERT_NE(record, nullptr);
            record->DrawDrawables(own);
            std::vector<std::string> ids;
            record->PickDrawables(lon * kDegree, lat * kDegree, pick, ids);
            record->lock.Leave();
            // Only the ids found are checked, not how many: the render thread may have the circle
            // out of the tree at this moment, and an empty result is then correct.
            for (const std::string &id : ids)
                ASSERT_EQ(id, circle.GetID());
        }
    });
    host.join();
    render.join();
    loader.join();
    // The render thread may finish its rounds before the host's last change. One more rebuild and
    // re-registration after the joins brings green into the tile. The final radius of 19000 still
    // covers the centre.
    circle.Rebuild();
    m_tree.RemoveDrawable(&circle);
    m_tree.AddDrawable(&circle);
    Draw(tile);
    EXPECT_EQ(PixelAt(lon, lat), (std::vector<uint8_t>{0, 255, 0, 255}));
    m_tree.RemoveDrawable(&circle);
}

} // namespace
