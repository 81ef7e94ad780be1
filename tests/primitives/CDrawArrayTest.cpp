// Draw arrays: the render data built from the host's lists, the 3D draw read
// back on llvmpipe, the lines a clamped array leaves in the terrain tiles,
// and its registration with the windows' overlays.
#include "primitives/CDrawArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "ClampedCircle.h"
#include "OverlayRecords.h"
#include "TopDownView.h"
#include "scene/CullVisitor.h"
#include "scene/SceneTestWindow.h"
#include "scene/WideView.h"
#include "support/OffscreenTarget.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/TerrainOverlayManager.h"
#include "terrain/TilePyramid.h"

namespace {

using kmt::Vector2D;
using kmt::Vector3D;
using test::kDegree;
using test::OnGround;
using test::R;
using test::TileAt;

// Pixels read back carry red in the top byte and alpha in the lowest, the reverse of the colour
// words below: kBlue 0xFFFF0000 comes back as 0x0000FFFF. Red is 0xFF0000FF in both orders, so
// only the blue checks would notice swapped bytes.
constexpr uint32_t kBackground = 0x000000FFu;
constexpr uint32_t kRed = 0xFF0000FFu;  // colour word: bytes R, G, B, A
constexpr uint32_t kBlue = 0xFFFF0000u;

class DrawArrayDrawing : public test::TopDownDrawing {
protected:
    // Really draws the array while counting, so pixels can be read afterwards without a second
    // Draw. UpdateRenderData must have run first.
    GLuint CountPrimitives(CDrawArray &array) {
        return test::CountPrimitives([&] { array.Draw(); });
    }
};

// A point `east` and `north` metres from (R, 0, 0) on the plane x = R.
Vector3D At(double east, double north) {
    // At (R, 0, 0) east is world +y and north is world +z. The points share one x, so they lie on
    // the tangent plane and not on the sphere.
    return {R, east, north};
}

TEST_F(DrawArrayDrawing, ThreePointsWithoutColoursAreOneUnlitGreyTriangle) {
    CDrawArray array({At(-1, -1), At(1, -1), At(0, 1)}, {}, {}, CDrawArray::kTriangles, L"");
    array.UpdateRenderData();
    // Lighting on before the draw: an array without normals turns it off.
    glEnable(GL_LIGHTING);
    EXPECT_EQ(CountPrimitives(array), 1u);
    glDisable(GL_LIGHTING);
    glFinish();
    // One metre is 16 pixels and (32, 32) is the centre, so the triangle spans pixels 16 to 48
    // both ways. The exact grey holds only if lighting was off during the draw; (4, 60) lies
    // outside the triangle.
    EXPECT_EQ(m_target.PixelRGBA(32, 32), 0x646464FFu);
    EXPECT_EQ(m_target.PixelRGBA(4, 60), kBackground);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DrawArrayDrawing, MissingColoursRepeatTheLastOne) {
    // Points at the four corners 1 m from the centre: pixels 16 and 48.
    CDrawArray array({At(-1, -1), At(1, -1), At(1, 1), At(-1, 1)}, {kRed, kBlue}, {},
                     CDrawArray::kPoints, L"");
    array.UpdateRenderData();
    // Two colours were given for four points. The buffer must hold one colour for each vertex
    // before the draw, hence the assert ahead of it.
    ASSERT_EQ(array.GetColorBuffer().GetUnsignedCount(), 4);
    // A five pixel point covers its centre pixel even if rasterising shifts it slightly. The size
    // is context state, so it goes back to 1 after the draw.
    glPointSize(5.0f);
    array.Draw();
    glPointSize(1.0f);
    glFinish();
    EXPECT_EQ(m_target.PixelRGBA(16, 16), 0xFF0000FFu);
    EXPECT_EQ(m_target.PixelRGBA(48, 16), 0x0000FFFFu);
    // Points 3 and 4 take the second (last) colour.
    EXPECT_EQ(m_target.PixelRGBA(48, 48), 0x0000FFFFu);
    EXPECT_EQ(m_target.PixelRGBA(16, 48), 0x0000FFFFu);
    EXPECT_EQ(m_target.PixelRGBA(32, 32), kBackground);
}

TEST_F(DrawArrayDrawing, StylesOutsideTheModes) {
    const std::vector<Vector3D> triangle{At(-1, -1), At(1, -1), At(0, 1)};
    CDrawArray constructed(triangle, {}, {}, 9, L"");
    // The constructor replaces a style it does not know with kTriangles, while the setter below
    // does not check.
    EXPECT_EQ(constructed.GetStyle(), CDrawArray::kTriangles);
    // Stored as given afterwards (the factory sets it again): nothing drawn.
    constructed.SetStyle(9);
    EXPECT_EQ(constructed.GetStyle(), 9);
    constructed.UpdateRenderData();
    EXPECT_EQ(CountPrimitives(constructed), 0u);
    EXPECT_EQ(m_target.CountPixelsOtherThan(kBackground), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DrawArrayDrawing, ClampedArrayDrawsOnlyItsBoxInTheFocusPass) {
    CDrawArray array({At(-1, -1), At(1, -1), At(0, 1)}, {}, {}, CDrawArray::kTriangles, L"");
    array.SetHeightStyle(HeightClampToGround);
    array.UpdateRenderData();
    // The zero count and the untouched target also serve the second half: whatever is found after
    // SetPass(5) must come from that draw alone.
    EXPECT_EQ(CountPrimitives(array), 0u);
    EXPECT_EQ(m_target.CountPixelsOtherThan(kBackground), 0);
    array.SetPass(5);
    array.Draw();
    glFinish();
    EXPECT_GT(m_target.CountPixelsOtherThan(kBackground), 0) << "the focus box";
}

// The render data: local points in east, north and up around the bounding
// sphere's centre put back exactly the world points; short normal lists
// are padded with up.
TEST(CDrawArray, LocalFramePutsThePointsBack) {
    struct Case {
        const char *name;
        Vector3D base;
    };
    const Case cases[] = {{"equator", {R, 0, 0}},
                          {"mid latitude", OnGround(10.5, 44.3)},
                          // East of longitude 0 above the pole: no collapsed frame.
                          {"pole", {0, 0, R}}};
    for (const Case &c : cases) {
        // The offsets run along the world axes, not along east, north and up, and differ in length
        // so that swapped axes show. At the equator the first point is 3 m up, the second 5 m east
        // and the third 7 m north.
        const std::vector<Vector3D> points{c.base + Vector3D(3, 0, 0), c.base + Vector3D(0, 5, 0),
                                           c.base + Vector3D(0, 0, 7)};
        CDrawArray array(points, {}, {Vector3D(1, 0, 0)}, CDrawArray::kTriangles, L"");
        array.UpdateRenderData();
        ASSERT_EQ(array.GetVertexCount(), 3) << c.name;
        // Each axis takes three consecutive elements and the next starts four further on: east at
        // 0, north at 4, up at 8.
        const kmt::Matrix4D &f = array.GetLocalFrame();
        const Vector3D east(f.m[0], f.m[1], f.m[2]), north(f.m[4], f.m[5], f.m[6]),
            up(f.m[8], f.m[9], f.m[10]);
        EXPECT_NEAR(east.Length(), 1.0, 1e-6) << c.name;
        EXPECT_NEAR(north.Length(), 1.0, 1e-6) << c.name;
        EXPECT_NEAR(east.Dot(north), 0.0, 1e-6) << c.name;
        EXPECT_NEAR(east.Dot(up), 0.0, 1e-6) << c.name;
        // Only the direction of up is checked here. Its length is covered by the round trip below,
        // which would miss the points if up were not a unit vector.
        EXPECT_GT(up.Dot(c.base), 0.0) << c.name;
        const Vector3D position = array.GetPosition();
        // The buffer holds x, y, z float triples relative to the centre. World coordinates of
        // millions of metres would move in steps of about half a metre as floats, far beyond the
        // 1e-3 tolerance.
        const float *local = array.GetVertexBuffer().GetPointer();
        for (size_t i = 0; i < points.size(); ++i) {
            const Vector3D back = position + east * local[3 * i] + north * local[3 * i + 1] +
                                  up * local[3 * i + 2];
            EXPECT_NEAR((back - points[i]).Length(), 0.0, 1e-3) << c.name << " point " << i;
        }
        ASSERT_EQ(array.GetNormalBuffer().GetCount(), 9) << c.name;
        // The given normal is stored as passed, not turned into the local frame: at the equator a
        // turned (1, 0, 0) would be (0, 0, 1), and this element would be 0.
        EXPECT_EQ(array.GetNormalBuffer().GetPointer()[0], 1.0f);
        EXPECT_EQ(array.GetNormalBuffer().GetPointer()[8], 1.0f) << "padded with up";
        // The count stays at the normals the host gave, although the buffer was padded to three
        // normals, nine floats.
        EXPECT_EQ(array.GetNormalCount(), 1);
        EXPECT_TRUE(array.GetGeographicPoints().empty()) << "only on the ground";
    }
}

// A zigzag running east: longitudes 10.50, 10.51, 10.52 and so on, with latitudes alternating
// between 44.3 and 44.305.
std::vector<Vector3D> GroundPoints(int count) {
    std::vector<Vector3D> points;
    for (int i = 0; i < count; ++i)
        points.push_back(OnGround(10.5 + 0.01 * i, 44.3 + 0.005 * (i % 2)));
    return points;
}

// Each call draws into a fresh container, so the items come from this array and this tile alone.
// The canvas must have its tile set beforehand.
std::vector<OverlayDrawItem> ItemsOn(CDrawArray &array, COverlayRender &canvas) {
    COverlayBufferObject container;
    array.OnDrawOverlay(canvas, container);
    return container.GetItems();
}

// Each line style leaves its strokes; the others leave nothing.
TEST(CDrawArray, ClampedLinesBecomeStrokesOfTheTile) {
    struct Case {
        int style;
        // One inner list per expected stroke, holding indices into the array's points.
        std::vector<std::vector<int>> items;
    };
    // With five points kLines makes the pairs 0-1 and 2-3 and drops the unpaired fifth. The loop
    // repeats point 0 at its end to close.
    const Case cases[] = {{CDrawArray::kLines, {{0, 1}, {2, 3}}},
                          {CDrawArray::kLineLoop, {{0, 1, 2, 3, 4, 0}}},
                          {CDrawArray::kLineStrip, {{0, 1, 2, 3, 4}}},
                          {CDrawArray::kPoints, {}},
                          {CDrawArray::kTriangles, {}},
                          {CDrawArray::kTriangleFan, {}}};
    COverlayRender canvas(256);
    canvas.SetTile(TileAt(10.52, 44.3, 10));
    for (const Case &c : cases) {
        CDrawArray array(GroundPoints(5), {}, {}, c.style, L"");
        array.SetHeightStyle(HeightClampToGround);
        array.SetFgColor(0x0000FF);
        array.UpdateRenderData();
        ASSERT_EQ(array.GetGeographicPoints().size(), 5u);
        const std::vector<OverlayDrawItem> items = ItemsOn(array, canvas);
        ASSERT_EQ(items.size(), c.items.size()) << c.style;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].kind, uint32_t(OverlayDrawItem::kStroke));
            // The foreground 0x0000FF has red in its low byte and no alpha; the stroke's colour
            // word gains an opaque alpha byte on top.
            EXPECT_EQ(items[i].firstColor, 0xFF0000FFu);
            EXPECT_EQ(items[i].width, 0.0);
            EXPECT_EQ(items[i].ownerId, array.GetID());
            ASSERT_EQ(items[i].points.size(), c.items[i].size()) << c.style;
            for (size_t k = 0; k < c.items[i].size(); ++k) {
                // Geographic points keep longitude in z and latitude in y, hence the order of the
                // arguments to WorldToPixel.
                const Vector3D &g = array.GetGeographicPoints()[size_t(c.items[i][k])];
                double x = 0, y = 0;
                canvas.WorldToPixel(g.z, g.y, x, y);
                EXPECT_NEAR(items[i].points[k].x, x, 1e-9) << c.style;
                EXPECT_NEAR(items[i].points[k].y, y, 1e-9) << c.style;
            }
        }
    }
}

