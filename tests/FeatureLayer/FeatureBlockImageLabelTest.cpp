/*
 * Builds image label blocks from points given in degrees and metres and checks the icons,
 * animations, bounds and picks they produce. A test sets the picture and style on the shared layer
 * fixture, then calls Build, which makes one icon for each point if a picture is named. Relative
 * icons are moved later, by repeated OnAltitudeUpdate calls against a stub window that reports a
 * constant ground height. That leaves an icon with two places, the one it was created at and the
 * one it is drawn at, and the picking tests tell them apart.
 */
#include "FeatureLayer/CFeatureBlockImageLabel.h"

#include <gtest/gtest.h>

#include "FeatureLayer/StyleXmlReader.h"
#include "ImageLabelFixture.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "render/AnimateTexture.h"
#include "render/CFrameTexture.h"
#include "support/StubSceneWindow.h"

namespace {

using kmt::Vector3D;

// One colour makes one frame, so a GIF written from this list has seven frames.
const std::vector<test::Rgb> kSevenColours = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                              {255, 255, 0}, {0, 255, 255}, {255, 0, 255},
                                              {255, 255, 255}};

class FeatureBlockImageLabelTest : public testing::Test {
protected:
    std::wstring Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        const auto path = m_folder / name;
        test::WriteFileBytes(path, bytes);
        return path.wstring();
    }

    // Members are destroyed in reverse order, so the layer and its blocks go before the folder
    // that holds their pictures.
    test::TempFolder m_folder;
    test::ImageLabelLayer m_layer;
};

TEST_F(FeatureBlockImageLabelTest, OnlyAMovingGifMakesAnAnimation) {
    // At four bytes a pixel a 4096 × 4096 frame takes 64 MiB, so the five frames of huge.gif need
    // 320 MiB. Four frames would come to exactly 256 MiB and not pass the limit.
    const struct {
        std::wstring path;
        size_t animations;
    } cases[] = {
        {Write("spin.gif", test::SolidFramesGIF(4, 4, kSevenColours)), 1},
        {Write("SPIN2.GIF", test::SolidFramesGIF(4, 4, kSevenColours)), 1},
        {Write("still.gif", test::SolidFramesGIF(4, 4, {{255, 0, 0}})), 0},
        {Write("flat.png", test::EncodePNG(4, 4, 4)), 0},
        {(m_folder / "missing.gif").wstring(), 0},
        // A GIF whose frames would decode to more than 256 MiB keeps its
        // still picture only.
        {Write("huge.gif", test::SolidFramesGIF(4096, 4096,
                                                {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}},
                                                1)),
         0},
    };
    // The cases build into one layer, so each block gets an id of its own.
    int64_t blockId = 1;
    for (const auto &c : cases) {
        m_layer.SetPicture(c.path);
        CFeatureBlockImageLabel *block =
            m_layer.Build({{7, {{10.0, 50.0, 0.0}, {10.1, 50.0, 0.0}}}}, blockId++);
        ASSERT_TRUE(block);
        // Every point gets its icon, animated or not.
        ASSERT_EQ(block->GetIcons().size(), 2u);
        // The missing file has passed the icon count above as well: an icon needs a picture name,
        // not a readable picture.
        EXPECT_EQ(block->GetAnimationCount(), c.animations);
        AnimateTexture *animation = block->FindAnimation(c.path);
        EXPECT_EQ(animation != nullptr, c.animations == 1);
        if (animation) {
            // Seven frames of 100 ms last 700 ms, and frame 3, counted from 0, starts after three
            // of them, at 300 ms.
            EXPECT_EQ(animation->GetDuration(), 700u);
            EXPECT_EQ(animation->GetFrameCount(), 7u);
            EXPECT_EQ(animation->GetFrame(3)->GetStartTime(), 300u);
            // Both icons find the one animation under their picture's name.
            EXPECT_EQ(block->GetIcons()[1].icon->texture.GetFileName(), c.path);
        }
    }
}

