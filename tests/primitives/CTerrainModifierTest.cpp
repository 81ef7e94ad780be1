// Terrain modifiers through composed tiles: the items each behaviour leaves,
// the heights of the tiles they change (and the cached ones they leave
// alone), the reloads a new behaviour or hiding asks for, the edits that
// would make the ring cross itself, and the focus outline drawn on llvmpipe.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>

#include <memory>
#include <string>
#include <vector>

#include "ComposingTerrainWindow.h"
#include "ShapeProbe.h"
#include "primitives/CTerrainModifier.h"
#include "scene/CullVisitor.h"
#include "scene/WideView.h"
#include "support/OffscreenTarget.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/OverlayDrawItem.h"

namespace {

using Modifier = test::Probe<CTerrainModifier>;
using test::ComposingTerrainWindow;

constexpr int kSide = COverlayRender::kGridSide;

// Grid sample (row from the north, column from the west).
float Sample(const float *heights, int row, int column) {
    return heights[row * kSide + column];
}

// Each modifier is bound to the fixture's window, is owned by m_shapes through Keep() and enters
// the tile records only through AddToOverlay() or Cull(). Heights come in two kinds, composed with
// the modifiers applied and cached without them, and the tests compare the two to see that a
// change stays out of the cache.
class TerrainModifierTest : public test::ComposingTerrainTest<Modifier> {
protected:
    // A modifier over the tile's central half at 50 m, rebuilt as the cull
    // pass does it.
    Modifier &MakeModifier(ElevationBehaviorMode mode, double from = 0.25, double to = 0.75) {
        Modifier &modifier =
            Keep(std::make_unique<Modifier>(&window, mode, 0, 0.0, L"modifier"));
        EXPECT_TRUE(modifier.AddVertices(ComposingTerrainWindow::Square(from, to, 50.0)));
        modifier.Rebuild();
        return modifier;
    }
    // The composed heights of the tile (a copy), and the cached ones.
    std::vector<float> ComposedHeights() {
        const auto [image, heights] = window.Compose();
        // EXPECT is used because ASSERT cannot return from a function with a result. If composing
        // fails, the grid of -1 values still has its full size, so later samples stay in bounds
        // and simply compare wrong.
        EXPECT_NE(nullptr, heights);
        return heights ? std::vector<float>(heights, heights + kSide * kSide)
                       : std::vector<float>(kSide * kSide, -1.0f);
    }
    std::vector<float> CachedHeights() {
        SCachedDEM *dem = nullptr;
        // A successful FindDEM() hands the record over with its lock held, so the heights are
        // copied first and the lock is left afterwards. Returning without Leave() would keep the
        // record locked. On a miss there is nothing to leave, and the empty vector tells the
        // caller.
        if (!window.Terrain().FindDEM(ComposingTerrainWindow::Tile(), dem))
            return {};
        std::vector<float> heights(dem->heights, dem->heights + kSide * kSide);
        dem->lock.Leave();
        return heights;
    }
    // The cull pass of the window over the modifier.
    void Cull(Modifier &modifier) {
        const kmt::Vector3D centre = ComposingTerrainWindow::InTile(0.5, 0.5);
        WideView view(test::OnGround(centre.x, centre.y));
        // The view must be current while accept() runs, so the scope is opened before the visitor
        // is used.
        CullingViewScope scope(&view);
        CullVisitor cull(&window);
        modifier.accept(cull);
    }

};

TEST_F(TerrainModifierTest, NewModifierHasTheLookOfAModifier) {
    // The cast gives both list entries the same pointer type, which the initializer list needs. As
    // with the holes, only the modifier made by new is deleted in the loop; m_shapes owns the
    // other.
    for (CTerrainModifier *modifier :
         {static_cast<CTerrainModifier *>(&MakeModifier(ElevationSet)), new CTerrainModifier()}) {
        EXPECT_EQ(30, modifier->GetType());
        EXPECT_EQ(0u, modifier->GetFgColor());
        EXPECT_EQ(0.0, modifier->GetFgAlpha());
        EXPECT_EQ(0u, modifier->GetBgColor());
        EXPECT_EQ(0.0, modifier->GetBgAlpha());
        EXPECT_EQ(HeightAbsolute, modifier->GetHeightStyle());
        EXPECT_EQ(CRenderablePrimitive::kFlat, modifier->GetAttribute());
        EXPECT_FALSE(modifier->GetUpdateTerrainNode());
        if (modifier != m_shapes.front().get())
            delete modifier;
    }
    Modifier &modifier = *m_shapes.front();
    EXPECT_EQ(&window, modifier.GetSceneWindow());
    modifier.SetUpdateTerrainNode(true);
    EXPECT_TRUE(modifier.GetUpdateTerrainNode());
    modifier.SetFeather(2.5);
    EXPECT_EQ(2.5, modifier.GetFeather());
    // Unlike a hole, a modifier keeps the texture name, though the result is 0 as well.
    EXPECT_EQ(0, modifier.SetTextureFileName(L"kept.png"));
    EXPECT_EQ(L"kept.png", modifier.GetTextureFileName());
}

TEST_F(TerrainModifierTest, EachBehaviourLeavesItsHeightItemAndAPickFill) {
    struct Case {
        int behaviour;
        uint32_t kind;
    } cases[] = {{0, OverlayDrawItem::kSetHeight},
                 {1, OverlayDrawItem::kRaiseHeight},
                 {2, OverlayDrawItem::kLowerHeight},
                 {7, OverlayDrawItem::kSetHeight}};
    for (const Case &c : cases) {
        Modifier &modifier = MakeModifier(static_cast<ElevationBehaviorMode>(c.behaviour));
        const std::vector<OverlayDrawItem> items = ItemsOn(modifier, ComposingTerrainWindow::Tile());
        ASSERT_EQ(2u, items.size()) << c.behaviour;
        // The fill comes first and carries the pick colour, so that the area can be found by a
        // pick; the height item follows it.
        EXPECT_EQ(OverlayDrawItem::kFill, items[0].kind) << c.behaviour;
        EXPECT_EQ(CTerrainModifier::kPickFillColor, items[0].secondColor) << c.behaviour;
        EXPECT_EQ(modifier.GetID(), items[0].ownerId);
        EXPECT_EQ(c.kind, items[1].kind) << c.behaviour;
        EXPECT_EQ(255, items[1].SecondAlpha()) << c.behaviour;
        // In a height item the width field holds the altitude in metres, here the 50 m of the
        // ring, and not a line width.
        EXPECT_NEAR(50.0, items[1].width, 1e-6) << c.behaviour;
    }
    // Spanning under 5 pixels of a tile, it leaves nothing there.
    Modifier &small = MakeModifier(ElevationSet, 0.495, 0.505);
    EXPECT_TRUE(ItemsOn(small, ComposingTerrainWindow::Tile()).empty());
}

TEST_F(TerrainModifierTest, SetModeFlattensTheComposedTileAndLeavesTheCachedOne) {
    Modifier &modifier = MakeModifier(ElevationSet);
    modifier.AddToOverlay(window);
    const std::vector<float> composed = ComposedHeights();
    // In row 8, columns 6 to 10 lie under the square and take its 50 m, while columns 0 and 16 at
    // the tile's edges lie outside and keep the ground.
    for (int column : {6, 8, 10})
        EXPECT_FLOAT_EQ(50.0f, Sample(composed.data(), 8, column)) << column;
    for (int column : {0, 16})
        EXPECT_FLOAT_EQ(ComposingTerrainWindow::GroundAt(column), Sample(composed.data(), 8, column));
    const std::vector<float> cached = CachedHeights();
    ASSERT_EQ(size_t(kSide * kSide), cached.size());
    // The cached grid must keep the plain ground even under the square. If the change were written
    // into it, hiding the modifier could not bring the old heights back from there.
    EXPECT_FLOAT_EQ(ComposingTerrainWindow::GroundAt(6), Sample(cached.data(), 8, 6));
    // And the pick finds it inside.
    const std::vector<std::string> ids = window.PickAt(0.5, 0.5);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(modifier.GetID(), ids.front());
}

TEST_F(TerrainModifierTest, WalkingTheTerrainNodesLeavesTheModifierAndTheHeightsAsTheyAre) {
    Modifier &modifier = MakeModifier(ElevationSet);
    modifier.AddToOverlay(window);
    const std::vector<float> before = ComposedHeights();
    const uint32_t flags = modifier.GetFlags();
    modifier.TraverseTerrain();
    modifier.TraverseTerrainNode();
    modifier.UpdateTerrainNode();
    EXPECT_EQ(flags, modifier.GetFlags());
    EXPECT_FALSE(modifier.GetUpdateTerrainNode());
    EXPECT_TRUE(window.RecordHolds(&modifier));
    // The vectors are compared exactly, since composing the same input twice must give the same
    // heights.
    EXPECT_EQ(before, ComposedHeights());
}

TEST_F(TerrainModifierTest, RaiseOnlyLiftsTheLowGroundAndANewBehaviourLoadsTheHeightsAgain) {
    Modifier &modifier = MakeModifier(ElevationRaiseOnly);
    Cull(modifier);
    ASSERT_TRUE(window.RecordHolds(&modifier));
    std::vector<float> composed = ComposedHeights();
    // Ground rises from 30 m (west) to 70 m (east) across the tile.
    EXPECT_FLOAT_EQ(50.0f, Sample(composed.data(), 8, 6));
    // On an even slope from column 0 to 16, column 6 lies at 45 m and column 11 at 57.5 m. Raising
    // to 50 m lifts the first and leaves the second; lowering, further down, does the reverse.
    EXPECT_FLOAT_EQ(ComposingTerrainWindow::GroundAt(11), Sample(composed.data(), 8, 11));

    // Drops the requests of the first cull pass, so that the one checked below belongs to the new
    // behaviour.
    window.TakeRequests();
    modifier.SetElevationBehavior(ElevationLowerOnly);
    EXPECT_EQ(ElevationLowerOnly, modifier.GetElevationBehavior());
    // The modifier is already in the record, yet this pass must still see to it that the tile
    // heights are loaded again, or the composed tile would keep the raised ground.
    Cull(modifier);
    EXPECT_TRUE(window.Requested(2));
    composed = ComposedHeights();
    EXPECT_FLOAT_EQ(ComposingTerrainWindow::GroundAt(6), Sample(composed.data(), 8, 6));
    EXPECT_FLOAT_EQ(50.0f, Sample(composed.data(), 8, 11));
}

TEST_F(TerrainModifierTest, HiddenModifierLoadsTheHeightsAgainWithoutTheChange) {
    Modifier &modifier = MakeModifier(ElevationSet);
    Cull(modifier);
    ASSERT_FLOAT_EQ(50.0f, Sample(ComposedHeights().data(), 8, 6));
    window.TakeRequests();

    modifier.SetVisibleMask(0);
    EXPECT_FALSE(window.RecordHolds(&modifier));
    // Hiding asks for the heights at once, without waiting for a cull pass.
    EXPECT_TRUE(window.Requested(2));
    EXPECT_FLOAT_EQ(ComposingTerrainWindow::GroundAt(6), Sample(ComposedHeights().data(), 8, 6));
    // The cull pass keeps it out while hidden and brings it back once shown.
    Cull(modifier);
    EXPECT_FALSE(window.RecordHolds(&modifier));
    modifier.SetVisibleMask(255);
    Cull(modifier);
    EXPECT_TRUE(window.RecordHolds(&modifier));
    EXPECT_FLOAT_EQ(50.0f, Sample(ComposedHeights().data(), 8, 6));
}

TEST_F(TerrainModifierTest, EditsThatWouldCrossTheRingAreRefused) {
    using test::kDegree;
    const auto at = [](double east, double north) {
        return ComposingTerrainWindow::InTile(east, north, 50.0);
    };
    // The edits start from the square with corners at 0.25 and 0.75, vertex 0 in the south-west
    // and vertex 3 in the north-west. Valid indices are thus 0 to 3, and index 4 is out of range.
    struct Case {
        const char *name;
        std::function<bool(CTerrainModifier &)> edit;
        bool accepted;
        int vertices;
    } cases[] = {
        {"a vertex crossing the ring",
         [&](CTerrainModifier &m) { return m.AddVertex(at(0.5, 0.1).x, at(0.5, 0.1).y, 50, 0); },
         false, 4},
        {"a vertex outside the ring",
         [&](CTerrainModifier &m) { return m.AddVertex(at(0.1, 0.5).x, at(0.1, 0.5).y, 50, 0); },
         true, 5},
        {"a batch vertex is not checked",
         [&](CTerrainModifier &m) {
             return m.AddVertex(at(0.5, 0.1).x, at(0.5, 0.1).y, 50, CPolyline::kNoRebuild);
         },
         true, 5},
        {"moving a vertex across",
         [&](CTerrainModifier &m) { return m.ModifyVertex(0, at(0.6, 0.9).x, at(0.6, 0.9).y, 50, 0); },
         false, 4},
        {"moving a vertex out of range",
         [&](CTerrainModifier &m) { return m.ModifyVertex(4, at(0.1, 0.1).x, at(0.1, 0.1).y, 50, 0); },
         false, 4},
        {"deleting a vertex", [](CTerrainModifier &m) { return m.DeleteVertex(0); }, true, 3},
        {"deleting out of range", [](CTerrainModifier &m) { return m.DeleteVertex(4); }, false, 4},
    };
    for (const Case &c : cases) {
        // A fresh modifier for each case keeps one edit from changing the ring the next one starts
        // with.
        Modifier &modifier = MakeModifier(ElevationSet);
        const std::vector<kmt::Vector3D> before = modifier.GetVertices();
        EXPECT_EQ(c.accepted, c.edit(modifier)) << c.name;
        EXPECT_EQ(c.vertices, modifier.GetNumofVertices()) << c.name;
        // A refused edit must leave the ring as it was, so the positions are compared as well as
        // the count.
        if (!c.accepted) {
            const std::vector<kmt::Vector3D> after = modifier.GetVertices();
            ASSERT_EQ(before.size(), after.size()) << c.name;
            for (size_t i = 0; i < before.size(); ++i)
                EXPECT_NEAR(0.0, (before[i] - after[i]).Length(), 1e-9) << c.name << i;
        }
    }
    // A triangle keeps its three vertices.
    Modifier &triangle = MakeModifier(ElevationSet);
    // Going from four vertices to three is allowed, but the next deletion would leave no area and
    // is refused. A hole, in contrast, can be brought down to two.
    ASSERT_TRUE(triangle.DeleteVertex(3));
    EXPECT_FALSE(triangle.DeleteVertex(0));
    EXPECT_EQ(3, triangle.GetNumofVertices());
}

TEST_F(TerrainModifierTest, AltitudeAndExtentFollowTheRing) {
    Modifier &modifier = Keep(std::make_unique<Modifier>(&window, ElevationSet, 0, 0.0, L"m"));
    std::vector<kmt::Vector3D> ring = ComposingTerrainWindow::Square(0.25, 0.75);
    // The mean is (40 + 60 + 45 + 55) / 4 = 50, which is also midway between the lowest and the
    // highest.
    const double altitudes[4] = {40.0, 60.0, 45.0, 55.0};
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i].z = altitudes[i];
    ASSERT_TRUE(modifier.AddVertices(ring));
    EXPECT_NEAR(50.0, modifier.GetAltitude(), 1e-6);
    modifier.Rebuild();
    const double radius = modifier.GetOverlayRadius();
    EXPECT_GT(radius, 0.0);
    // The extent is that of the circle around the overlay centre, not of the ring itself: each
    // side lies one radius from the centre, so the width and the height are both twice the radius.
    EXPECT_NEAR(2 * radius, modifier.GetMaxLon() - modifier.GetMinLon(), 1e-12);
    EXPECT_NEAR(2 * radius, modifier.GetMaxLat() - modifier.GetMinLat(), 1e-12);
    EXPECT_NEAR(modifier.GetOverlayCenterLongitude(),
                (modifier.GetMaxLon() + modifier.GetMinLon()) / 2, 1e-12);

