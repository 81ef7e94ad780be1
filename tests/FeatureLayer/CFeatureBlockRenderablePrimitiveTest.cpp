/*
 * Bakes point features into shape blocks and checks the result against counts worked out by hand
 * and against the shape classes themselves. Each fixture test installs a style, fills in its
 * values as text and calls Build; the block then offers one record per feature, with batches and
 * draw records for features of equal key. Vertices are kept in the block's own frame, so tests
 * carry them back to world space through the block matrix and centre before measuring. The last
 * tests supply a ground and call OnAltitudeUpdate until a pass is complete.
 */
#include "FeatureLayer/CFeatureBlockRenderablePrimitive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "FeatureLayer/RenderablePrimitiveStyleValues.h"
#include "FeatureLayer/ShapeBlockFixture.h"
#include "core/CCoordSystem.h"
#include "picking/PickKernels.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/CRenderablePrimitive.h"
#include "support/ImageFixture.h"
#include "support/StubSceneWindow.h"
#include "support/TempFolder.h"

namespace {

using test::Constant;
using test::PointFeature;

// Gives the shared fixture the suite name that TEST_F prints, private to this file's namespace.
class ShapeBlockTest : public test::ShapeBlockFixture {};

// World coordinates start at the Earth's centre and the Earth is taken as a sphere, so height is
// simply the vector's length less the radius.
double HeightOf(const kmt::Vector3D &world) {
    return world.Length() - CCoordSystem::kEarthRadius;
}

TEST(ShapeBlockKinds, RegistersTheElevenShapeTypes) {
    // Registration has to come before Find, which looks up the factory for a type number.
    CFeatureBlockRenderablePrimitive::RegisterKinds();
    for (int32_t type = 6; type <= 16; ++type)
        EXPECT_NE(FeatureBlockKinds::Find(type), nullptr) << type;
    CFeatureLayer layer;
    // The factory returns an owned pointer to the base class. The cast then proves that type 9
    // leads to this block class and not to another.
    std::unique_ptr<CFeatureBlock> block(FeatureBlockKinds::Find(9)(&layer, 4, 9));
    auto *shapes = dynamic_cast<CFeatureBlockRenderablePrimitive *>(block.get());
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(shapes->GetFeatureType(), 9);
    EXPECT_FALSE(shapes->IsFlat());
}

TEST(ShapeBlockKinds, FlatTypesAndHeightStyles) {
    for (int32_t type = 6; type <= 16; ++type) {
        const bool flat = type == 6 || type == 7 || type == 8 || type == 11 || type == 14;
        EXPECT_EQ(CFeatureBlockRenderablePrimitive::IsFlatType(type), flat) << type;
        // No layer and no OnCreate are needed here: a fresh block already derives its
        // double-sidedness from its type.
        CFeatureBlockRenderablePrimitive block(nullptr, 1, uint8_t(type));
        EXPECT_EQ(block.IsDoubleSided(), flat) << type;
    }
    // Only modes 1 and 2 have a style of their own; 0 and an unknown mode such as 7 both fall back
    // to absolute.
    const std::pair<int32_t, HeightStyleCode> cases[] = {
        {1, HeightRelativeToGround}, {2, HeightClampToGround}, {0, HeightAbsolute}, {7, HeightAbsolute}};
    for (const auto &[mode, expected] : cases)
        EXPECT_EQ(CFeatureBlockRenderablePrimitive::ConvertHeightStyle(mode), expected) << mode;
    std::map<unsigned, CFeatureGeometry *> none;
    CFeatureBlockRenderablePrimitive orphan(nullptr, 1, 9);
    EXPECT_FALSE(orphan.OnCreate(none));
}

TEST(ShapeStyleValues, SegmentCountsAndDensitiesAreBroughtIntoRange) {
    using namespace RenderablePrimitiveStyle;
    // The sign is dropped, the fraction cut off and the result held between 3 and 128. So -2
    // becomes 2 and is raised to 3, 12.7 becomes 12, and -40 becomes 40.
    const std::pair<double, int32_t> segments[] = {{-2.0, 3}, {500.0, 128}, {12.7, 12}, {-40.0, 40}};
    for (const auto &[value, expected] : segments)
        EXPECT_EQ(SegmentsOf(value), expected) << value;
    // Densities follow the same steps with limits of 1 and 30: 0.5 is cut to 0 and raised to 1,
    // while -7.9 becomes 7.
    const std::pair<double, int32_t> densities[] = {{0.5, 1}, {40.0, 30}, {-7.9, 7}};
    for (const auto &[value, expected] : densities)
        EXPECT_EQ(DensityOf(value), expected) << value;
}

TEST_F(ShapeBlockTest, SegmentCountOfTheStyleShapesTheBakedPolygon) {
    // A regular n-gon bakes n - 2 triangles.
    const std::pair<const wchar_t *, int32_t> cases[] = {{L"-2", 3}, {L"500", 378}, {L"12", 30}};
    for (const auto &[segments, vertices] : cases) {
        auto &style = UseStyle<CFeatureStyleRegularPolygon>();
        style.m_pNumberOfSegments = Constant(segments);
        style.m_pRadius = Constant(L"100");
        style.m_pFillColor = Constant(L"ff0000ff");
        const auto block = Build({{1, 10.0, 50.0}});
        ASSERT_TRUE(block);
        ASSERT_EQ(block->GetFeatureRecords().size(), 1u);
        EXPECT_EQ(block->GetFeatureRecords()[0].vertexCount, vertices) << segments;
    }
}

TEST_F(ShapeBlockTest, UnsetStyleValuesTakeTheirDefaults) {
    UseStyle<CFeatureStyleCylinder>();
    const auto block = Build({{1, 10.0, 50.0}});
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetDrawRecords().size(), 1u);
    const GeometryLodInfo &key = block->GetDrawRecords()[0];
    // Colours hold alpha in the top byte, so by default the outline is opaque and the fill, with
    // alpha 00, is invisible.
    EXPECT_EQ(key.lineColor, 0xFF00FF00u);
    EXPECT_EQ(key.fillColor, 0x00646464u);
    EXPECT_EQ(key.minDistance, 0.0);
    EXPECT_EQ(key.maxDistance, 10000000.0);
    EXPECT_EQ(key.lineWidth, 0.0f);
    EXPECT_EQ(key.textured, 0);
}