TEST_F(FeatureBlockImageLabelTest, IconsTakeTheStyleAndOneEntryPerPoint) {
    m_layer.SetPicture(Write("pin.png", test::EncodePNG(8, 8, 4)));
    auto &style = m_layer.Style();
    style.m_eAltitudeMode = AltitudeAbsolute;
    // Scale, distance and altitude are given as text, and the block turns them into numbers while
    // it builds.
    style.m_pScale = test::ConstantValue(L"3.5");
    style.m_pLODMin = test::ConstantValue(L"10");
    style.m_pAltitude = test::ConstantValue(L"25");
    style.m_eLockMode = LockAutoYaw;
    style.m_eHAlign = HAlignRight;
    style.m_eVAlign = VAlignCenter;
    style.m_bLimitGrowth = true;
    CFeatureBlockImageLabel *block = m_layer.Build(
        {{4, {{10.0, 50.0, 100.0}}}, {9, {{11.0, 50.0, 0.0}, {11.0, 51.0, 0.0}, {12.0, 51.0, 5.0}}}});
    ASSERT_TRUE(block);
    const auto &icons = block->GetIcons();
    // One point of feature 4 and three of feature 9 give four icons, in the order of the features
    // and their points.
    ASSERT_EQ(icons.size(), 4u);
    const uint32_t ids[] = {4, 9, 9, 9};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(icons[i].featureId, ids[i]);
    const CImageLabel &icon = *icons[0].icon;
    EXPECT_EQ(icon.ownerBlock, block);
    EXPECT_FLOAT_EQ(icon.scale, 3.5f);
    EXPECT_EQ(icon.lockMode, LockAutoYaw);
    EXPECT_EQ(icon.hAlign, HAlignRight);
    EXPECT_EQ(icon.vAlign, VAlignCenter);
    EXPECT_TRUE(icon.limitGrowth);
    EXPECT_EQ(icon.GetMinVisibilityDistance(), 10.0);
    // The style sets no farthest distance, so the icon gets the default of 10,000,000.
    EXPECT_EQ(icon.GetMaxVisibilityDistance(), 10000000.0);
    // In absolute mode the point's own height and the style's altitude add up: 100 + 25 = 125.
    EXPECT_DOUBLE_EQ(icon.pointAltitude, 125.0);
    EXPECT_NEAR(icon.pointLongitude, 10.0 * M_PI / 180.0, 1e-12);
    EXPECT_NEAR(kmt::Distance(icon.anchor, test::WorldAt(10.0, 50.0, 125.0)), 0.0, 1e-6);
    // A feature with several points is placed at its first one, here with height 0 + 25 = 25.
    EXPECT_NEAR(kmt::Distance(block->GetGeometryPosEP(9), test::WorldAt(11.0, 50.0, 25.0)), 0.0,
                1e-6);
    // An id the block does not hold gives the zero vector, not an error.
    EXPECT_EQ(block->GetGeometryPosEP(5), Vector3D());
    // The block's sphere holds every point; its bound's altitude is its centre's.
    for (const IconEntry &entry : icons)
        EXPECT_LE(kmt::Distance(entry.icon->anchor, block->GetCenter()),
                  block->GetRadius() * (1.0 + 1e-6)); // a radius in single precision
    EXPECT_NEAR(block->GetGeoBound().center.x,
                block->GetCenter().Length() - CCoordSystem::kEarthRadius, 1e-6);
}

TEST_F(FeatureBlockImageLabelTest, WithoutAPictureNoIconButTheBoundStillGrows) {
    CFeatureBlockImageLabel *block = m_layer.Build({{1, {{10.0, 50.0, 0.0}, {10.2, 50.0, 0.0}}}});
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->GetIcons().empty());
    // 0.2 degrees of longitude at latitude 50 are about 14 km, so the radius should be near 7 km.
    // It comes from the points, as there are no icons to take it from.
    EXPECT_GT(block->GetRadius(), 1000.0);
}

TEST_F(FeatureBlockImageLabelTest, TheReadersDefaultsPlaceIconsDecalTopLeft) {
    m_layer.SetStyle(ParseStyleXML(
        L"<FeatureLayer><Style><ImageLabel><URL><Value>pin.png</Value></URL></ImageLabel>"
        L"</Style></FeatureLayer>"));
    CFeatureBlockImageLabel *block = m_layer.Build({{1, {{10.0, 50.0, 0.0}}}});
    ASSERT_TRUE(block);
    ASSERT_EQ(block->GetIcons().size(), 1u);
    const CImageLabel &icon = *block->GetIcons()[0].icon;
    EXPECT_EQ(icon.lockMode, CImageLabel::Decal);
    EXPECT_EQ(icon.vAlign, CImageLabel::Top);
    EXPECT_EQ(icon.hAlign, CImageLabel::Left);
}