TEST(CDrawArray, OverlayCullAndLevels) {
    CDrawArray array(GroundPoints(3), {}, {}, CDrawArray::kLineStrip, L"");
    GeoRect own = GetRect(12, 5, 7, 0);
    array.UpdateRenderData();
    // Cull answers true when the array belongs in the rectangle, so false here means it is not
    // offered to the tile.
    EXPECT_FALSE(array.Cull(&own)) << "not on the ground";
    array.SetHeightStyle(HeightClampToGround);
    // The rebuild is needed after the style change, since it fills the geographic data for a
    // clamped array.
    array.UpdateRenderData();
    EXPECT_TRUE(array.Cull(&own));
    EXPECT_FALSE(array.Cull(nullptr));
    GeoRect east = GetRect(12, 5, 9, 0);
    EXPECT_FALSE(array.Cull(&east));
    // Tiles above the level of the maximum distance get nothing.
    COverlayRender canvas(256);
    canvas.SetTile(TileAt(10.52, 44.3, 2));
    EXPECT_TRUE(ItemsOn(array, canvas).empty());
    canvas.SetTile(TileAt(10.52, 44.3, 12));
    EXPECT_EQ(ItemsOn(array, canvas).size(), 1u);

    // A circle across the 180 degree meridian is not offered to the far side.
    CDrawArray meridian({OnGround(179.95, 0.0), OnGround(179.99, 0.05)}, {}, {},
                        CDrawArray::kLines, L"");
    meridian.SetHeightStyle(HeightClampToGround);
    meridian.UpdateRenderData();
    ASSERT_GT(meridian.GetOverlayCenterLongitude() + meridian.GetOverlayRadius(), 179.99 * kDegree);
    // Both boxes are 0.1 degree wide and touch the meridian from opposite sides, in radians. The
    // far one starts at -180 degrees and does not match a circle centred near +179.97.
    GeoRect near{179.9 * kDegree, 180.0 * kDegree, -0.1 * kDegree, 0.1 * kDegree};
    GeoRect far{-180.0 * kDegree, -179.9 * kDegree, -0.1 * kDegree, 0.1 * kDegree};
    EXPECT_TRUE(meridian.Cull(&near));
    EXPECT_FALSE(meridian.Cull(&far));
}