TEST_F(ShapeBlockTest, SphereRingsAndSlicesFollowTheDensityAndStyle) {
    struct Case {
        SphereStyle sphereStyle;
        const wchar_t *density;
        int32_t slices;
        int32_t rings;
        bool doubleSided;
    };
    // With the density held between 1 and 30, these cases fit slices = 4 + 2 * density and rings =
    // density + 3 for a full sphere. A half takes half the rings, rounded down, and a base adds
    // one. Density 40 counts as 30: 64 slices and 33 rings, 16 for a half, 17 with its base. An
    // open half shows its inside and so is double-sided; a base closes it.
    const Case cases[] = {
        {SphereNormal, L"0.5", 6, 4, false},       {SphereUpperHalf, L"0.5", 6, 2, true},
        {SphereLowerHalf, L"40", 64, 16, true},    {SphereUpperHalfBase, L"40", 64, 17, false},
        {SphereLowerHalfBase, L"3", 10, 4, false}, {SphereNormal, L"40", 64, 33, false},
    };
    for (const Case &c : cases) {
        auto &style = UseStyle<CFeatureStyleSphere>();
        style.m_eSphereStyle = c.sphereStyle;
        style.m_pSegmentDensity = Constant(c.density);
        style.m_pRadius = Constant(L"50");
        style.m_pFillColor = Constant(L"ff0000ff");
        const auto block = Build({{1, 10.0, 50.0}});
        ASSERT_TRUE(block);
        const FeatureDrawRecord &record = block->GetFeatureRecords().at(0);
        // Each cell of a ring and a slice bakes two triangles, or 6 vertices, and two outline
        // edges, or 4 line indices. The first case gives 4 * 6 * 6 = 144 vertices and 96 indices.
        EXPECT_EQ(record.vertexCount, c.rings * c.slices * 6) << c.sphereStyle << " " << c.density;
        EXPECT_EQ(record.lineIndexCount, c.rings * c.slices * 4) << c.sphereStyle;
        EXPECT_EQ(block->IsDoubleSided(), c.doubleSided) << c.sphereStyle;
    }
}

