#include "primitives/CPolygonWater.h"
#include "terrain/TilePyramid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using kmt::Vector3D;
constexpr double kDegree = M_PI / 180.0;

// A square of `side` metres at latitude 0 as world points at height 0.
std::vector<Vector3D> Square(double side) {
    const double d = side / CRenderablePrimitive::kEarthRadius;
    std::vector<Vector3D> ring;
    for (const auto &[lon, lat] : {std::pair{0.0, 0.0}, {d, 0.0}, {d, d}, {0.0, d}}) {
        Vector3D p(0.0, lat, lon + 10.0 * kDegree);
        CRenderablePrimitive::GeodeticToWorld(p);
        ring.push_back(p);
    }
    return ring;
}

std::pair<float, float> Span(const CVertexBuffer &uv, int axis) {
    float lo = 1e9f, hi = -1e9f;
    for (int i = axis; i < uv.GetCount(); i += 2) {
        lo = std::min(lo, uv.GetPointer()[i]);
        hi = std::max(hi, uv.GetPointer()[i]);
    }
    return {lo, hi};
}

TEST(CPolygonWater, Defaults) {
    CPolygonWater water(Square(100.0), HeightAbsolute, L"");
    EXPECT_EQ(water.GetFgColor() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(water.GetBgColor() & 0xFFFFFF, 0x261A04u);
    EXPECT_EQ(water.GetBgAlpha(), 1.0);
    EXPECT_EQ(water.GetTextureTilingMethod(), TilingMetresPerTile);
    EXPECT_EQ(water.GetWideBorder(), nullptr);
    EXPECT_EQ(water.GetNumofVertices(), 4);
    EXPECT_EQ(water.SetTextureFileName(L"no such file.png"), 0);
    EXPECT_EQ(water.GetTextureFileName(), L"no such file.png");
}

TEST(CPolygonWater, DefaultCoordinatesAdvanceOnePerTenMetres) {
    CPolygonWater water(Square(100.0), HeightAbsolute, L"");
    water.UpdateRenderData();
    water.UpdateTexcoord();
    const std::pair<float, float> u = Span(water.GetTexCoords(), 0);
    // u runs along the first edge: 100 m give 10 units.
    EXPECT_NEAR(u.second - u.first, 10.0, 0.05);
}

TEST(CPolygonWater, ZeroScaleOnEitherAxisUsesTheExtentOnBoth) {
    for (bool zeroX : {true, false}) {
        CPolygonWater water(Square(100.0), HeightAbsolute, L"");
        water.SetTextureScaleX(zeroX ? 0.0 : 2.0);
        water.SetTextureScaleY(zeroX ? 3.0 : 0.0);
        water.UpdateRenderData();
        water.UpdateTexcoord();
        const std::pair<float, float> u = Span(water.GetTexCoords(), 0);
        const std::pair<float, float> v = Span(water.GetTexCoords(), 1);
        // u * sx / du: the span is 0.1 * sx, the zero scale counting as 1.
        EXPECT_NEAR(u.second - u.first, 0.1 * (zeroX ? 1.0 : 2.0), 1e-3) << zeroX;
        EXPECT_NEAR(v.second - v.first, 0.1 * (zeroX ? 3.0 : 1.0), 1e-3) << zeroX;
    }
}

TEST(CPolygonWater, ClampedWaterHasNoBuffersAndNoOverlay) {
    CPolygonWater water(Square(100.0), HeightClampToGround, L"");
    water.UpdateRenderData();
    EXPECT_EQ(water.GetVertexCount(), 0);
    EXPECT_EQ(water.GetLineIndexCount(), 0);
    GeoRect rect{};
    EXPECT_FALSE(water.Cull(&rect));
}

} // namespace
