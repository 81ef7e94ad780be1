// Buildings drawn on llvmpipe and read back: walls in their face colours
// (also terrain-image faces, whose image never comes), roofs in the fill
// colour when their image is missing, and the terrain-image request cycle of
// a drawn building.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <GL/glu.h>

#include <memory>

#include "BuildingFootprint.h"
#include "TopDownView.h"
#include "primitives/BuildingDOMRequestData.h"
#include "primitives/CBuilding.h"
#include "render/RequestQueues.h"
#include "scene/CInformationTree.h"
#include "scene/SceneTestWindow.h"
#include "support/OffscreenTarget.h"

namespace {

using kmt::Vector3D;

constexpr int kSize = 64;
// Points near longitude 0, latitude 0 lie at about (R, 0, 0), so in these tests x is height, y is
// east and z is north.
constexpr double R = CRenderablePrimitive::kEarthRadius;
// 0xBBGGRR words.
constexpr unsigned long kRed = 0x0000FF;
constexpr unsigned long kGreen = 0x00FF00;
constexpr unsigned long kBlue = 0xFF0000;

struct Rgb {
    int r, g, b;
};

// Red sits in the top byte of a pixel that was read back, the reverse of the colour words above:
// blue is set as 0xFF0000 but read as 0x0000FFFF, which splits into 0, 0, 255.
Rgb Split(uint32_t rgba) {
    return {int(rgba >> 24), int((rgba >> 16) & 0xFF), int((rgba >> 8) & 0xFF)};
}

// A 20 m square round longitude 0, latitude 0, 10 m high.
std::unique_ptr<CBuilding> Block() {
    auto building = std::make_unique<CBuilding>(10.0, HeightAbsolute, L"block");
    // The corners run counter-clockwise from the south-west, so the first edge, from (-10, -10) to
    // (10, -10), is the south wall.
    test::FeedFootprint(*building, {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}});
    return building;
}

// Standing 500 m south of the block at half its height, looking north:
// screen x runs east; 40 m across.
void LoadSouthView() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // 40 m over 64 pixels is 0.625 m per pixel, so the block covers about 32 by 16 pixels round
    // the middle and the centre pixel falls well inside the south wall.
    glOrtho(-20, 20, -20, 20, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Height R + 5 is the middle of the 10 m wall. Up is the x axis, pointing away from the
    // earth's centre, and the wall is 490 units from the eye, within the depth range of 1 to 1000.
    gluLookAt(R + 5, 0, -500, R + 5, 0, 0, 1, 0, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
}

// Pairs the scene fixture with a 64 by 64 render target and clears the shared request queue on
// both sides of each test, since drawing a building can add requests to it.
class BuildingDrawing : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_TRUE(m_target.IsValid());
        ItemRequestQueue.Clear();
        ItemRequestQueue.ResetCutoff();
    }
    void TearDown() override {
        ItemRequestQueue.Clear();
        SceneTest::TearDown();
    }
    void Build(CBuilding &building) {
        building.UpdateRenderData();
    }
    Rgb Centre() {
        // Waits until the drawing commands are done before the pixel is read.
        glFinish();
        return Split(m_target.PixelRGBA(kSize / 2, kSize / 2));
    }
    std::unique_ptr<BuildingDOMRequestData> TakeRequest() {
        ItemRequestQueue.SwapBuffers();
        std::unique_ptr<RequestData> request(ItemRequestQueue.Pop());
        auto *building = dynamic_cast<BuildingDOMRequestData *>(request.get());
        if (building)
            request.release();
        // Resets the cutoff after every take, so a later empty result means that the building did
        // not ask again.
        ItemRequestQueue.ResetCutoff();
        return std::unique_ptr<BuildingDOMRequestData>(building);
    }

    test::OffscreenTarget m_target{kSize, kSize};
};