TEST_F(ShapeBlockTest, SolidShapesOfAClampedLayerStandAtAbsoluteHeightsInEveryBlock) {
    auto &style = UseStyle<CFeatureStyleCylinder>(AltitudeClampToGround);
    style.m_pRadius = Constant(L"10");
    style.m_pHeight = Constant(L"50");
    style.m_pAltitude = Constant(L"");
    style.m_pFillColor = Constant(L"ff0000ff");
    // Two blocks are built from the same layer because the first must not alter what the second
    // reads. Each has to switch to absolute heights for itself.
    for (int64_t id : {1, 2}) {
        const auto block = Build({{1, 10.0, 50.0, 100.0}}, id);
        ASSERT_TRUE(block) << id;
        EXPECT_EQ(block->GetAltitudeMode(), AltitudeAbsolute) << id;
        ASSERT_EQ(block->GetFeatureRecords().size(), 1u);
        EXPECT_TRUE(block->GetOverlayShapes().empty());
        // The record's centre is the middle of the cylinder standing on 100 m.
        EXPECT_NEAR(HeightOf(block->GetFeatureRecords()[0].worldCenter), 125.0, 0.01);
    }
    // The switch to absolute is the block's own: the style and the layer both keep their clamped
    // mode.
    EXPECT_EQ(m_layer.GetLayerStyle()->m_eAltitudeMode, AltitudeClampToGround);
    EXPECT_EQ(m_layer.GetAltitudeMode(), AltitudeClampToGround);
}

TEST_F(ShapeBlockTest, TexturesNeedAFileAndAVisibleFill) {
    test::TempFolder folder;
    const auto picture = folder / "bricks.png";
    {
        const std::vector<uint8_t> png = test::EncodePNG(4, 4, 4, test::GradientPixels(4, 4, 4));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before any block looks for it.
        std::ofstream(picture, std::ios::binary)
            .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
    }
    const std::wstring existing = picture.wstring();
    const std::wstring missing = (folder / "missing.png").wstring();
    struct Case {
        std::wstring file;
        const wchar_t *fill;
        bool kept;
    };
    // Both conditions are needed: an existing file with a fill of alpha 00 loses its texture, and
    // so does a visible fill whose file is missing.
    const Case cases[] = {{existing, L"ff0000ff", true}, {existing, L"000000ff", false},
                          {missing, L"ff0000ff", false}};
    for (const Case &c : cases) {
        auto &style = UseStyle<CFeatureStyleBox>();
        style.m_pTextureFile = StyleValuePtr(new CStyleValue(platform::_variant_t(c.file)));
        style.m_pFillColor = Constant(c.fill);
        style.m_pWidth = Constant(L"20");
        style.m_pHeight = Constant(L"20");
        const auto block = Build({{1, 10.0, 50.0}});
        ASSERT_TRUE(block);
        const FeatureDrawRecord &record = block->GetFeatureRecords().at(0);
        EXPECT_EQ(block->GetDrawRecords()[0].textured, c.kept ? 1 : 0) << c.fill;
        // A textured feature keeps a renderable object of its own and bakes nothing into the
        // shared buffer, hence its vertex count of 0. Without a texture it is baked like other
        // shapes and has no object.
        EXPECT_EQ(record.renderable != nullptr, c.kept) << c.fill;
        EXPECT_EQ(block->GetRenderables().size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(record.vertexCount, 0);
            EXPECT_GE(record.radius, 1.0f);
        } else {
            EXPECT_GT(record.vertexCount, 0) << c.fill;
        }
    }
}