TEST_F(FeatureBlockImageLabelTest, AnotherStyleKindMakesNoImageLabelBlock) {
    // The block is constructed before the style is swapped, so the refusal has to come from
    // OnCreate and not from the constructor.
    CFeatureBlockImageLabel block(&m_layer.layer, 3);
    m_layer.SetStyle(std::make_unique<CFeatureStylePolyline>());
    FeatureGeometryMap none;
    EXPECT_FALSE(block.OnCreate(none));
    // A block without a layer must be refused as well, before its style is looked up through the
    // null pointer.
    CFeatureBlockImageLabel orphan(nullptr, 4);
    EXPECT_FALSE(orphan.OnCreate(none));
}

TEST_F(FeatureBlockImageLabelTest, RelativeIconsFollowTheGroundTwentyAtATime) {
    m_layer.SetPicture(Write("pin.png", test::EncodePNG(8, 8, 4)));
    m_layer.Style().m_eAltitudeMode = AltitudeRelativeToGround;
    m_layer.layer.SetDEMMode(true);
    std::vector<Vector3D> points;
    for (int i = 0; i < 45; ++i)
        points.push_back({10.0 + 0.001 * i, 50.0, 7.0});
    CFeatureBlockImageLabel *block = m_layer.Build({{1, points}});
    ASSERT_TRUE(block);
    StubSceneWindow window([](double, double) { return 300.0; });
    block->SetScene(&window);
    // The 45 icons take three calls: 20, then 20, then the last 5. Only the call that reaches the
    // end returns true, and it puts the cursor back to 0 for the next round.
    EXPECT_FALSE(block->OnAltitudeUpdate());
    EXPECT_EQ(block->GetAltitudeCursor(), 20);
    EXPECT_FALSE(block->OnAltitudeUpdate());
    EXPECT_TRUE(block->OnAltitudeUpdate());
    EXPECT_EQ(block->GetAltitudeCursor(), 0);
    for (const IconEntry &entry : block->GetIcons()) {
        // Ground at 300 m plus the point's own 7 m makes 307 m.
        EXPECT_NEAR(entry.icon->anchor.Length(), CCoordSystem::kEarthRadius + 307.0, 1e-6);
        EXPECT_EQ(entry.icon->GetTerrainAltitude(), 300.0);
        // The creation position stays where the record put it.
        EXPECT_NEAR(entry.icon->GetPosition().Length(), CCoordSystem::kEarthRadius + 7.0, 1e-6);
    }
    // The window is a local and the block lives on in the layer, so the block must let go of it
    // before the test returns.
    block->SetScene(nullptr);
}

TEST_F(FeatureBlockImageLabelTest, ClampedIconsAreNotMoved) {
    m_layer.SetPicture(Write("pin.png", test::EncodePNG(8, 8, 4)));
    m_layer.Style().m_eAltitudeMode = AltitudeClampToGround;
    CFeatureBlockImageLabel *block = m_layer.Build({{1, {{10.0, 50.0, 7.0}}}});
    ASSERT_TRUE(block);
    const Vector3D before = block->GetIcons()[0].icon->anchor;
    // No scene is attached here: a clamped block reports itself done at once, without a ground
    // height.
    EXPECT_TRUE(block->OnAltitudeUpdate());
    EXPECT_EQ(block->GetIcons()[0].icon->anchor, before);
}

