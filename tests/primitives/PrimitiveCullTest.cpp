// The cull pass and ground-clamped regular polygons: when it rebuilds them,
// when it registers them with the window's terrain overlays again, and what
// the loader's copy holds afterwards.

#include <gtest/gtest.h>

#include "platform/sync/CriticalSectionGuard.h"
#include "primitives/CRegularPolygon.h"
#include "scene/CullVisitor.h"
#include "scene/SceneTestWindow.h"
#include "scene/WideView.h"
#include "terrain/TilePyramid.h"

namespace {

const kmt::Vector3D kPlace(6378137.0, 0.0, 0.0);

class PrimitiveCullTest : public SceneTest {
protected:
    OverlayAppearance Look(const CRegularPolygon &shape, size_t &floats) {
        const OverlayVertexData &copy = shape.GetOverlayData();
        platform::CriticalSectionGuard guard(copy.lock);
        floats = copy.offsets.size();
        return copy.appearance;
    }

    WideView view{kPlace + kmt::Vector3D(1000, 0, 0)};
    CullVisitor cull{&window};
};

TEST_F(PrimitiveCullTest, ClampedPolygonRejoinsTheOverlaysOnlyWhenItChanges) {
    CullingViewScope scope(&view);
    CRegularPolygon polygon(kPlace, 100.0, 16, 0x00FF00, 1.0, 0x0000FF, HeightClampToGround,
                            L"polygon");
    polygon.accept(cull);
    EXPECT_EQ(window.overlayAdds.size(), 1u);
    EXPECT_FALSE(polygon.GetRenderDataDirty());
    EXPECT_EQ(polygon.GetFlags() & LocationFlags::kOverlayDirty, 0u);
    size_t floats = 0;
    EXPECT_EQ(Look(polygon, floats).fillColor, 0xFF0000FFu);
    EXPECT_EQ(floats, 32u);

    // Nothing changed: the tiles keep their items.
    polygon.accept(cull);
    polygon.accept(cull);
    EXPECT_EQ(window.overlayAdds.size(), 1u);

    // A new look reaches the copy before the shape joins again.
    polygon.SetBgColor(0xFF0000);
    polygon.SetDrawOrder(3.5);
    polygon.accept(cull);
    EXPECT_EQ(window.overlayAdds.size(), 2u);
    const OverlayAppearance look = Look(polygon, floats);
    EXPECT_EQ(look.fillColor, 0xFFFF0000u);
    EXPECT_EQ(look.drawOrder, 3.5);
    EXPECT_TRUE(look.clamped);

    // No longer clamped: out of the tiles, and they would not take it back.
    const size_t removes = window.overlayRemoves.size();
    polygon.SetHeightStyle(HeightAbsolute);
    polygon.accept(cull);
    EXPECT_GT(window.overlayRemoves.size(), removes);
    EXPECT_EQ(window.overlayAdds.size(), 2u);
    EXPECT_FALSE(Look(polygon, floats).clamped);
    EXPECT_EQ(floats, 0u);
    EXPECT_GT(polygon.GetVertexCount(), 0);
    GeoRect everywhere{-4.0, 4.0, -2.0, 2.0};
    EXPECT_FALSE(polygon.Cull(&everywhere));
}

} // namespace