TEST_F(BuildingDrawing, EachWallShowsItsOwnFill) {
    struct Case {
        const char *name;
        FaceFillTypeCode fill;
        double offsetX;
    };
    // The south wall is side 0 of the counter-clockwise square.
    for (const Case &c : {Case{"colour", FillColor, 0.0}, Case{"terrain image, no offset", FillDOM, 0.0},
                          Case{"terrain image never fetched", FillDOM, 30.0},
                          Case{"image that can not load", FillTexture, 0.0}}) {
        std::unique_ptr<CBuilding> building = Block();
        // All sides are made green first and only side 0 is then turned red, so drawing the wrong
        // wall or the wrong side's colour shows up in the green check.
        for (int i = 0; i < 4; ++i)
            building->SetSideColor(i, kGreen);
        building->SetSideColor(0, 0xFF000000ul | kRed);
        if (c.fill == FillTexture)
            building->SetSideTexture(0, L"", TilingPerAxis, 1, 1);
        else
            building->SetSideFillType(0, c.fill);
        // No request is executed in this test, so a terrain image never arrives. The wall has to
        // show its own colour whether the offset is 0 or 30.
        building->SetTerrainTextureOffset(c.offsetX, 0.0);
        Build(*building);
        LoadSouthView();
        building->Draw();
        const Rgb centre = Centre();
        // Lit from the eye: the face's own red, nothing else.
        EXPECT_GT(centre.r, 200) << c.name;
        EXPECT_LT(centre.g, 20) << c.name;
        EXPECT_LT(centre.b, 20) << c.name;
    }
}

TEST_F(BuildingDrawing, AHippedRoofSeenFromAboveShowsTheFillColourWhenItsImageIsMissing) {
    // Two roof styles by two building styles make four rounds, each with a new building so that no
    // state carries over.
    for (RoofStyleCode style : {RoofFlat, RoofHipped}) {
        for (BuildingStyleCode buildingStyle : {BuildingDOM, BuildingTextured}) {
            std::unique_ptr<CBuilding> building = Block();
            building->SetBgColor(kBlue);
            building->SetBuildingStyle(buildingStyle);
            building->SetRoofStyle(style);
            building->SetRooftopDeltaHeight(4.0);
            EXPECT_EQ(building->SetRoofTexture(L""), SceneResult::kResourceNotFound);
            Build(*building);
            test::LoadTopDownView(1000, 40, true);
            building->Draw();
            const Rgb centre = Centre();
            // The roof is compared exactly, unlike the walls with their tolerance: the centre
            // pixel has to be the pure fill colour, with no shading or blending.
            EXPECT_EQ(centre.r, 0) << style << buildingStyle;
            EXPECT_EQ(centre.g, 0) << style << buildingStyle;
            EXPECT_EQ(centre.b, 255) << style << buildingStyle;
        }
    }
}

TEST_F(BuildingDrawing, ADrawnBuildingAsksForItsTerrainImageOnceAndAgainAfterARoofChange) {
    // The block is released because the tree takes it over. The plain pointer stays usable, as
    // nothing in this test deletes the building.
    CBuilding *building = Block().release();
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", building));
    for (int i = 0; i < 4; ++i)
        building->SetSideColor(i, kRed);
    building->SetTerrainTextureOffset(5.0, 5.0);
    Build(*building);
    LoadSouthView();
    building->Draw();
    std::unique_ptr<BuildingDOMRequestData> request = TakeRequest();
    ASSERT_NE(request, nullptr);
    // No patch comes, so the result is false, yet the building now counts as served; that is why
    // the second draw leaves the queue empty.
    EXPECT_FALSE(request->Execute());
    const CBuilding::DOMBounds bounds = building->GetDOMBounds();
    EXPECT_EQ(bounds.south, 0.0);
    EXPECT_EQ(bounds.north, 1.0);
    EXPECT_EQ(bounds.west, 0.0);
    EXPECT_EQ(bounds.east, 1.0);

    // Loading the view again clears the target, so the red read below comes from the second draw
    // and not from the first.
    LoadSouthView();
    building->Draw();
    EXPECT_EQ(TakeRequest(), nullptr);
    // The terrain-image faces keep their colours.
    EXPECT_GT(Centre().r, 200);
    EXPECT_LT(Centre().g, 20);

    // Changing the roof's fill to the terrain image makes the served building ask once more. Only
    // the queue is checked here, so the target is not cleared before this draw.
    building->SetRoofFillType(FillDOM);
    building->Draw();
    EXPECT_NE(TakeRequest(), nullptr);
}

} // namespace
