#include "primitives/CPolygonWater.h"
#include "TopDownView.h"
#include "terrain/TilePyramid.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include "core/FrameValues.h"
#include "render/DynamicWater.h"
#include "support/OffscreenTarget.h"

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
    // The whole word: the fill's opaque top byte comes with it, from either
    // constructor.
    EXPECT_EQ(water.GetBgColorWithAlpha(), 0xFF261A04u);
    EXPECT_EQ(CPolygonWater().GetBgColorWithAlpha(), 0xFF261A04u);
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

// A square of `side` metres at `height` above the sphere, centred on
// longitude 0 at the equator, as a world ring.
std::vector<Vector3D> SquareAtOrigin(double side, double height) {
    const double d = 0.5 * side / CRenderablePrimitive::kEarthRadius;
    std::vector<Vector3D> ring;
    for (const auto &[lon, lat] : {std::pair{-d, -d}, {d, -d}, {d, d}, {-d, d}}) {
        Vector3D p(height, lat, lon);
        CRenderablePrimitive::GeodeticToWorld(p);
        ring.push_back(p);
    }
    return ring;
}

// Looks straight down at the equator at longitude 0 from 1000 m: screen x
// runs east, screen y north, 4 m across the target.
class WaterDrawing : public ::testing::Test {
protected:
    static constexpr int kSize = 64;
    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        test::LoadTopDownView(1000, 4, false);
    }
    void TearDown() override {
        CurrentFrame().activeWater = nullptr;
        CurrentFrame().waterSamples = 0;
        CurrentFrame().occlusionQuery = 0;
    }
    static void Build(CPolygonWater &water) {
        water.UpdateRenderData();
        water.ComputeRSMatrix();
    }

    test::OffscreenTarget m_target{kSize, kSize};
};

// With the view's water effect offered, the surface is drawn in its own
// fill colour and seen from the camera; the effect's colour is the
// default again afterwards.
TEST_F(WaterDrawing, SurfaceGivesTheWaterEffectItsColourAndEye) {
    DynamicWater effect;
    ASSERT_TRUE(effect.Init()) << "llvmpipe runs GLSL";
    CPolygonWater water(SquareAtOrigin(3.0, 0.0), HeightAbsolute, L"");
    water.SetBgColor(0x0000FF); // red
    Build(water);
    const Vector3D position = water.GetPosition();
    PublishEyePosition(position * ((position.Length() + 100.0) / position.Length()));
    CurrentFrame().activeWater = &effect;
    effect.BeginWater();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    effect.SetModelViewProjection(identity);
    water.Draw();
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    ASSERT_NE(program, 0);
    float colour[4] = {}, eye[3] = {};
    glGetUniformfv(GLuint(program), glGetUniformLocation(GLuint(program), "WaterColor"), colour);
    glGetUniformfv(GLuint(program), glGetUniformLocation(GLuint(program), "Eye"), eye);
    effect.EndWater();
    effect.Release();
    glFinish();
    // No normal and no reflection image: a fifth of the water colour.
    const uint32_t centre = m_target.PixelRGBA(32, 32);
    EXPECT_NEAR(int(centre >> 24), 51, 2) << std::hex << centre;
    EXPECT_EQ(int((centre >> 8) & 0xFF), 0) << std::hex << centre;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(colour[i], DynamicWater::kDefaultColor[i]) << i;
    // 100 m straight above the anchor: up in the local frame.
    EXPECT_NEAR(eye[0], 0.0, 1e-3);
    EXPECT_NEAR(eye[1], 0.0, 1e-3);
    EXPECT_NEAR(eye[2], 100.0, 1e-3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Of two surfaces in view, the one showing more samples sets the level the
// reflection is mirrored at, whichever is queried first; a query draws the
// surface whatever pass it was last drawn in, and restores that pass.
TEST_F(WaterDrawing, MoreVisibleSurfaceSetsTheReflectionLevel) {
    CPolygonWater large(SquareAtOrigin(3.0, 10.0), HeightAbsolute, L"");
    CPolygonWater small(SquareAtOrigin(1.0, 50.0), HeightAbsolute, L"");
    Build(large);
    Build(small);
    GLuint query = 0;
    glGenQueries(1, &query);
    FrameContext &frame = CurrentFrame();
    frame.occlusionQuery = query;
    for (bool largeFirst : {true, false}) {
        frame.waterSamples = 0;
        frame.waterLevel = -1.0;
        small.SetPass(5);
        CPolygonWater *order[2] = {&large, &small};
        if (!largeFirst)
            std::swap(order[0], order[1]);
        for (CPolygonWater *water : order)
            water->OcclusionQuery();
        // 3 m and 1 m at 16 pixels a metre.
        EXPECT_NEAR(double(large.OcclusionQuery()), 48.0 * 48.0, 200.0);
        EXPECT_NEAR(double(small.OcclusionQuery()), 16.0 * 16.0, 60.0) << "the surface, not its box";
        EXPECT_EQ(small.GetPass(), 5);
        EXPECT_NEAR(frame.waterLevel, 10.0, 1e-3) << largeFirst;
        EXPECT_EQ(frame.waterSamples, large.OcclusionQuery());
    }
    // Without a query object the last result is answered and the frame's
    // record is left alone.
    frame.occlusionQuery = 0;
    frame.waterSamples = 7;
    EXPECT_EQ(small.OcclusionQuery(), small.OcclusionQuery());
    EXPECT_GT(small.OcclusionQuery(), 0u);
    EXPECT_EQ(frame.waterSamples, 7u);
    glDeleteQueries(1, &query);
}

} // namespace