TEST_F(ShapeBlockTest, AnUnfilledArcLeavesItsChordOut) {
    int32_t lines[2] = {};
    // The same blue with alpha ff and with alpha 00, so the two builds differ only in whether the
    // arc is filled.
    const wchar_t *fills[2] = {L"ff0000ff", L"000000ff"};
    for (int i = 0; i < 2; ++i) {
        auto &style = UseStyle<CFeatureStyleArc>();
        style.m_pRadius = Constant(L"100");
        style.m_pRadius2 = Constant(L"50");
        style.m_pEndAngle = Constant(L"120");
        style.m_pFillColor = Constant(fills[i]);
        const auto block = Build({{1, 10.0, 50.0}});
        ASSERT_TRUE(block);
        lines[i] = block->GetFeatureRecords().at(0).lineIndexCount;
    }
    EXPECT_GT(lines[1], 0);
    // The chord is one line segment, which is two indices. The check above makes sure that the
    // curve itself is still outlined.
    EXPECT_EQ(lines[0] - lines[1], 2);
}

TEST_F(ShapeBlockTest, AFlatArrowOfStyleZeroIsDrawnAsItsOutline) {
    for (int32_t arrowStyle : {0, 3}) {
        auto &style = UseStyle<CFeatureStyleArrow2D>();
        style.m_nArrowStyle = arrowStyle;
        // A negative length must still build a block.
        style.m_pLength = Constant(L"-200");
        style.m_pFillColor = Constant(L"ff0000ff");
        const auto block = Build({{1, 10.0, 50.0}});
        ASSERT_TRUE(block);
        const uint32_t fill = block->GetDrawRecords().at(0).fillColor;
        // Style 0 clears only the alpha byte, so ff0000ff becomes 0x000000FF and the colour below
        // it survives. Style 3 keeps the fill opaque.
        EXPECT_EQ(fill >> 24, arrowStyle == 0 ? 0u : 0xFFu) << arrowStyle;
        EXPECT_EQ(fill & 0xFFFFFFu, 0x0000FFu);
    }
}

TEST_F(ShapeBlockTest, FeaturesGroupByKeyInKeyOrder) {
    auto &style = UseStyle<CFeatureStyleCone>();
    style.m_pLODMax = StyleValuePtr(new CStyleValue(std::wstring(L"return 1000 * FID")));
    // The callback supplies the result, whatever the expression text says. Since it gives 5000 for
    // each feature, all three share one key and land in one batch; the text result also has to be
    // converted to a number on the way.
    style.m_pLODMax->m_pfnEvaluate = [](StyleAttributeMap &, CStyleValue &value) {
        value.m_vtResult = platform::_variant_t(L"5000");
    };
    style.m_pRadius = Constant(L"5");
    style.m_pHeight = Constant(L"10");
    const auto block = Build({{3, 10.0, 50.0}, {1, 10.1, 50.0}, {2, 10.2, 50.0}});
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetFeatureBatches().size(), 1u);
    const auto &records = block->GetFeatureRecords();
    ASSERT_EQ(records.size(), 3u);
    // The features were passed in as 3, 1, 2, and the records come out sorted by id.
    EXPECT_EQ(records[0].featureId, 1u);
    EXPECT_EQ(records[2].featureId, 3u);
    const FeatureDrawBatch &batch = block->GetFeatureBatches()[0];
    // The three cones are alike, so the batch covers three times the first one's vertices.
    EXPECT_EQ(batch.vertexCount, records[0].vertexCount * 3);
    EXPECT_EQ(block->GetDrawRecords()[0].maxDistance, 5000.0);
    // The block's radius reaches past every shape.
    for (const FeatureDrawRecord &record : records)
        EXPECT_LE(kmt::Distance(record.worldCenter, block->GetCenter()) + record.radius,
                  block->GetRadius() + 0.01);
}

