/*
 * Exercises what the primitives have in common through a minimal test shape: colours and alpha,
 * dirty flags, texture loading, the local frame, terrain clamping, geodetic conversion and
 * locking. Many tests clear the flags first and then read which bits one call sets, as those bits
 * decide what is rebuilt or redrawn later. The texture tests change the project path held by the
 * ResPacker singleton and restore it afterwards. The ribbon test needs a GL context, and the final
 * test drives one shape from three threads.
 */
#include "primitives/CRenderablePrimitive.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "TestShape.h"
#include "scene/ResPacker.h"
#include "support/ImageFixture.h"
#include "support/OffscreenTarget.h"
#include "support/TempFolder.h"

namespace {

using kmt::Vector3D;
constexpr double kPi = 3.14159265358979323846;
constexpr double R = CRenderablePrimitive::kEarthRadius;

bool AppearanceDirty(const CRenderablePrimitive &shape) {
    return (shape.GetFlags() & LocationFlags::kOverlayDirty) != 0;
}

// A new shape may start with bits set, so tests clear them all before the call whose effect they
// measure.
void ClearFlags(CRenderablePrimitive &shape) {
    shape.SetFlags(0);
}

TEST(CRenderablePrimitive, FreshShapeShowsOnlyItsBorder) {
    TestShape shape;
    EXPECT_EQ(shape.GetFgAlpha(), 1.0);
    EXPECT_EQ(shape.GetBgAlpha(), 0.0);
    EXPECT_EQ(shape.GetFgColorWithAlpha() >> 24, 255u);
    EXPECT_EQ(shape.GetBgColorWithAlpha() >> 24, 0u);
    EXPECT_EQ(shape.GetLineStyle(), 0xFFFFu);
    EXPECT_EQ(shape.GetTextureScaleX(), 1.0);
    EXPECT_EQ(shape.GetHeightStyle(), HeightAbsolute);
    EXPECT_FLOAT_EQ(shape.GetBSRadius(), 0.2f);
}

// The alpha byte is the alpha times 255, cut down: 0.5 gives 127.5 and so 127. Setting a colour
// discards its own top byte, here 0xFF, and the alpha still reads back as 0.5 rather than 127 /
// 255. Values above 1 end at 255 and NaN ends at 0.
TEST(CRenderablePrimitive, LineBackColourKeepsItsAlphaByte) {
    TestShape shape;
    shape.SetLineBackAlpha(0.5);
    shape.SetLineBackColor(0xFF123456);
    EXPECT_EQ(shape.GetLineBackColorWithAlpha() >> 24, 127u);
    EXPECT_EQ(shape.GetLineBackColor(), 0x123456u);
    EXPECT_NEAR(shape.GetLineBackAlpha(), 127.5 / 255, 1e-12);
    shape.SetLineBackAlpha(7.0);
    EXPECT_EQ(shape.GetLineBackColorWithAlpha() >> 24, 255u);
    shape.SetLineBackAlpha(std::nan(""));
    EXPECT_EQ(shape.GetLineBackColorWithAlpha() >> 24, 0u);
}

// Drawing is delayed when either alpha lies strictly between 0 and 1, and also when both are 0.
// One fully hidden part beside an opaque one does not delay it.
TEST(CRenderablePrimitive, DelayedDrawingForTranslucentParts) {
    struct Case {
        double line, fill;
        bool delayed;
    } cases[] = {{1, 0.5, true}, {1, 1, false}, {1, 0, false},
                 {0, 1, false},  {0, 0, true},  {0.5, 1, true}};
    for (const Case &c : cases) {
        TestShape shape;
        shape.SetFgAlpha(c.line);
        shape.SetBgAlpha(c.fill);
        EXPECT_EQ(shape.IsDelayDraw(), c.delayed) << c.line << ", " << c.fill;
    }
}

TEST(CRenderablePrimitive, SolidsIgnoreLineWidthAndDrapedStyles) {
    TestShape solid(CRenderablePrimitive::kSolid);
    solid.SetLineWidth(5);
    EXPECT_EQ(solid.GetLineWidth(), 0.0);
    solid.SetHeightStyle(HeightClampToGround);
    EXPECT_EQ(solid.GetHeightStyle(), HeightAbsolute);
    solid.SetHeightStyle(HeightRelativeToAnchor);
    EXPECT_EQ(solid.GetHeightStyle(), HeightAbsolute);
    solid.SetHeightStyle(HeightRelativeToGround);
    // Of the three styles tried on the solid, this is the one it accepts; the draped ones leave
    // the previous style in place.
    EXPECT_EQ(solid.GetHeightStyle(), HeightRelativeToGround);

    TestShape flat;
    ClearFlags(flat);
    flat.SetLineWidth(5);
    EXPECT_EQ(flat.GetLineWidth(), 5.0);
    EXPECT_TRUE(flat.GetRenderLineStripDirty());
    EXPECT_FLOAT_EQ(flat.GetBSRadius(), 5.0f);
    flat.SetHeightStyle(HeightClampToGround);
    // Changing the style of a flat shape must set both bits, 0x02 and 0x08.
    EXPECT_EQ(flat.GetFlags() & 0x0Au, 0x0Au);
}

// Each setter runs on a shape with cleared flags, and the low four bits must match exactly, so a
// setter that marks too much fails as well as one that marks too little. Bits above 0x0F are not
// looked at.
TEST(CRenderablePrimitive, SettersSetTheirDirtyBits) {
    struct Case {
        const char *name;
        void (*set)(CRenderablePrimitive &);
        uint32_t bits;
    } cases[] = {
        {"line colour", [](CRenderablePrimitive &s) { s.SetFgColor(1); }, 0x08},
        {"fill alpha", [](CRenderablePrimitive &s) { s.SetBgAlpha(0.3); }, 0x08},
        {"line style", [](CRenderablePrimitive &s) { s.SetLineStyle(0xF0F0); }, 0x08},
        {"draw order", [](CRenderablePrimitive &s) { s.SetDrawOrder(3); }, 0x08},
        {"tiling", [](CRenderablePrimitive &s) { s.SetTextureTilingMethod(TilingMetresPerTile); },
         0x08},
        {"max distance", [](CRenderablePrimitive &s) { s.SetMaxVisibilityDistance(9); }, 0x08},
        {"texture scale", [](CRenderablePrimitive &s) { s.SetTextureScaleY(2); }, 0x04},
        {"texture angle", [](CRenderablePrimitive &s) { s.SetTextureRotateAngle(30); }, 0x04},
        {"position of a flat shape",
         [](CRenderablePrimitive &s) { s.SetPosition(10, 20, 0, 0, 0, 0, 0); }, 0x02},
    };
    for (const Case &c : cases) {
        TestShape shape;
        ClearFlags(shape);
        c.set(shape);
        EXPECT_EQ(shape.GetFlags() & 0x0Fu, c.bits) << c.name;
    }
}

// On a terrain modifier these setters still store their values, as the last check shows for the
// fill colour, but they do not ask for the overlay to be redrawn.
TEST(CRenderablePrimitive, TerrainModifierColoursAreNotAppearance) {
    TestShape modifier(CRenderablePrimitive::kFlat, 1.0,
                       CRenderablePrimitive::kTerrainModifierType);
    ClearFlags(modifier);
    modifier.SetFgColor(0x123456);
    modifier.SetFgAlpha(0.5);
    modifier.SetBgColor(0x123456);
    modifier.SetBgAlpha(0.5);
    modifier.SetLineBackColor(0x123456);
    modifier.SetLineBackAlpha(0.5);
    modifier.SetLineWidth(2);
    EXPECT_FALSE(AppearanceDirty(modifier));
    EXPECT_EQ(modifier.GetBgColor(), 0x123456u);
}

// Points the shared project path at a folder that does not exist, so the results do not depend on
// a project set by an earlier test. TearDown puts the saved path back.
class TextureFileNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedProject = ResPacker::instance().GetTQXFilePath();
        ResPacker::instance().SetTQXFilePath(L"/nonexistent-project/x.tqx");
    }
    void TearDown() override { ResPacker::instance().SetTQXFilePath(m_savedProject); }
    std::wstring m_savedProject;
    test::TempFolder m_folder;
};