    // Moving it is a new geometry.
    modifier.SetPosition(0.0, 0.0, 10.0, 0.0, 0.0, 0.0, 0x3B);
    EXPECT_TRUE(modifier.GetRenderDataDirty());
}

TEST_F(TerrainModifierTest, CullTakesTilesTheCircleTouchesWhileVisible) {
    Modifier &modifier = MakeModifier(ElevationSet);
    GeoRect tile = GetRect(12, 5, 7, 0);
    EXPECT_TRUE(modifier.Cull(&tile));
    EXPECT_FALSE(modifier.Cull(nullptr));
    // The tile is moved by far more than its own size and along one axis at a time, so longitude
    // and latitude must each be able to rule it out alone.
    GeoRect east = tile;
    east.west += 1.0;
    east.east += 1.0;
    EXPECT_FALSE(modifier.Cull(&east));
    GeoRect north = tile;
    north.south += 1.0;
    north.north += 1.0;
    EXPECT_FALSE(modifier.Cull(&north));
    modifier.SetVisibleMask(0);
    modifier.RefreshOverlayAppearance();
    // The same tile was taken above, so only the cleared mask can turn it down now.
    EXPECT_FALSE(modifier.Cull(&tile));
}

// Looks north along the ground at the modifier from 40 m south of it:
// screen x runs east, screen y up; 20 m across a 64-pixel target.
TEST(TerrainModifierFocus, TopRingGreenAndGroundRingRed) {
    test::OffscreenTarget target(64, 64);
    ASSERT_TRUE(target.IsValid());
    SceneTestWindow ground;
    // The ground height puts the lower ring at 0 m, and the scope makes this window the one used
    // by the rebuild, so both must be in place before Rebuild().
    ground.groundHeight = 0.0;
    CRenderablePrimitive::RebuildWindowScope scope(&ground);
    // Turns 5 m on the ground into degrees: the arc divided by the radius is an angle in radians.
    // The ring is therefore 10 m across, around longitude and latitude 0.
    const double d = 5.0 / CRenderablePrimitive::kEarthRadius / test::kDegree;
    test::Probe<CTerrainModifier> modifier(&ground, ElevationSet, 0, 0.0, L"focus");
    ASSERT_TRUE(modifier.AddVertices({{-d, -d, 8.0}, {d, -d, 8.0}, {d, d, 8.0}, {-d, d, 8.0}}));
    modifier.Rebuild();
    // Four vertices on top and four on the ground, with three floats each.
    ASSERT_EQ(8u * 3, modifier.GetFocusVertices().size());
    // Two rings of four edges with two indices per edge make 16. The line index count below is 8,
    // the edges of a single ring.
    ASSERT_EQ(16u, modifier.GetFocusIndices().size());
    EXPECT_EQ(8, modifier.GetLineIndexCount());

    constexpr double R = CRenderablePrimitive::kEarthRadius;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The 20 m of height on 64 pixels make 3.2 pixels per metre. The ground ring falls near y = 19
    // and the top ring, 8 m higher, near y = 45.
    glOrtho(-10, 10, -6, 14, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // At longitude and latitude 0 the ground point is (R, 0, 0), where x points up and z north,
    // hence the up vector along x and the eye at z = -40.
    gluLookAt(R, 0, -40, R, 0, 0, 1, 0, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without the depth test neither ring can be hidden by earlier depth values.
    glDisable(GL_DEPTH_TEST);

    // Outside the focus pass nothing is drawn.
    modifier.Draw();
    int green = 0, red = 0, other = 0;
    const auto count = [&] {
        // Starts from zero on each call, so the second count does not include the first.
        green = red = other = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint32_t p = target.PixelRGBA(x, y);
                if (p == 0x00FF00FFu)
                    ++green;
                else if (p == 0xFF0000FFu)
                    ++red;
                else if (p != 0x000000FFu)
                    ++other;
            }
    };
    count();
    EXPECT_EQ(0, green + red + other);

    modifier.SetPass(5);
    modifier.Draw();
    count();
    EXPECT_GT(green, 0);
    EXPECT_GT(red, 0);
    // The green ring lies 8 m above the red one: above it on the screen.
    int greenTop = -1, redTop = -1;
    // Finds the highest row that each colour reaches; -1 would mean that the colour was not found.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = target.PixelRGBA(x, y);
            if (p == 0x00FF00FFu)
                greenTop = std::max(greenTop, y);
            if (p == 0xFF0000FFu)
                redTop = std::max(redTop, y);
        }
    // The rings should be about 8 * 3.2 = 25.6 pixels apart; asking for more than 16 leaves room
    // for line width and rounding.
    EXPECT_GT(greenTop, redTop + 16);
}

} // namespace