TEST_F(ShapeBlockTest, BakedVerticesLieAroundTheFeatureInTheBlockFrame) {
    auto &style = UseStyle<CFeatureStyleBox>();
    style.m_pWidth = Constant(L"40");
    style.m_pDepth = Constant(L"40");
    style.m_pHeight = Constant(L"40");
    style.m_pFillColor = Constant(L"ff0000ff");
    // The second box stands roughly 700 m east of the first, so a vertex placed around the block's
    // centre instead of its own feature would fail the distance check.
    const auto block = Build({{1, 10.0, 50.0, 0.0}, {2, 10.01, 50.0, 0.0}});
    ASSERT_TRUE(block);
    const float *v = block->GetVertexBuffer().GetPointer();
    ASSERT_NE(v, nullptr);
    const kmt::Matrix4F &m = block->GetBlockMatrix();
    for (const FeatureDrawRecord &record : block->GetFeatureRecords()) {
        for (int32_t i = record.firstVertex; i < record.firstVertex + record.vertexCount; ++i) {
            const float *p = v + 3 * i;
            // The matrix is stored by columns: elements 0 to 2, 4 to 6 and 8 to 10 are the frame's
            // axes in world space. The centre is added separately, in double precision.
            const kmt::Vector3D world =
                block->GetCenter() + kmt::Vector3D(m.m[0], m.m[1], m.m[2]) * p[0] +
                kmt::Vector3D(m.m[4], m.m[5], m.m[6]) * p[1] +
                kmt::Vector3D(m.m[8], m.m[9], m.m[10]) * p[2];
            // Half the box's diagonal from its middle.
            EXPECT_LE(kmt::Distance(world, record.worldCenter), std::sqrt(3.0) * 20.0 + 0.05);
            // The box stands on its point instead of being centred on it, so its heights run from
            // 0 to 40 m, with 5 cm allowed for rounding.
            EXPECT_GE(HeightOf(world), -0.05);
            EXPECT_LE(HeightOf(world), 40.05);
        }
    }
}