TEST_F(TextureFileNameTest, ResultCodes) {
    const auto image = m_folder / "tile.png";
    test::WriteFileBytes(image, test::EncodePNG(4, 4, 4, test::GradientPixels(4, 4, 4)));
    // A failed load still stores the name as given and marks the appearance dirty, just as a
    // successful one does; only the result code and the texture tell them apart. An empty name
    // counts as success without a texture.
    struct Case {
        const char *name;
        std::wstring path;
        long result;
        bool texture;
    } cases[] = {
        {"empty", L"", 0, false},
        {"missing plain path", L"/nonexistent-folder/none.png", long(0x80004005), false},
        {"placeholder leaving the data folder", L"_$data$_\\..\\..\\etc\\passwd", long(0x800403E9),
         false},
        {"existing file", image.wstring(), 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestShape shape;
        ClearFlags(shape);
        EXPECT_EQ(shape.SetTextureFileName(c.path), c.result);
        EXPECT_TRUE(AppearanceDirty(shape));
        EXPECT_EQ(shape.GetTexture().IsValid(), c.texture);
        EXPECT_EQ(shape.GetTextureFileName(), c.path);
    }
    TestShape shape;
    ASSERT_EQ(shape.SetTextureFileName(image.wstring()), 0);
    ClearFlags(shape);
    EXPECT_EQ(shape.SetTextureFileName(L""), 0);
    EXPECT_FALSE(shape.GetTexture().IsValid()) << "an empty name releases the texture";
}

// Each axis occupies a row of four values, so axis 1 is read from elements 4, 5 and 6.
void ExpectAxis(const kmt::Matrix4D &m, int axis, Vector3D expected) {
    EXPECT_NEAR(m.m[4 * axis], expected.x, 1e-12) << "axis " << axis;
    EXPECT_NEAR(m.m[4 * axis + 1], expected.y, 1e-12) << "axis " << axis;
    EXPECT_NEAR(m.m[4 * axis + 2], expected.z, 1e-12) << "axis " << axis;
}

// A host may reset a drawn shape, or make it a solid, on its own thread:
// the ribbon's style texture can only go on a render thread, so the ribbon
// is kept until the shape's release there, and comes back with a border.
TEST(CRenderablePrimitive, ResetShapeLeavesTheStyleTextureToTheRelease) {
    // Created first, because the texture calls below need a current GL context.
    test::OffscreenTarget target(16, 16);
    ASSERT_TRUE(target.IsValid());
    TestShape shape;
    WideLineStrip *ribbon = shape.GetWideBorder();
    ASSERT_NE(ribbon, nullptr);
    ribbon->BuildWideLineStrip(1, {{-1, 0, 0}, {1, 0, 0}}, 0.5, false);
    ribbon->SetStyleChanged();
    const uint8_t colour[4] = {255, 0, 0, 255};
    ribbon->DrawStyledBorder(colour, 0x00FF);
    const uint32_t name = ribbon->GetStyleTexture();
    ASSERT_NE(name, 0u);
    shape.Init();
    EXPECT_EQ(shape.GetWideBorder(), nullptr);
    EXPECT_TRUE(glIsTexture(name)) << "deleted off the render thread";
    shape.CreateWideBorder();
    EXPECT_EQ(shape.GetWideBorder(), ribbon) << "the kept ribbon comes back";
    // Puts the ribbon aside a second time, so Release has to delete the texture of a kept ribbon,
    // not of one in use.
    shape.Init();
    shape.Release();
    EXPECT_FALSE(glIsTexture(name)) << "the release left the style texture behind";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// At (R, 0, 0), longitude and latitude 0, east is +y, north is +z and up is +x. Yaw turns
// clockwise seen from above, so a quarter turn takes x from east (0, 1, 0) to south (0, 0, -1).
// Pitch and roll tilt solids only.
TEST(PrimitiveFrame, AxesAtTheAnchor) {
    struct Case {
        const char *name;
        uint8_t dimension;
        Vector3D position;
        double yaw, pitch, roll;
        Vector3D x, y, z;
    } cases[] = {
        {"yaw 0: x east, y north",
         CRenderablePrimitive::kFlat,
         {R, 0, 0},
         0,
         0,
         0,
         {0, 1, 0},
         {0, 0, 1},
         {1, 0, 0}},
        {"yaw a quarter turn: x south, y east",
         CRenderablePrimitive::kFlat,
         {R, 0, 0},
         kPi / 2,
         0,
         0,
         {0, 0, -1},
         {0, 1, 0},
         {1, 0, 0}},
        {"pitch and roll leave a flat shape level",
         CRenderablePrimitive::kFlat,
         {R, 0, 0},
         0,
         0.4,
         0.3,
         {0, 1, 0},
         {0, 0, 1},
         {1, 0, 0}},
        {"above the north pole the east of longitude 0",
         CRenderablePrimitive::kFlat,
         {0, 0, R},
         0,
         0,
         0,
         {0, 1, 0},
         {-1, 0, 0},
         {0, 0, 1}},
        {"a solid pitched a quarter turn: y up, z south",
         CRenderablePrimitive::kSolid,
         {R, 0, 0},
         0,
         kPi / 2,
         0,
         {0, 1, 0},
         {1, 0, 0},
         {0, 0, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestShape shape(c.dimension);
        shape.SetOritation({c.yaw, c.pitch, c.roll});
        shape.SetPosition(c.position);
        // Runs last because the axes depend on both the orientation and the position; it also
        // clears the rotation flag.
        shape.ComputeRSMatrix();
        const kmt::Matrix4D &m = shape.GetLocalFrame();
        ExpectAxis(m, 0, c.x);
        ExpectAxis(m, 1, c.y);
        ExpectAxis(m, 2, c.z);
        EXPECT_EQ(m.m[12], 0.0);
        EXPECT_EQ(m.m[15], 1.0);
        EXPECT_EQ(shape.GetFlags() & LocationFlags::kRotationDirty, 0u);
    }
}

// The angle from the first point to the second is measured clockwise from +x and kept in [0, 360).
// For (1, 1) the usual anticlockwise angle is 45, so the result is 360 - 45 = 315. Two coinciding
// points give 90.
TEST(PrimitiveFrame, OverlayTexturePreRotationIsClockwise) {
    struct Case {
        Vector3D b;
        double degrees;
    } cases[] = {{{1, 0, 0}, 0},   {{0, -1, 0}, 90}, {{-1, 0, 0}, 180},
                 {{0, 1, 0}, 270}, {{1, 1, 0}, 315}, {{0, 0, 0}, 90}};
    for (const Case &c : cases) {
        TestShape shape;
        shape.SetOverlayTextruePreRotation({0, 0, 0}, c.b);
        const double angle = shape.GetOverlayTexturePreRotation();
        EXPECT_NEAR(angle, c.degrees, 1e-9) << c.b.x << ", " << c.b.y;
        EXPECT_GE(angle, 0.0);
        EXPECT_LT(angle, 360.0);
    }
}

TEST(PrimitiveFrame, TextureRangeOfABoxAtNegativeX) {
    TestShape shape;
    CBoundingBox box;
    // Starts the box empty, so the first point sets both its limits and the origin does not slip
    // in.
    box.MakeInvalid();
    box.Combine(Vector3D(-9, -2, 0));
    box.Combine(Vector3D(-4, 3, 1));
    ClearFlags(shape);
    shape.SetFlags(LocationFlags::kShapeBit);
    shape.UpdateTexcoordUVRange(box);
    const float *range = shape.GetTextureRange();
    // The order is x min, x max, y min, y max; z takes no part.
    EXPECT_EQ(range[0], -9.0f);
    EXPECT_EQ(range[1], -4.0f);
    EXPECT_LT(range[1], 0.0f);
    EXPECT_EQ(range[2], -2.0f);
    EXPECT_EQ(range[3], 3.0f);
    // Exact equality shows two effects at once: the shape bit is gone and the overlay bit is set.
    EXPECT_EQ(shape.GetFlags(), uint32_t(LocationFlags::kOverlayDirty));
}

// The clamped flat shape moves along its radius from 50 m down to the terrain's 20 m, in both the
// position and the viewing position. A solid keeps its own height.
TEST(PrimitiveFrame, ClampedPositionSitsOnTheTerrain) {
    TestShape shape;
    shape.SetHeightStyle(HeightClampToGround);
    shape.SetPosition(Vector3D(R + 50, 0, 0));
    shape.SetTerrainAltitude(20);
    const Vector3D p = shape.GetPosition();
    EXPECT_NEAR(p.x, R + 20, 1e-6);
    EXPECT_NEAR(shape.GetViewingPosition().x, R + 20, 1e-6);
    TestShape solid(CRenderablePrimitive::kSolid);
    solid.SetPosition(Vector3D(R + 50, 0, 0));
    solid.SetTerrainAltitude(20);
    EXPECT_NEAR(solid.GetPosition().x, R + 50, 1e-6);
}

TEST(PrimitiveFrame, GeodeticConversionRoundTrips) {
    // Geodetic vectors hold height in metres, then latitude and longitude in radians; both
    // conversions overwrite their argument.
    Vector3D p(1000.0, 0.3, -2.0);
    CRenderablePrimitive::GeodeticToWorld(p);
    EXPECT_NEAR(p.Length(), R + 1000.0, 1e-6);
    CRenderablePrimitive::WorldToGeodetic(p);
    EXPECT_NEAR(p.x, 1000.0, 1e-6);
    EXPECT_NEAR(p.y, 0.3, 1e-12);
    EXPECT_NEAR(p.z, -2.0, 1e-12);
}

} // namespace

namespace {

// The host sets, the render thread rebuilds and the terrain loader reads the
// overlay appearance, all at once (run under ThreadSanitizer too).
TEST(PrimitiveConcurrency, HostRenderAndLoaderThreadsMeetOnTheLock) {
    TestShape shape;
    constexpr int kRounds = 2000;
    std::thread host([&] {
        for (int i = 0; i < kRounds; ++i) {
            shape.SetDrawOrder(i);
            shape.SetLineWidth(i % 3);
            shape.SetLineBackColor(uint32_t(i));
            shape.SetPosition(i % 90, 0, 10, 0, 0, 0, 0);
            shape.SetFgAlpha((i % 2) * 1.0);
        }
    });
    std::thread render([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Raises the flag in every round, so the frame is recomputed under contention even
            // when the host has not moved the shape.
            shape.AddFlags(LocationFlags::kRotationDirty);
            shape.Rebuild();
            (void)shape.GetRSMatrixEP();
        }
    });
    // Written by the loader thread alone and read here after join, so it needs no lock.
    double lastOrder = 0;
    std::thread loader([&] {
        for (int i = 0; i < kRounds; ++i) {
            lastOrder = std::max(lastOrder, shape.GetDrawOrder());
            (void)shape.GetLineBackColor();
            (void)shape.GetLineWidth();
            (void)shape.IsDelayDraw();
        }
    });
    host.join();
    render.join();
    loader.join();
    // The host's last round decides the outcome, whatever the interleaving: i = 1999 for both the
    // draw order and the colour.
    EXPECT_EQ(shape.GetDrawOrder(), kRounds - 1);
    EXPECT_LE(lastOrder, kRounds - 1);
    EXPECT_EQ(shape.GetLineBackColor(), uint32_t(kRounds - 1) & 0xFFFFFFu);
}

} // namespace