class ImageLabelPickTest : public FeatureBlockImageLabelTest {
protected:
    // One 16 × 8 m icon at (0°, 0°), Decal, standing on its anchor, lifted
    // 1000 m onto the ground and drawn for a camera south of it.
    CFeatureBlockImageLabel *LiftedIcon(bool addToLayer = true) {
        m_layer.SetPicture(Write("pin.png", test::EncodePNG(16, 8, 4)));
        m_layer.Style().m_eAltitudeMode = AltitudeRelativeToGround;
        m_layer.Style().m_eHAlign = HAlignCenter;
        m_layer.Style().m_eVAlign = VAlignBottom;
        m_layer.layer.SetDEMMode(true);
        CFeatureBlockImageLabel *block = m_layer.Build({{5, {{0.0, 0.0, 0.0}}}}, 1, addToLayer);
        // A block that was not added to the layer has no other owner, so the fixture takes it.
        // Otherwise the layer owns it, and a second owner would delete it twice.
        m_owned.reset(addToLayer ? nullptr : block);
        StubSceneWindow window([](double, double) { return 1000.0; });
        block->SetScene(&window);
        // One call is enough for a single icon, as a call handles up to 20.
        block->OnAltitudeUpdate();
        block->SetScene(nullptr);
        CImageLabel &icon = *block->GetIcons()[0].icon;
        // The ray pick tests the icon as it was last drawn, so it needs a size and a transform
        // first. The view looks north along +Z, with +X as up at (0°, 0°).
        test::SizeIcon(icon);
        icon.ComputeTransform(test::MakeIconView(icon.anchor - kmt::Vector3D(0, 0, 500), {0, 0, 1},
                                                 {1, 0, 0}));
        return block;
    }
    // A ray from the south toward the north at an altitude.
    static kmt::Ray NorthwardAt(double altitude) {
        const Vector3D at = test::WorldAt(0.0, 0.0, altitude);
        // The direction has length 2, so the expected distance of 300 is in metres. Counted in
        // steps of the direction it would be 150.
        return kmt::Ray(at - Vector3D(0, 0, 300), Vector3D(0, 0, 2));
    }

    // Destroyed before the base fixture's layer, to which the block still points.
    std::unique_ptr<CFeatureBlockImageLabel> m_owned;
};

TEST_F(ImageLabelPickTest, RegionPicksTestCreationPositionsRayPicksDrawnOnes) {
    CFeatureBlockImageLabel *block = LiftedIcon();
    const std::string id = m_layer.layer.GetID() + "/5";
    const struct {
        double altitude;
        uint8_t mode;
        bool found;
    } spheres[] = {{5.0, 0, true}, {5.0, 1, true}, {1005.0, 0, false}};
    // Mode 0 asks for a touch and mode 1 for full containment. The sphere at 1005 m surrounds the
    // drawn icon and still finds nothing, as the creation position is at 0 m.
    for (const auto &c : spheres) {
        IntersectSphereVisitor visitor(test::WorldAt(0.0, 0.0, c.altitude), 30.0, c.mode);
        block->PickGeometryProxy(visitor);
        EXPECT_EQ(visitor.hitIds, c.found ? std::vector<std::string>{id} : std::vector<std::string>{})
            << c.altitude;
    }
    // Containment needs all four corners: a sphere holding the lower two
    // only reaches the icon.
    const Vector3D lowerEdge = test::WorldAt(0.0, 0.0, 0.0);
    // The lower corners lie 8 m from the anchor, within the radius of 9. The upper ones are 8 m
    // aside and 8 m up, about 11.3 m away, and so outside.
    IntersectSphereVisitor reaching(lowerEdge, 9.0, 0), holding(lowerEdge, 9.0, 1);
    block->PickGeometryProxy(reaching);
    block->PickGeometryProxy(holding);
    EXPECT_EQ(reaching.hitIds.size(), 1u);
    EXPECT_TRUE(holding.hitIds.empty());
    Intersect2DCircleVisitor circle(0.0, 0.0, 50.0, 0);
    block->PickGeometryProxy(circle);
    EXPECT_EQ(circle.hitIds.size(), 1u);

    std::list<PickedGeometry> hits;
    // The picture is drawn from 1000 to 1008 m. A ray at 5 m passes far below it, one at 1005 m
    // hits it, and one at 1012 m goes over the top, leaving the earlier hit in the list.
    block->PickGeometryProxy(NorthwardAt(5.0), hits);
    EXPECT_TRUE(hits.empty());
    block->PickGeometryProxy(NorthwardAt(1005.0), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits.front().featureId, 5u);
    EXPECT_NEAR(hits.front().distance, 300.0, 1e-2);
    block->PickGeometryProxy(NorthwardAt(1012.0), hits); // above the picture
    EXPECT_EQ(hits.size(), 1u);
}

TEST_F(ImageLabelPickTest, AHitWithoutProxyIsSkipped) {
    CFeatureBlockImageLabel *block = LiftedIcon(false); // its layer holds no such block
    // The same sphere finds the icon when the block is in its layer, so what is missing here is
    // the proxy and not the geometric hit.
    IntersectSphereVisitor visitor(test::WorldAt(0.0, 0.0, 5.0), 30.0, 0);
    block->PickGeometryProxy(visitor);
    EXPECT_TRUE(visitor.hitIds.empty());
}

} // namespace
