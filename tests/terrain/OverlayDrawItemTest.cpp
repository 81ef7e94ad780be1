/*
 * Draws overlay items on a canvas of 256 by 256 pixels and reads the result back from its memory.
 * Most checks are rows of one table that RunCase plays: it sets the tile, paints a background,
 * lets the row add its items, cuts the holes, draws the rest and calls the row's check. Points are
 * given in canvas pixels, with rows counted from the south, while line widths are in metres and
 * image scales and centres in the units of the tile. These are derived from the canvas, so its
 * tile must be set before items are built.
 */
#include "terrain/OverlayDrawItem.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/TerrainOverlayTile.h"

namespace {

using Pixel = std::array<int, 4>;
using kmt::Vector2D;

// Widths and image positions are computed from the tile's size and corner, so the expected pixels
// are not tied to this particular tile.
const int64_t kTileId = tile_pyramid::MakeTileId(5, 9, 300, 77);
constexpr double kEarthRadius = 6378137.0;
// Colours hold alpha in the top byte, then blue, green and red, with red lowest.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
// Alpha 0 turns off whatever would be drawn in this colour.
constexpr uint32_t kNoColour = 0x00FFFFFFu;

// The alpha must be 0 to 255. For example, kRed with 128 becomes 0x800000FF.
uint32_t WithAlpha(uint32_t colour, uint32_t alpha) {
    return (colour & 0xFFFFFFu) | (alpha << 24);
}

// Bytes are widened to int so that differences can be negative and failures print as numbers.
Pixel At(const COverlayRender &canvas, int i, int j) {
    const uint8_t *p = canvas.PixelAt(i, j);
    return {p[0], p[1], p[2], p[3]};
}

// Writes the four bytes straight into the canvas, without blending, so the background is exact
// even when its alpha is 0.
void Paint(COverlayRender &canvas, Pixel colour) {
    for (int j = 0; j < canvas.GetSide(); ++j)
        for (int i = 0; i < canvas.GetSide(); ++i)
            for (int c = 0; c < 4; ++c)
                canvas.PixelAt(i, j)[c] = uint8_t(colour[c]);
}

// The corners run anticlockwise with y pointing up, and the ring is not closed by a repeated
// point. Tests that need the opposite direction insert them in reverse.
std::vector<Vector2D> Square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Metres that map to the given pixel width on the test tile.
double MetresFor(const COverlayRender &canvas, double pixels) {
    // The tile size is an angle, so times the radius it gives the side in metres, and a 256th of
    // that is one pixel. This holds only for a canvas with a side of 256.
    return pixels * canvas.GetTileSize() * kEarthRadius / 256.0;
}

// Sum of the alpha of one column between two rows, in pixels of full cover.
double ColumnCover(const COverlayRender &canvas, int i, int j0, int j1) {
    // Both end rows are included. Adding up the partial cover gives the line's width even when its
    // edges fall inside pixels, as long as the colour is opaque and the background empty.
    double sum = 0;
    for (int j = j0; j <= j1; ++j)
        sum += At(canvas, i, j)[3];
    return sum / 255.0;
}

// Lengths of the runs of painted (alpha >= 128) and unpainted pixels of a
// row between two columns, starting with the first painted one.
std::vector<int> RowRuns(const COverlayRender &canvas, int j, int i0, int i1) {
    std::vector<int> runs;
    bool painted = true;
    int length = 0;
    int i = i0;
    // Skips the unpainted start, so runs with even index are painted and those with odd index are
    // gaps. A row without paint gives a single run of length 0.
    while (i < i1 && At(canvas, i, j)[3] < 128)
        ++i;
    for (; i < i1; ++i) {
        const bool now = At(canvas, i, j)[3] >= 128;
        if (now != painted) {
            runs.push_back(length);
            painted = now;
            length = 0;
        }
        ++length;
    }
    // The last run has no change of state after it, so it is added here. Three painted, two empty
    // and one painted pixel give 3, 2, 1.
    runs.push_back(length);
    return runs;
}

struct DrawCase {
    const char *name;
    Pixel background;
    // The canvas is passed in because widths in metres depend on its tile.
    std::function<void(const COverlayRender &, COverlayBufferObject &)> items;
    std::function<void(const COverlayRender &)> check;
};

void RunCase(const DrawCase &c) {
    SCOPED_TRACE(c.name);
    COverlayRender canvas(256);
    canvas.SetTile(kTileId);
    Paint(canvas, c.background);
    COverlayBufferObject items;
    // The items are built after SetTile, as MetresFor reads the tile size.
    c.items(canvas, items);
    // Holes are cut before anything is drawn, so they act on the background and not on the items
    // of the same round.
    TerrainOverlayTile::CutHoles(canvas, items);
    TerrainOverlayTile::DrawItems(canvas, items);
    c.check(canvas);
}

// Fills take the second colour, lines the first.
OverlayDrawItem Fill(std::vector<Vector2D> points, uint32_t colour) {
    OverlayDrawItem item(OverlayDrawItem::kFill, "fill");
    item.points = std::move(points);
    item.secondColor = colour;
    return item;
}

OverlayDrawItem Line(std::vector<Vector2D> points, uint32_t colour, double width) {
    OverlayDrawItem item(OverlayDrawItem::kStroke, "line");
    item.points = std::move(points);
    item.firstColor = colour;
    // Without a second colour no back line is drawn under the dashes.
    item.secondColor = kNoColour;
    item.width = width;
    return item;
}

const Pixel kEmpty{0, 0, 0, 0};
const Pixel kOpaqueBlue{0, 0, 255, 255};

TEST(OverlayDrawItems, RasterisationFollowsTheIntegerRules) {
    const DrawCase cases[] = {
        {"opaque square", kEmpty,
         [](auto &, auto &items) { items.AddItem(Fill(Square(64, 64, 192, 192), kRed)); },
         [](const COverlayRender &canvas) {
             // The square from 64 to 192 fills pixels 64 to 191. The upper edge is not part of it,
             // so neighbouring areas do not overlap.
             for (auto [i, j] : {std::pair{64, 64}, {191, 191}, {100, 150}})
                 EXPECT_EQ(At(canvas, i, j), (Pixel{255, 0, 0, 255})) << i << "," << j;
             for (auto [i, j] : {std::pair{63, 100}, {192, 100}, {100, 63}, {100, 192}, {0, 0}})
                 EXPECT_EQ(At(canvas, i, j), kEmpty) << i << "," << j;
         }},
        {"coverage of 60 % fills, 40 % does not", kEmpty,
         [](auto &, auto &items) {
             // Starting at 63.4 the square covers 0.6 of pixel 63, which is then filled
             // completely. Starting at 63.6 it covers 0.4, and the pixel stays empty. Fills thus
             // have no soft edges.
             items.AddItem(Fill(Square(63.4, 10, 100, 20), kRed));
             items.AddItem(Fill(Square(63.6, 30, 100, 40), kRed));
         },
         [](const COverlayRender &canvas) {
             EXPECT_EQ(At(canvas, 63, 15), (Pixel{255, 0, 0, 255}));
             EXPECT_EQ(At(canvas, 63, 35), kEmpty);
         }},
        {"second part reversed cuts a hole", kEmpty,
         [](auto &, auto &items) {
             OverlayDrawItem item = Fill(Square(40, 40, 200, 200), kRed);
             std::vector<Vector2D> inner = Square(80, 80, 160, 160);
             // Reversed, the inner ring cancels the turn of the outer one, so the winding inside
             // is zero and nothing is filled there.
             item.points.insert(item.points.end(), inner.rbegin(), inner.rend());
             // Part ends are running totals: points 0 to 3 form the first ring and 4 to 7 the
             // second.
             item.partEnds = {4, 8};
             items.AddItem(item);
         },
         [](const COverlayRender &canvas) {
             EXPECT_EQ(At(canvas, 120, 120), kEmpty);
             EXPECT_EQ(At(canvas, 50, 120), (Pixel{255, 0, 0, 255}));
         }},
        {"second part the same way fills both", kEmpty,
         [](auto &, auto &items) {
             OverlayDrawItem item = Fill(Square(40, 40, 200, 200), kRed);
             std::vector<Vector2D> inner = Square(80, 80, 160, 160);
             // Both rings turn the same way, so the winding inside is two, which counts as filled.
             // An even-odd rule would leave a hole here.
             item.points.insert(item.points.end(), inner.begin(), inner.end());
             item.partEnds = {4, 8};
             items.AddItem(item);
         },
         [](const COverlayRender &canvas) {
             EXPECT_EQ(At(canvas, 120, 120), (Pixel{255, 0, 0, 255}));
         }},
        {"hole keeps the colour and drops the alpha", kOpaqueBlue,
         [](auto &, auto &items) {
             OverlayDrawItem hole(OverlayDrawItem::kHole, "hole");
             hole.points = Square(64, 64, 192, 192);
             // An alpha of 1 is enough to switch the hole on, and it still cuts completely: the
             // strength of the cut does not follow the alpha.
             hole.secondColor = WithAlpha(0, 1);
             items.AddItem(hole);
         },
         [](const COverlayRender &canvas) {
             EXPECT_EQ(At(canvas, 100, 100), (Pixel{0, 0, 255, 0}));
             EXPECT_EQ(At(canvas, 10, 10), kOpaqueBlue);
         }},
        {"hole with second alpha 0 cuts nothing", kOpaqueBlue,
         [](auto &, auto &items) {
             OverlayDrawItem hole(OverlayDrawItem::kHole, "hole");
             hole.points = Square(64, 64, 192, 192);
             hole.secondColor = kNoColour;
             items.AddItem(hole);
         },
         [](const COverlayRender &canvas) { EXPECT_EQ(At(canvas, 100, 100), kOpaqueBlue); }},
        {"half-transparent red over opaque blue", kOpaqueBlue,
         [](auto &, auto &items) {
             // The background's alpha has to stay 255: half-transparent paint must not make an
             // opaque tile see-through.
             items.AddItem(Fill(Square(64, 64, 192, 192), WithAlpha(kRed, 128)));
         },
         [](const COverlayRender &canvas) {
             // AGG's stock blender would give red 128.
             EXPECT_EQ(At(canvas, 100, 100), (Pixel{127, 0, 127, 255}));
         }},
        {"line widths in pixels", kEmpty,
         [](const COverlayRender &canvas, auto &items) {
             // The lines run through pixel centres. Their widths show the rule: 0 gives a thin
             // line of 1.3 pixels, 0.9 is raised to 1, 2.7 is cut to 2, and a negative width
             // counts by its size.
             items.AddItem(Line({{20, 40.5}, {200, 40.5}}, kRed, 0.0));
             items.AddItem(Line({{20, 100.5}, {200, 100.5}}, kRed, MetresFor(canvas, 0.9)));
             items.AddItem(Line({{20, 160.5}, {200, 160.5}}, kRed, MetresFor(canvas, 2.7)));
             items.AddItem(Line({{20, 220.5}, {200, 220.5}}, kRed, -MetresFor(canvas, 2.7)));
         },
         [](const COverlayRender &canvas) {
             // A line of 1.3 pixels about 40.5 reaches from 39.85 to 41.15. Rows 39, 40 and 41 are
             // covered by about 0.15, 1 and 0.15, which adds up to 1.3.
             EXPECT_NEAR(ColumnCover(canvas, 100, 30, 50), 1.3, 0.05);
             EXPECT_NEAR(ColumnCover(canvas, 100, 90, 110), 1.0, 0.05);
             EXPECT_NEAR(ColumnCover(canvas, 100, 150, 170), 2.0, 0.05);
             EXPECT_NEAR(ColumnCover(canvas, 100, 210, 230), 2.0, 0.05);
         }},
        {"0xFF00 at 3 pixels: 48 on, 96 off", kEmpty,
         [](const COverlayRender &canvas, auto &items) {
             // The width of 3.5 pixels is cut to 3. Being half a pixel above, it stays at 3 even
             // if the conversion through metres loses a little.
             OverlayDrawItem line = Line({{20, 128.5}, {250, 128.5}}, kRed, MetresFor(canvas, 3.5));
             line.stipple = 0xFF00;
             items.AddItem(line);
         },
         [](const COverlayRender &canvas) {
             const std::vector<int> runs = RowRuns(canvas, 128, 0, 256);
             // Guards the indexes below. The line is 230 pixels long, enough for a dash of 48, a
             // gap of 96 and another dash.
             ASSERT_GE(runs.size(), 3u);
             // Round caps add half the width at each end of a dash.
             EXPECT_NEAR(runs[0], 48 + 3, 1);
             EXPECT_NEAR(runs[1], 96 - 3, 1);
             EXPECT_NEAR(runs[2], 48 + 3, 1);
         }},
        {"unknown stipple draws no dashes", kEmpty,
         [](auto &, auto &items) {
             OverlayDrawItem line = Line({{20, 128.5}, {250, 128.5}}, kRed, 0.0);
             // A pattern that is not known draws nothing at all, rather than falling back to a
             // solid line.
             line.stipple = 0x1234;
             items.AddItem(line);
         },
         [](const COverlayRender &canvas) {
             for (int i = 0; i < 256; i += 5)
                 EXPECT_EQ(At(canvas, i, 128), kEmpty) << i;
         }},
        {"back line under dashes only with a second alpha", kEmpty,
         [](const COverlayRender &canvas, auto &items) {
             // Dashes grow with the width: 48 on and 96 off at 3 pixels become 64 on and 128 off
             // at 4. The first dash runs from 20 to 84 and the gap to 212, so column 40 lies in
             // the dash and 150 in the gap.
             OverlayDrawItem line = Line({{20, 60.5}, {250, 60.5}}, kRed, MetresFor(canvas, 4));
             line.stipple = 0xFF00;
             items.AddItem(line);
             // The same object is changed and added a second time, so the item added first must
             // not follow these changes.
             line.points = {{20, 180.5}, {250, 180.5}};
             line.secondColor = kBlue;
             items.AddItem(line);
         },
         [](const COverlayRender &canvas) {
             // Inside the first gap.
             EXPECT_EQ(At(canvas, 150, 60), kEmpty);
             EXPECT_EQ(At(canvas, 150, 180), kOpaqueBlue);
             // 1.5 times the width of 4 pixels.
             EXPECT_NEAR(ColumnCover(canvas, 150, 170, 190), 6.0, 0.1);
             // The dashes are drawn over the back line, so red and not blue shows here.
             EXPECT_EQ(At(canvas, 40, 180), (Pixel{255, 0, 0, 255}));
         }},
        {"break point splits an open path", kEmpty,
         [](auto &, auto &items) {
             items.AddItem(
                 Line({{20, 50}, {200, 50}, {10000, 10000}, {20, 150}, {200, 150}}, kRed, 0.0));
         },
         [](const COverlayRender &canvas) {
             // A line on a whole coordinate straddles two rows and covers each only in part, so
             // the check asks for some alpha and not for a full 255.
             EXPECT_GT(At(canvas, 100, 50)[3], 0);
             EXPECT_GT(At(canvas, 100, 149)[3], 0);
             // On the segment that would join (200, 50) to (20, 150).
             EXPECT_EQ(At(canvas, 110, 100), kEmpty);
         }},
        {"kind 3 fills, then strokes", kEmpty,
         [](const COverlayRender &canvas, auto &items) {
             // The stroke is 4 pixels wide about the edge at 64, from 62 to 66. Pixel 64 belongs
             // to both and comes out green, which shows that the stroke is drawn last.
             OverlayDrawItem item(OverlayDrawItem::kFill | OverlayDrawItem::kStroke, "both");
             item.points = Square(64, 64, 192, 192);
             item.partEnds = {4};
             item.firstColor = kGreen;
             item.secondColor = kRed;
             item.width = MetresFor(canvas, 4);
             items.AddItem(item);
         },
         [](const COverlayRender &canvas) {
             EXPECT_EQ(At(canvas, 64, 128), (Pixel{0, 255, 0, 255}));
             EXPECT_EQ(At(canvas, 100, 128), (Pixel{255, 0, 0, 255}));
         }},
        {"tint blends the whole tile", kOpaqueBlue,
         [](auto &, auto &items) {
             // A tint needs no points. A corner pixel is checked, since it would be the first to
             // be missed.
             OverlayDrawItem tint(OverlayDrawItem::kTint, "tint");
             tint.secondColor = kRed;
             items.AddItem(tint);
         },
         [](const COverlayRender &canvas) {
             EXPECT_EQ(At(canvas, 0, 255), (Pixel{255, 0, 0, 255}));
         }},
    };
    for (const DrawCase &c : cases)
        RunCase(c);
}

// A 4 x 4 opaque white image drawn over a square ring.
OverlayDrawItem WhiteImageItem(const COverlayRender &canvas, uint32_t secondColour) {
    static const std::vector<uint8_t> white(4 * 4 * 4, 255);
    OverlayDrawItem item(OverlayDrawItem::kImage, "image");
    item.points = Square(32, 32, 224, 224);
    item.secondColor = secondColour;
    // The item holds a bare pointer to the pixels, so the shared pointer travels with it and keeps
    // them alive after this function returns.
    auto pixels = std::make_shared<std::vector<uint8_t>>(white);
    item.imagePixels = pixels->data();
    item.imageKeepAlive = pixels;
    item.imageWidth = 4;
    item.imageHeight = 4;
    // The image is white throughout, so how often it repeats inside the ring does not show in the
    // result.
    item.imageScaleX = canvas.GetTileSize() / 8;
    item.imageScaleY = canvas.GetTileSize() / 8;
    item.imageCenterX = canvas.GetTileWest() + canvas.GetTileSize() / 2;
    item.imageCenterY = canvas.GetTileSouth() + canvas.GetTileSize() / 2;
    return item;
}

TEST(OverlayDrawItems, ImageAlphaIsLimitedBySecondColour) {
    COverlayRender canvas(256);
    canvas.SetTile(kTileId);
    COverlayBufferObject items;
    items.AddItem(WhiteImageItem(canvas, WithAlpha(0xFFFFFF, 128)));
    TerrainOverlayTile::DrawItems(canvas, items);
    // The highest alpha of the whole tile is checked, not just one pixel, so that repeats of the
    // image cannot add up beyond the limit unnoticed.
    int maxAlpha = 0;
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 256; ++i)
            maxAlpha = std::max(maxAlpha, At(canvas, i, j)[3]);
    EXPECT_EQ(maxAlpha, 128);
    EXPECT_EQ(At(canvas, 128, 128)[3], 128);
    EXPECT_EQ(At(canvas, 10, 10), kEmpty) << "outside the ring";