// A window whose terrain overlays are a real tile tree.
class OverlayTreeWindow : public SceneTestWindow {
public:
    OverlayTreeWindow() {
        // The tree gets a reload callback that does nothing, as the tests look only at its
        // records.
        tree.SetReloadRequest([](int64_t, int32_t) {});
        EXPECT_TRUE(tree.SetUp());
    }
    ~OverlayTreeWindow() { tree.Release(); }
    // The base class records the call, which the tests count through overlayAdds, and the tree
    // then takes the drawable into its tiles.
    void AddOverlayDrawable(IOverlayDrawable &drawable) override {
        SceneTestWindow::AddOverlayDrawable(drawable);
        tree.AddDrawable(&drawable);
    }
    void RemoveOverlayDrawable(IOverlayDrawable &drawable) override {
        SceneTestWindow::RemoveOverlayDrawable(drawable);
        tree.RemoveDrawable(&drawable);
    }
    int RecordsHolding(IOverlayDrawable *drawable, int64_t tileId) {
        return test::RecordsHolding(tree, drawable, tileId);
    }
    TerrainOverlayManager tree;
};

class DrawArrayCullTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousRule = SceneWindows::GetRule();
        // The first window becomes the current viewer. The old rule is kept and put back in
        // TearDown, before the window members are destroyed, so the global rule does not outlive
        // its window.
        SceneWindows::SetRule(&first);
    }
    void TearDown() override { SceneWindows::SetRule(m_previousRule); }

    OverlayTreeWindow first, second;
    // 1 km above the arrays.
    const Vector3D place = OnGround(10.52, 44.3);
    // Adding the fraction 1000 / R of the vector itself moves the eye outward along the radius.
    // Members initialise in declaration order, so place must stay above view, and view above
    // scope, which takes its address.
    WideView view{place + place * (1000.0 / R)};
    CullingViewScope scope{&view};
    ICurrentWindowRule *m_previousRule = nullptr;
};

