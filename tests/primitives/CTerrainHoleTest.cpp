// Terrain holes through composed tiles: what a hole cuts and outlines, how
// its line settings show, what it ignores, and how hiding and showing it
// reach every tile record.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ComposingTerrainWindow.h"
#include "ShapeProbe.h"
#include "primitives/CTerrainHole.h"
#include "scene/CullVisitor.h"
#include "scene/WideView.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/OverlayDrawItem.h"

namespace {

using Pixel = std::array<uint8_t, 4>;
using Hole = test::Probe<CTerrainHole>;
using test::ComposingTerrainWindow;

constexpr Pixel kGround = ComposingTerrainWindow::kGround;

// Holes made here are handed to Keep(), which holds them in m_shapes, so a test must not delete
// them. Other look changes made after MakeHole() need a RefreshOverlayAppearance() or Rebuild()
// before the items are read.
class TerrainHoleTest : public test::ComposingTerrainTest<Hole> {
protected:
    // A hole over the tile's central half (fractions 0.25 to 0.75) unless
    // told otherwise, rebuilt as the cull pass does it.
    Hole &MakeHole(std::vector<kmt::Vector3D> ring = ComposingTerrainWindow::Square(0.25, 0.75)) {
        Hole &hole = Keep(std::make_unique<Hole>(ring, L"hole"));
        hole.Rebuild();
        return hole;
    }
};

TEST_F(TerrainHoleTest, NewHoleHasTheLookOfAHole) {
    // Both ways of making a hole, from a ring and by default, must agree on the look. Only the
    // second is deleted below, since m_shapes owns the first and would free it again.
    for (Hole *hole : {&MakeHole(), new Hole()}) {
        EXPECT_EQ(31, hole->GetType());
        EXPECT_EQ(0x00FF00u, hole->GetFgColor());
        EXPECT_EQ(0.0, hole->GetFgAlpha());
        EXPECT_EQ(0x646464u, hole->GetBgColor());
        EXPECT_EQ(0.0, hole->GetBgAlpha());
        EXPECT_EQ(HeightClampToGround, hole->GetHeightStyle());
        EXPECT_EQ(CRenderablePrimitive::kFlat, hole->GetAttribute());
        if (hole != m_shapes.front().get())
            delete hole;
    }
}

TEST_F(TerrainHoleTest, DefaultHoleClearsTheAlphaInsideAndLeavesAPickableOutline) {
    // The ring runs along the centres of pixels 64 and 191.
    constexpr double kSouth = 64.5 / 256;
    Hole &hole = MakeHole(ComposingTerrainWindow::Square(kSouth, 191.5 / 256));
    hole.AddToOverlay(window);
    EXPECT_TRUE(window.Requested(1, -1));

    const auto [image, heights] = window.Compose();
    ASSERT_NE(image, nullptr);
    // The cut clears the alpha alone: the ground's three colour bytes stay under it.
    const Pixel inside = ComposingTerrainWindow::PixelAt(image, 0.5, 0.5);
    EXPECT_EQ((Pixel{kGround[0], kGround[1], kGround[2], 0}), inside);
    EXPECT_EQ(kGround, ComposingTerrainWindow::PixelAt(image, 0.1, 0.1));
    // The outline changes the ground imperceptibly.
    const Pixel edge = ComposingTerrainWindow::PixelAt(image, 0.5, kSouth);
    // The stroke does not bring the alpha back: even on the ring at most 2 of 255 is left.
    EXPECT_LE(edge[3], 2);

    const std::vector<OverlayDrawItem> items = ItemsOn(hole, ComposingTerrainWindow::Tile());
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(OverlayDrawItem::kStroke, items[0].kind);
    EXPECT_EQ(CTerrainHole::kPickOutlineColor, items[0].firstColor);
    EXPECT_EQ((20 - 5) * 4.0, items[0].width);
    EXPECT_EQ(OverlayDrawItem::kHole, items[1].kind);
    // The cut is at full strength although the background alpha of a new hole is 0, so that alpha
    // does not control it.
    EXPECT_EQ(255, items[1].SecondAlpha());

    // The pick finds the outline, not the cut inside it.
    const std::vector<std::string> ids = window.PickAt(0.5, kSouth);
    EXPECT_FALSE(ids.empty());
    // The same id may be listed more than once, so each entry is compared instead of counting
    // them.
    for (const std::string &id : ids)
        EXPECT_EQ(hole.GetID(), id);
    EXPECT_TRUE(window.PickAt(0.5, 0.5).empty());
}

TEST_F(TerrainHoleTest, LineSettingsGiveABorderAndABackLine) {
    struct Case {
        const char *name;
        double backAlpha;
        std::vector<double> widths; // metres, the back line first
    } cases[] = {{"line only", 0.0, {10.0}}, {"with a back line", 0.5, {10.0, 8.0}}};
    for (const Case &c : cases) {
        Hole &hole = MakeHole();
        hole.SetFgColor(0x0000FF);
        hole.SetFgAlpha(1.0);
        hole.SetLineWidth(5.0);
        hole.SetLineBackColor(0xFF0000);
        hole.SetLineBackAlpha(c.backAlpha);
        // The setters above change only the look, so refreshing the appearance is enough to bring
        // it into the items and no Rebuild() is needed.
        hole.RefreshOverlayAppearance();
        const std::vector<OverlayDrawItem> items = ItemsOn(hole, ComposingTerrainWindow::Tile());
        ASSERT_EQ(c.widths.size() + 1, items.size()) << c.name;
        for (size_t i = 0; i < c.widths.size(); ++i) {
            EXPECT_EQ(OverlayDrawItem::kStroke, items[i].kind) << c.name;
            EXPECT_DOUBLE_EQ(c.widths[i], items[i].width) << c.name << i;
        }
        // The line is the last stroke, after the back line if there is one, and the hole item
        // follows all strokes. Colours are 0xBBGGRR with the alpha in the top byte, so opaque red
        // is 0xFF0000FF.
        EXPECT_EQ(0xFF0000FFu, items[c.widths.size() - 1].firstColor) << c.name;
        if (c.widths.size() == 2) {
            EXPECT_EQ(0xFF0000u, items[0].firstColor & 0xFFFFFFu) << c.name;
            // Half of 255 is 127.5, so either rounding, 127 or 128, is accepted.
            EXPECT_NEAR(128, OverlayDrawItem::Alpha(items[0].firstColor), 1) << c.name;
        }
        EXPECT_EQ(OverlayDrawItem::kHole, items.back().kind) << c.name;
    }
}

TEST_F(TerrainHoleTest, BorderIsDrawnInTheLineColourAtDeepTiles) {
    // A hole 600 m across at level 13 (tiles of about 5.5 km): a 10 m
    // border is at least a pixel wide there.
    const kmt::Vector3D c = ComposingTerrainWindow::InTile(0.5, 0.5);
    const double d = 0.003;
    Hole &hole = MakeHole({{c.x - d, c.y - d, 0}, {c.x + d, c.y - d, 0}, {c.x + d, c.y + d, 0},
                           {c.x - d, c.y + d, 0}});
    hole.SetFgColor(0x0000FF);
    hole.SetFgAlpha(1.0);
    hole.SetLineWidth(5.0);
    hole.RefreshOverlayAppearance();
    hole.AddToOverlay(window);
    // The tile is chosen by the middle of the south border, the same point that is read back
    // below, so the pixel lies in the composed tile. Longitude and latitude go in as radians.
    const int64_t deep = PyrIDFromCoord(c.x * test::kDegree, (c.y - d) * test::kDegree, 13);
    const auto [image, heights] = window.Compose(deep);
    ASSERT_NE(image, nullptr);
    // Serves only to turn the world point into a pixel of this tile; nothing is drawn with it.
    COverlayRender frame(256);
    frame.SetTile(deep);
    double x = 0, y = 0;
    frame.WorldToPixel(c.x * test::kDegree, (c.y - d) * test::kDegree, x, y);
    // The y of WorldToPixel() and the image rows run in opposite directions, so y = 0 is row 255.
    // Each pixel takes four bytes.
    const uint8_t *p = image + (size_t(255 - int(y)) * 256 + size_t(int(x))) * 4;
    // The colour 0x0000FF has red in its low byte and comes out as the bytes 255, 0, 0. With an
    // opaque line the ring keeps its full alpha, unlike the ring of a default hole.
    EXPECT_EQ((Pixel{255, 0, 0, 255}), (Pixel{p[0], p[1], p[2], p[3]}));
}

TEST_F(TerrainHoleTest, SmallOrDegenerateHolesCutNothing) {
    // A hundredth of the tile across spans about 2.7 pixels of radius: only
    // the outline is left there.
    Hole &small = MakeHole(ComposingTerrainWindow::Square(0.495, 0.505));
    const std::vector<OverlayDrawItem> items = ItemsOn(small, ComposingTerrainWindow::Tile());
    ASSERT_EQ(1u, items.size()) << small.GetOverlayRadius();
    EXPECT_EQ(OverlayDrawItem::kStroke, items[0].kind);

    // Two vertices enclose no area, so not even an outline is left, whereas the small hole above
    // keeps its own.
    Hole &two = MakeHole({ComposingTerrainWindow::InTile(0.25, 0.25),
                          ComposingTerrainWindow::InTile(0.75, 0.75)});
    EXPECT_TRUE(ItemsOn(two, ComposingTerrainWindow::Tile()).empty());
    two.AddToOverlay(window);
    const auto [image, heights] = window.Compose();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(kGround, ComposingTerrainWindow::PixelAt(image, 0.5, 0.5));

    // A hole left with two vertices leaves the tiles.
    Hole &shrinking = MakeHole();
    ASSERT_FALSE(ItemsOn(shrinking, ComposingTerrainWindow::Tile()).empty());
    // Each deletion moves the later vertices down by one, so deleting index 0 twice takes the
    // first two of the four.
    shrinking.DeleteVertex(0);
    shrinking.DeleteVertex(0);
    shrinking.Rebuild();
    EXPECT_TRUE(ItemsOn(shrinking, ComposingTerrainWindow::Tile()).empty());
    EXPECT_TRUE(shrinking.GetFlags() & LocationFlags::kOverlayDirty);
}

TEST_F(TerrainHoleTest, FillHeightStyleAndTextureAreNotAHolesToChange) {
    Hole &hole = MakeHole();
    hole.SetBgColor(0x123456);
    hole.SetBgAlpha(1.0);
    hole.SetHeightStyle(HeightAbsolute);
    // The result 0 does not tell whether the name was kept, since a terrain modifier returns 0 and
    // keeps it. The name is therefore read back below.
    EXPECT_EQ(0, hole.SetTextureFileName(L"no such file.png"));
    EXPECT_EQ(0x646464u, hole.GetBgColor());
    EXPECT_EQ(0.0, hole.GetBgAlpha());
    EXPECT_EQ(HeightClampToGround, hole.GetHeightStyle());
    EXPECT_TRUE(hole.GetTextureFileName().empty());
}

TEST_F(TerrainHoleTest, AVolumePassLeavesTheHoleAndItsCutAsTheyAre) {
    Hole &hole = MakeHole();
    hole.AddToOverlay(window);
    // Items, flags, record and composed alpha are all compared across the DrawVolume() call, so a
    // side effect on any of them shows.
    const std::vector<OverlayDrawItem> items = ItemsOn(hole, ComposingTerrainWindow::Tile());
    const uint32_t flags = hole.GetFlags();
    hole.DrawVolume();
    EXPECT_EQ(flags, hole.GetFlags());
    EXPECT_TRUE(window.RecordHolds(&hole));
    EXPECT_EQ(items.size(), ItemsOn(hole, ComposingTerrainWindow::Tile()).size());
    const auto [image, heights] = window.Compose();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(0, ComposingTerrainWindow::PixelAt(image, 0.5, 0.5)[3]);
}

TEST_F(TerrainHoleTest, HiddenHoleLeavesEveryRecordAndShownAgainItCutsAgain) {
    Hole &hole = MakeHole();
    hole.AddToOverlay(window);
    ASSERT_TRUE(window.RecordHolds(&hole));
    // Takes away the requests made by adding the hole, so that the one found below can only come
    // from hiding it.
    window.TakeRequests();

    // Neither a rebuild nor a cull pass follows: changing the mask must itself take the hole out
    // of the record and ask for the tile again.
    hole.SetVisibleMask(0);
    EXPECT_FALSE(window.RecordHolds(&hole));
    EXPECT_TRUE(window.Requested(1));
    {
        // The inner block lets the names image and heights be declared again for the second
        // composition.
        const auto [image, heights] = window.Compose();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(kGround, ComposingTerrainWindow::PixelAt(image, 0.5, 0.5));
    }

    // Shown again: the window's cull pass adds it back.
    hole.SetVisibleMask(255);
    const kmt::Vector3D centre = ComposingTerrainWindow::InTile(0.5, 0.5);
    WideView view(test::OnGround(centre.x, centre.y));
    // Must stay alive until accept() has run, since the cull pass works with the view it sets.
    CullingViewScope scope(&view);
    CullVisitor cull(&window);
    hole.accept(cull);
    EXPECT_TRUE(window.RecordHolds(&hole));
    const auto [image, heights] = window.Compose();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(0, ComposingTerrainWindow::PixelAt(image, 0.5, 0.5)[3]);
}

} // namespace