    // Only the pixels are wiped. The tile is not set again, and the next item is built from the
    // one the canvas still has.
    canvas.Clear();
    COverlayBufferObject opaque;
    opaque.AddItem(WhiteImageItem(canvas, 0xFFFFFFFFu));
    TerrainOverlayTile::DrawItems(canvas, opaque);
    EXPECT_EQ(At(canvas, 128, 128), (Pixel{255, 255, 255, 255}));
}

TEST(OverlayDrawItems, ImageRepeatsAndKeepsItsOrientation) {
    // 2 x 2 image: south row red, green; north row blue, white. Each image
    // pixel spans 16 canvas pixels; the image repeats beyond its own extent.
    std::vector<uint8_t> pixels = {0,   0, 255, 255, 255, 255, 255, 255,  // north row
                                   255, 0, 0,   255, 0,   255, 0,   255}; // south row
    COverlayRender canvas(256);
    canvas.SetTile(kTileId);
    OverlayDrawItem item(OverlayDrawItem::kImage, "image");
    item.points = Square(0, 0, 256, 256);
    // No keep-alive is set: the local vector outlives the DrawItems call.
    item.imagePixels = pixels.data();
    item.imageWidth = 2;
    item.imageHeight = 2;
    // The scale divided by the tile size is the number of canvas pixels for one image pixel, here
    // 16. Two image pixels span 32, from 112 to 144 around the centre at 128.
    item.imageScaleX = item.imageScaleY = canvas.GetTileSize() * 16;
    item.imageCenterX = canvas.GetTileWest() + canvas.GetTileSize() / 2;
    item.imageCenterY = canvas.GetTileSouth() + canvas.GetTileSize() / 2;
    COverlayBufferObject items;
    items.AddItem(item);
    TerrainOverlayTile::DrawItems(canvas, items);
    // The image's south-west pixel lands on canvas [112, 128) x [112, 128);
    // bilinear sampling mixes in a little of the neighbours near its centre.
    auto expectNear = [&](int i, int j, Pixel expected) {
        const Pixel p = At(canvas, i, j);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p[c], expected[c], 20) << i << "," << j << " channel " << c;
    };
    // The points sit in the middle of their 16-pixel blocks, where neighbours mix in least. Memory
    // starts with the north row, while canvas rows count from the south, so row 136 must show the
    // blue of the first row.
    expectNear(120, 120, {255, 0, 0, 255});
    expectNear(136, 120, {0, 255, 0, 255});
    expectNear(120, 136, {0, 0, 255, 255});
    // One image width (32 canvas pixels) further east: red again.
    expectNear(152, 120, {255, 0, 0, 255});
}