// Cylinders and cones are baked without an object per feature: each must
// still come out as its own class builds and places it.
TEST_F(ShapeBlockTest, BakedCylindersAndConesMatchTheirShapeClasses) {
    struct Case {
        int32_t type;
        const wchar_t *radius, *height, *segments, *yaw, *pitch, *roll;
    };
    // The rows cover a negative height, the smallest segment count, a count beyond the limit of
    // 128, and angles that are negative or exceed a full turn.
    const Case cases[] = {
        {CFeatureStyle::Cylinder, L"20", L"50", L"12", L"0", L"0", L"0"},
        {CFeatureStyle::Cylinder, L"7.5", L"-30", L"3", L"35", L"20", L"-15"},
        {CFeatureStyle::Cylinder, L"3", L"4", L"500", L"400", L"120", L"200"},
        {CFeatureStyle::Cone, L"15", L"40", L"7", L"-80", L"-10", L"5"},
    };
    // The second feature differs in longitude, latitude and altitude, so placement away from the
    // first one's spot is compared as well.
    const PointFeature features[] = {{1, 10.0, 50.0, 0.0}, {2, 10.002, 50.001, 120.0}};
    for (const Case &c : cases) {
        // Both style classes derive from the polygon style, so the shared values are set once
        // through this pointer. The height is set on the concrete type beforehand.
        CFeatureStyleRegularPolygon *style;
        if (c.type == CFeatureStyle::Cylinder) {
            auto &cylinder = UseStyle<CFeatureStyleCylinder>();
            cylinder.m_pHeight = Constant(c.height);
            style = &cylinder;
        } else {
            auto &cone = UseStyle<CFeatureStyleCone>();
            cone.m_pHeight = Constant(c.height);
            style = &cone;
        }
        style->m_pRadius = Constant(c.radius);
        style->m_pNumberOfSegments = Constant(c.segments);
        style->m_pYaw = Constant(c.yaw);
        style->m_pPitch = Constant(c.pitch);
        style->m_pRoll = Constant(c.roll);
        style->m_pFillColor = Constant(L"ff0000ff");
        const auto block = Build({features[0], features[1]});
        ASSERT_TRUE(block);
        ASSERT_EQ(block->GetFeatureRecords().size(), 2u);
        const float *v = block->GetVertexBuffer().GetPointer();
        const uint32_t *lines = block->GetIndexBuffer().GetUnsignedPointer();
        const kmt::Matrix4F &m = block->GetBlockMatrix();
        for (size_t f = 0; f < 2; ++f) {
            const FeatureDrawRecord &record = block->GetFeatureRecords()[f];
            const wchar_t *text[] = {c.radius, c.height, c.segments, c.yaw, c.pitch, c.roll};
            double value[6];
            for (int i = 0; i < 6; ++i)
                value[i] = std::wcstod(text[i], nullptr);
            CFeatureGeometry point;
            point.points = {{features[f].longitude, features[f].latitude, features[f].altitude}};
            const kmt::Vector3D anchor = RenderablePrimitiveStyle::FirstPointWorld(point, 0.0);
            // The reference shape gets the count already brought into range, as the block does:
            // the row with 500 is built with 128.
            const int32_t segments = RenderablePrimitiveStyle::SegmentsOf(value[2]);
            std::unique_ptr<CRenderablePrimitive> shape;
            if (c.type == CFeatureStyle::Cylinder)
                shape = std::make_unique<CCylinder>(anchor, value[0], value[1], segments, 0xff00ff00,
                                                    1.0, 0xff0000ff, HeightAbsolute, L"");
            else
                shape = std::make_unique<CCone>(anchor, value[0], value[1], segments, 0xff00ff00, 1.0,
                                                0xff0000ff, HeightAbsolute, L"");
            // With kKeepPosition the three zeros do not move the shape off its anchor; only yaw,
            // pitch and roll take effect.
            shape->SetPosition(0.0, 0.0, 0.0, value[3], value[4], value[5],
                               PositionFlags::kKeepPosition);
            // Has to run before the built vertices and outline indices are read, as it is what
            // produces them.
            shape->UpdateRenderData();
            const CVertexBuffer &built = shape->GetBuiltVertices();
            const CVertexBuffer &outline = shape->GetBuiltLineIndices();
            ASSERT_EQ(record.vertexCount * 3, built.GetCount()) << c.segments;
            ASSERT_EQ(record.lineIndexCount, outline.GetUnsignedCount()) << c.segments;
            // The shape and the block store vertices in different frames, so raw floats cannot be
            // compared. Both sides are taken to world space first, where they may differ by 2 mm
            // at most.
            const PickFrame frame(shape->GetLocalFrame(), shape->GetPosition());
            for (int32_t i = 0; i < record.vertexCount; ++i) {
                const float *p = v + 3 * (record.firstVertex + i);
                const kmt::Vector3D world =
                    block->GetCenter() + kmt::Vector3D(m.m[0], m.m[1], m.m[2]) * p[0] +
                    kmt::Vector3D(m.m[4], m.m[5], m.m[6]) * p[1] +
                    kmt::Vector3D(m.m[8], m.m[9], m.m[10]) * p[2];
                ASSERT_LT(kmt::Distance(world, frame.ToWorld(built.GetPointer() + 3 * i)), 0.002)
                    << c.segments << " feature " << f << " vertex " << i;
            }
            // Indices in the block count from the start of the shared buffer. Taking off the
            // feature's first vertex gives back the shape's own numbering.
            for (int32_t i = 0; i < record.lineIndexCount; ++i)
                ASSERT_EQ(lines[record.firstLineIndex + i] - uint32_t(record.firstVertex),
                          outline.GetUnsignedPointer()[i])
                    << c.segments << " line index " << i;
            EXPECT_LT(kmt::Distance(record.worldCenter, shape->GetCenter()), 0.001) << c.segments;
            // Records never carry a radius below 1, so the shape's bounding radius gets the same
            // lower limit before comparing.
            EXPECT_FLOAT_EQ(record.radius, std::max(1.0f, shape->GetBSRadius())) << c.segments;
        }
    }
}

TEST_F(ShapeBlockTest, GeometryPositionOfAKnownAndAnUnknownFeature) {
    auto &style = UseStyle<CFeatureStyleCylinder>();
    style.m_pHeight = Constant(L"10");
    const auto block = Build({{7, 10.0, 50.0}});
    ASSERT_TRUE(block);
    const kmt::Vector3D known = block->GetGeometryPosEP(7);
    EXPECT_EQ(known, block->GetFeatureRecords()[0].worldCenter);
    // The cylinder is 10 m high and stands at height 0, so its middle is at 5 m.
    EXPECT_NEAR(HeightOf(known), 5.0, 0.01);
    EXPECT_EQ(block->GetGeometryPosEP(8), kmt::Vector3D());
}