TEST_F(DrawArrayCullTest, ClampedArrayJoinsTheTilesAndLeavesEveryWindowItJoined) {
    CDrawArray array(GroundPoints(4), {}, {}, CDrawArray::kLineLoop, L"");
    array.SetHeightStyle(HeightClampToGround);
    CullVisitor firstCull{&first}, secondCull{&second};
    array.accept(firstCull);
    array.accept(secondCull);
    // The first accept already rebuilt the data and nothing is dirty any more, so the second
    // window's registration cannot depend on the dirty flags alone.
    EXPECT_FALSE(array.GetRenderDataDirty());
    EXPECT_EQ(array.GetFlags() & LocationFlags::kOverlayDirty, 0u);
    // Each window registers it, not only the one whose pass rebuilt it.
    ASSERT_EQ(first.overlayAdds.size(), 1u);
    ASSERT_EQ(second.overlayAdds.size(), 1u);
    // A new look registers again in every window, whichever pass sees it first.
    array.SetFgColor(0x00FFFF);
    array.accept(secondCull);
    array.accept(firstCull);
    EXPECT_EQ(first.overlayAdds.size(), 2u);
    EXPECT_EQ(second.overlayAdds.size(), 2u);
    // Unchanged: no more registrations.
    array.accept(firstCull);
    array.accept(secondCull);
    EXPECT_EQ(first.overlayAdds.size(), 2u);
    EXPECT_EQ(second.overlayAdds.size(), 2u);

    const int64_t tile = TileAt(10.52, 44.3, 8);
    EXPECT_GT(first.RecordsHolding(&array, tile), 0);
    EXPECT_GT(second.RecordsHolding(&array, tile), 0);
    // Deleted while the second window is the current viewer: the first
    // window's tiles let it go too.
    SceneWindows::SetRule(&second);
    // Release must reach every window that registered the array, not just the current one, or a
    // tree would keep a pointer to a deleted drawable.
    array.Release();
    EXPECT_EQ(first.RecordsHolding(&array, tile), 0);
    EXPECT_EQ(second.RecordsHolding(&array, tile), 0);
    EXPECT_TRUE(array.GetVertexArray().empty());
}

TEST_F(DrawArrayCullTest, ArrayLeavingTheGroundLeavesTheTiles) {
    CDrawArray array(GroundPoints(4), {}, {}, CDrawArray::kLineStrip, L"");
    array.SetHeightStyle(HeightClampToGround);
    CullVisitor cull{&first};
    array.accept(cull);
    const int64_t tile = TileAt(10.52, 44.3, 8);
    ASSERT_GT(first.RecordsHolding(&array, tile), 0);
    array.SetHeightStyle(HeightAbsolute);
    // The next cull pass does the removal: it sees that the array is no longer clamped, takes it
    // out of the tree and rebuilds without geographic points, so Cull then refuses even its own
    // rectangle.
    array.accept(cull);
    EXPECT_EQ(first.RecordsHolding(&array, tile), 0);
    GeoRect own = GetRect(12, 5, 7, 0);
    EXPECT_FALSE(array.Cull(&own));
    EXPECT_TRUE(array.GetGeographicPoints().empty());
    array.Release();
}

} // namespace