TEST(OverlayDrawItems, DamagedItemsAreSafe) {
    COverlayRender canvas(256);
    canvas.SetTile(kTileId);
    COverlayBufferObject items;
    items.AddItem(Fill({{0, 0}, {std::nan(""), 10}, {10, 10}}, kRed));
    // Coordinates this large would overflow an integer pixel position if they were converted as
    // they are.
    items.AddItem(Fill({{1e300, 0}, {-1e300, 1e300}, {0, -1e300}}, kRed));
    OverlayDrawItem parts = Fill(Square(10, 10, 20, 20), kRed);
    // The ends do not rise, and 100 lies far beyond the four points, so they cannot be used as
    // indexes without a check.
    parts.partEnds = {2, 100, 1};
    items.AddItem(parts);
    OverlayDrawItem image = WhiteImageItem(canvas, 0xFFFFFFFFu);
    // Repeating an image involves its width, and a width of zero cannot serve as a divisor.
    image.imageWidth = 0;
    items.AddItem(image);
    OverlayDrawItem wide = Line({{20, 40.5}, {200, 40.5}}, kRed, 1e300);
    // Dash lengths grow with the width, so the pattern takes on the same extreme size.
    wide.stipple = 0xAAAA;
    items.AddItem(wide);
    // The test passes once both calls return. The pixels are not looked at.
    TerrainOverlayTile::CutHoles(canvas, items);
    TerrainOverlayTile::DrawItems(canvas, items);
    // The far-away triangle covers the whole tile; nothing crashed.
    SUCCEED();
}

} // namespace