TEST_F(ShapeBlockTest, AConversionFailureLeavesTheBuild) {
    auto &style = UseStyle<CFeatureStyleCylinder>();
    style.m_pRadius = Constant(L"wide");
    // The error has to pass out of Build to the caller. Building again afterwards on the same
    // layer shows that the failed attempt left it usable.
    EXPECT_THROW(Build({{1, 10.0, 50.0}}), platform::VariantConversionError);
    style.m_pRadius = Constant(L"");
    EXPECT_TRUE(Build({{1, 10.0, 50.0}}));
}

// The renderable base: features re-placed on the terrain a few at a time.
TEST_F(ShapeBlockTest, AltitudeUpdatePlacesTwentyFeaturesPerCall) {
    auto &style = UseStyle<CFeatureStyleCylinder>(AltitudeRelativeToGround);
    style.m_pRadius = Constant(L"3");
    style.m_pHeight = Constant(L"6");
    style.m_pFillColor = Constant(L"ff0000ff");
    StubSceneWindow scene([](double, double) { return 100.0; });
    m_layer.SetDEMMode(true);
    std::vector<PointFeature> features;
    for (uint32_t id = 1; id <= 45; ++id)
        features.push_back({id, 10.0 + 0.001 * id, 50.0, 20.0});
    const auto block = Build(features, 1, &scene);
    ASSERT_TRUE(block);
    // A copy, not a reference: the update rewrites the block's records, and the old centre is
    // needed below.
    const FeatureDrawRecord before = block->GetFeatureRecords()[0];
    const std::vector<float> vertices(block->GetVertexBuffer().GetPointer(),
                                      block->GetVertexBuffer().GetPointer() +
                                          block->GetVertexBuffer().GetCount());
    // Clears the request left by the build, so that a pending upload seen in the loop can only
    // come from the altitude update.
    block->m_vertexBuffer.SetNeedUpload(false);
    // 45 features at 20 per call take 20, 20 and 5. Only the third call finishes the pass, and
    // only then is the buffer marked for upload.
    const bool expected[] = {false, false, true};
    for (bool done : expected) {
        EXPECT_EQ(block->OnAltitudeUpdate(), done);
        EXPECT_EQ(block->GetVertexBuffer().IsUploadPending(), done);
    }
    const FeatureDrawRecord &after = block->GetFeatureRecords()[0];
    // Ground 100 plus the feature's own 20 makes 120. The given height stays 20, because later
    // passes start from it again.
    EXPECT_DOUBLE_EQ(after.placedHeight, 120.0);
    EXPECT_DOUBLE_EQ(after.givenHeight, 20.0);
    // Features move along the up direction at the block's centre, not along their own. That is why
    // only z changes in the vertices checked below.
    kmt::Vector3D up = block->GetCenter();
    up.Normalize();
    EXPECT_NEAR(kmt::Distance(after.worldCenter, before.worldCenter + up * 100.0), 0.0, 1e-6);
    const float *moved = block->GetVertexBuffer().GetPointer();
    for (int32_t i = before.firstVertex; i < before.firstVertex + before.vertexCount; ++i) {
        EXPECT_FLOAT_EQ(moved[3 * i], vertices[3 * size_t(i)]);
        EXPECT_NEAR(moved[3 * i + 2] - vertices[3 * size_t(i) + 2], 100.0f, 1e-3f);
    }
    // Placed again on the same ground: nothing moves.
    for (int i = 0; i < 3; ++i)
        block->OnAltitudeUpdate();
    EXPECT_DOUBLE_EQ(block->GetFeatureRecords()[0].placedHeight, 120.0);
}

TEST_F(ShapeBlockTest, WithoutReliefFeaturesStandAtTheirOwnHeight) {
    auto &style = UseStyle<CFeatureStyleCylinder>(AltitudeRelativeToGround);
    style.m_pHeight = Constant(L"6");
    StubSceneWindow scene([](double, double) { return 100.0; });
    m_layer.SetDEMMode(false);
    const auto block = Build({{1, 10.0, 50.0, 20.0}}, 1, &scene);
    ASSERT_TRUE(block);
    // With relief switched off there is nothing to spread over several calls: the first one
    // reports completion, and the 100 m ground is left out of the height.
    EXPECT_TRUE(block->OnAltitudeUpdate());
    EXPECT_DOUBLE_EQ(block->GetFeatureRecords()[0].placedHeight, 20.0);
}

} // namespace
