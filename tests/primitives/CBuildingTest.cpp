// Buildings: defaults, the per-side members, face and vertex pairing, copies,
// and the geometry the rebuild makes (walls, flat and hipped roofs).

#include "primitives/CBuilding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "BuildingFootprint.h"
#include "scene/SceneTypes.h"

namespace {

using kmt::Vector3D;

// What the indexed members return for an index without a face, and for a tiling they refuse.
constexpr long kBadIndex = SceneResult::kFail;
// Counter-clockwise, one metre to a side, so widths and insets can be read off directly.
const std::vector<Vector3D> kUnitSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// The height is in metres. A footprint the building refuses is reported as a failure here, yet the
// building is still returned, so later checks in the caller may then fail as well.
std::unique_ptr<CBuilding> Building(const std::vector<Vector3D> &metres, double height = 10.0) {
    auto building = std::make_unique<CBuilding>(height, HeightAbsolute, L"building");
    EXPECT_TRUE(test::FeedFootprint(*building, metres));
    return building;
}

// Five sides and no right angles, with a face for each vertex.
std::unique_ptr<CBuilding> Pentagon() {
    return Building(test::RegularFootprint(5, 20.0));
}

bool RenderDataDirty(const CBuilding &building) {
    return building.GetFlags() & LocationFlags::kRenderDataDirty;
}

// Vertex i of the last rebuild, in the local frame.
Vector3D VertexAt(CBuilding &building, int i) {
    // Three floats to a vertex. The walls come first, six vertices to a side, and the roof
    // follows. There is no range check, so i must be below GetVertexCount.
    const float *v = building.GetVertexBuffer().GetPointer() + 3 * i;
    return Vector3D(v[0], v[1], v[2]);
}

Vector3D NormalAt(CBuilding &building, int i) {
    // Normals lie in the same order as the vertices, so one index serves both.
    const float *v = building.GetNormalBuffer().GetPointer() + 3 * i;
    return Vector3D(v[0], v[1], v[2]);
}

TEST(CBuilding, ANewBuildingHasTheDefaultLookAndOneDefaultFacePerVertex) {
    std::unique_ptr<CBuilding> building = Pentagon();
    // The mask leaves out the top byte; the opacity is compared through its own getter.
    EXPECT_EQ(building->GetFgColor() & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(building->GetFgAlpha(), 0.0);
    EXPECT_EQ(building->GetBgColor() & 0xFFFFFFu, 0x646464u);
    EXPECT_EQ(building->GetBgAlpha(), 1.0);
    EXPECT_EQ(building->GetRoofFillType(), FillDOM);
    EXPECT_EQ(building->GetRoofStyle(), RoofFlat);
    EXPECT_EQ(building->GetBuildingStyle(), BuildingDOM);
    // An assertion, because the loop below reads faces by index and would make no sense with
    // another count.
    ASSERT_EQ(building->GetSideCount(), 5);
    for (int i = 0; i < 5; ++i) {
        FaceFillTypeCode fill;
        unsigned long colour;
        std::wstring file;
        TilingMethodCode tiling;
        double sx, sy;
        ASSERT_EQ(building->GetSideFillType(i, fill), 0);
        ASSERT_EQ(building->GetSideColor(i, colour), 0);
        ASSERT_EQ(building->GetSideTexture(i, file, tiling, sx, sy), 0);
        EXPECT_EQ(fill, FillDOM);
        EXPECT_EQ(colour, 0x9EB1A6u);
        EXPECT_EQ(tiling, TilingPerAxis);
        EXPECT_EQ(sx, 1.0);
        EXPECT_EQ(sy, 1.0);
        EXPECT_TRUE(file.empty());
    }
}

TEST(CBuilding, TheSidesFillTypeSumsUpTheFaces) {
    struct Case {
        std::vector<FaceFillTypeCode> fills;
        FaceFillTypeCode expected;
    };
    const FaceFillTypeCode three = FaceFillTypeCode(3);
    // Faces that agree answer their common type, a mix of colour with another type answers -1, and
    // a building without faces answers FillColor. The first row shows that a code of 3 beside two
    // FillDOM faces still counts as FillDOM.
    for (const Case &c : {Case{{FillDOM, FillDOM, three}, FillDOM}, Case{{FillColor, FillDOM}, FaceFillTypeCode(-1)},
                          Case{{}, FillColor}, Case{{FillColor, FillColor, FillColor}, FillColor},
                          Case{{FillTexture, FillTexture, FillTexture}, FillTexture},
                          Case{{FillTexture, FillColor, FillColor}, FaceFillTypeCode(-1)}}) {
        CBuilding building(10.0, HeightAbsolute, L"");
        const std::vector<Vector3D> ring = test::RegularFootprint(int(c.fills.size()), 10.0);
        // Fewer than three vertices still pair with faces.
        for (const Vector3D &p : test::MetresToSource(ring))
            building.AddVertex(p.x, p.y, p.z, CPolyline::kNoRebuild);
        // The ring is as long as the list of fills, from none to three, so each fill has its own
        // face to go to.
        ASSERT_EQ(building.GetSideCount(), int(c.fills.size()));
        for (size_t i = 0; i < c.fills.size(); ++i)
            ASSERT_EQ(building.SetSideFillType(int(i), c.fills[i]), 0);
        EXPECT_EQ(building.GetSideFillType(), c.expected) << c.fills.size();
    }
}

TEST(CBuilding, WithoutFacesTheMeansAndTilingsAnswerTheirDefaults) {
    CBuilding building(10.0, HeightAbsolute, L"");
    // A mean over no faces would divide by zero; the scale answers 1 instead, as a new face would.
    EXPECT_EQ(building.GetSideScaleX(), 1.0);
    EXPECT_EQ(building.GetSideScaleY(), 1.0);
    EXPECT_EQ(building.GetSideTilingMethod(), TilingPerAxis);
    EXPECT_TRUE(building.GetSideTexture().empty());
}

TEST(CBuilding, AllSidesMembersSetEveryFaceAndSumThemUp) {
    std::unique_ptr<CBuilding> building = Pentagon();
    building->SetSideScaleX(2.0);
    building->SetSideScaleY(3.0);
    EXPECT_EQ(building->GetSideScaleX(), 2.0);
    EXPECT_EQ(building->GetSideScaleY(), 3.0);
    std::wstring file;
    TilingMethodCode tiling;
    double sx, sy;
    ASSERT_EQ(building->SetSideTexture(1, L"wall.png", TilingPerAxis, 4.0, 3.0), 0);
    // Face 1 now scales by 4 and the other four by 2, so the mean is 12 / 5 = 2.4. Its vertical
    // scale was given as 3 again, which keeps that mean as it was.
    EXPECT_NEAR(building->GetSideScaleX(), (2.0 * 4 + 4.0) / 5, 1e-12);

    building->SetSideTilingMethod(TilingMetresPerTile);
    EXPECT_EQ(building->GetSideTilingMethod(), TilingMetresPerTile);
    // The roof still tiles per axis.
    EXPECT_EQ(building->GetTilingMethod(), FaceFillTypeCode(-1));
    // The code -1 is an answer meaning that the parts disagree, not a tiling to store, so the
    // setters leave everything as it is when given it.
    building->SetTilingMethod(TilingMethodCode(-1));
    EXPECT_EQ(building->GetRoofTilingMethod(), TilingPerAxis);
    building->SetTilingMethod(TilingMetresPerTile);
    EXPECT_EQ(building->GetTilingMethod(), TilingMetresPerTile);
    EXPECT_EQ(building->GetRoofTilingMethod(), TilingMetresPerTile);
    building->SetSideTilingMethod(TilingMethodCode(-1));
    EXPECT_EQ(building->GetSideTilingMethod(), TilingMetresPerTile);
    // The empty name finds no image, yet the tiling given with it is stored: face 0 now tiles per
    // axis and the others by metres, which makes the sum -1.
    ASSERT_EQ(building->SetSideTexture(0, L"", TilingPerAxis, 1.0, 1.0), SceneResult::kResourceNotFound);
    EXPECT_EQ(building->GetSideTilingMethod(), TilingMethodCode(-1));

    // Building style 0 only names the image; style 1 loads it in every face.
    building->SetSideTexture(L"brick.png");
    EXPECT_EQ(building->GetSideTexture(), L"brick.png");
    // Only the name was recorded, so there is no texture object to draw with yet.
    EXPECT_EQ(building->GetSideFace(3).GetTexture(), nullptr);
    // The name is given again after the change of style, and it is this second call that is
    // expected to load the image into the faces.
    building->SetBuildingStyle(BuildingTextured);
    building->SetSideTexture(L"brick.png");
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(building->GetSideFace(i).GetTexture(), nullptr) << i;
        ASSERT_EQ(building->GetSideTexture(i, file, tiling, sx, sy), 0);
        EXPECT_EQ(file, L"brick.png");
    }
    // Loading an image for the sides leaves them filled by texture, without a separate call to set
    // the fill type.
    EXPECT_EQ(building->GetSideFillType(), FillTexture);
    building->SetSideFillType(FillColor);
    EXPECT_EQ(building->GetSideFillType(), FillColor);
}

TEST(CBuilding, SideColourDropsTheTopByte) {
    std::unique_ptr<CBuilding> building = Pentagon();
    // The top byte 0x7F is left out by the getter, which answers 0x123456, while the face itself
    // keeps the full value.
    ASSERT_EQ(building->SetSideColor(2, 0x7F123456ul), 0);
    unsigned long colour = 0;
    ASSERT_EQ(building->GetSideColor(2, colour), 0);
    EXPECT_EQ(colour, 0x123456ul);
    EXPECT_EQ(building->GetSideFace(2).m_color, 0x7F123456u);
}

TEST(CBuilding, IndexedMembersRefuseIndicesOutsideTheFacesAndChangeNothing) {
    std::unique_ptr<CBuilding> building = Pentagon();
    FaceFillTypeCode fill;
    unsigned long colour;
    std::wstring file;
    TilingMethodCode tiling;
    double sx, sy;
    // The six members are wrapped in one signature so that a single loop can try them with each
    // bad index. The out parameters are shared and their contents are not read.
    const std::vector<std::function<long(int)>> members = {
        [&](int i) { return building->GetSideFillType(i, fill); },
        [&](int i) { return building->SetSideFillType(i, FillColor); },
        [&](int i) { return building->GetSideColor(i, colour); },
        [&](int i) { return building->SetSideColor(i, 0x0000FF); },
        [&](int i) { return building->GetSideTexture(i, file, tiling, sx, sy); },
        [&](int i) { return building->SetSideTexture(i, L"a.png", TilingMetresPerTile, 2, 2); },
    };
    // One below the first face, one past the last of five, and one far outside.
    for (int index : {-1, 5, 1000}) {
        for (size_t m = 0; m < members.size(); ++m)
            EXPECT_EQ(members[m](index), kBadIndex) << "member " << m << " index " << index;
    }
    // A tiling of -1 is refused at a good index too.
    EXPECT_EQ(building->SetSideTexture(0, L"a.png", TilingMethodCode(-1), 2, 2), kBadIndex);
    // The refused calls carried a new colour, fill, file name and scale, so any value written
    // before the index or tiling was checked would show up in this loop.
    ASSERT_EQ(building->GetSideCount(), 5);
    for (const CBuilding::CBuildingFace &face : building->GetSideFaces()) {
        EXPECT_EQ(face.m_fillType, FillDOM);
        EXPECT_EQ(face.m_color, 0x9EB1A6u);
        EXPECT_TRUE(face.m_textureFile.empty());
        EXPECT_EQ(face.m_scaleX, 1.0);
    }
}

TEST(CBuilding, DeletingAVertexTakesItsFaceAndMovesTheLaterOnesWithTheirTextures) {
    std::unique_ptr<CBuilding> building = Pentagon();
    std::vector<CFileTexture *> textures;
    for (int i = 0; i < 5; ++i) {
        // Each face gets a file name and a scale of its own, 1 to 5, so that it can be recognised
        // after it has moved.
        ASSERT_EQ(building->SetSideTexture(i, L"side" + std::to_wstring(i) + L".png",
                                           TilingPerAxis, 1.0 + i, 1.0),
                  0);
        // The addresses are kept to show later that a face moves together with its texture object
        // and does not load the image again.
        textures.push_back(building->GetSideFace(i).GetTexture());
    }
    ASSERT_TRUE(building->DeleteVertex(2));
    ASSERT_EQ(building->GetSideCount(), 4);
    ASSERT_EQ(building->GetNumofVertices(), 4);
    // Maps each new index to the old one: with face 2 gone, faces 3 and 4 have moved down to 2 and
    // 3.
    const int was[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) {
        const CBuilding::CBuildingFace &face = building->GetSideFace(i);
        EXPECT_EQ(face.m_textureFile, L"side" + std::to_wstring(was[i]) + L".png");
        EXPECT_EQ(face.GetTexture(), textures[size_t(was[i])]);
        EXPECT_EQ(face.m_scaleX, 1.0 + was[i]);
    }
    // A vertex the polygon refuses keeps its face.
    EXPECT_FALSE(building->DeleteVertex(7 + 100));
    EXPECT_EQ(building->GetSideCount(), 4);
    // The faces must go along with the vertices here too, or later vertices would pair with old
    // faces.
    building->DeleteAllVertex();
    EXPECT_EQ(building->GetSideCount(), 0);
}

TEST(CBuilding, ARefusedVertexAddsNoFace) {
    // The last vertex makes a bow tie.
    CBuilding building(10.0, HeightAbsolute, L"");
    // The side from (10, 0) to (0, 10) and the closing side from (10, 10) to (0, 0) would cross at
    // (5, 5).
    EXPECT_FALSE(test::FeedFootprint(building, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}));
    // Compared with the polygon's own count and not with a number, because the rule is one face to
    // each vertex, whatever the polygon has kept.
    EXPECT_EQ(building.GetSideCount(), building.GetNumofVertices());
}

TEST(CBuilding, RoofMembersSetTheirDirtyBitsAsTheRoofNeeds) {
    std::unique_ptr<CBuilding> building = Building(kUnitSquare);
    // A finished rebuild clears the dirty bit, so that each check below sees the effect of the
    // setter before it.
    building->UpdateRenderData();
    ASSERT_FALSE(RenderDataDirty(*building));
    // A flat roof has no top to raise.
    building->SetRooftopDeltaHeight(3.0);
    EXPECT_FALSE(RenderDataDirty(*building));
    // The value is stored all the same, ready for when the roof becomes hipped.
    EXPECT_EQ(building->GetRooftopDeltaHeight(), 3.0);
    building->SetRoofStyle(RoofHipped);
    EXPECT_TRUE(RenderDataDirty(*building));
    building->UpdateRenderData();
    building->SetRooftopDeltaHeight(2.0);
    EXPECT_TRUE(RenderDataDirty(*building));
    building->UpdateRenderData();
    // Clears the request for texture coordinates, so that the bit found below must come from the
    // new angle.
    building->UpdateTexcoord();
    building->SetRoofRotateAngle(30.0);
    EXPECT_EQ(building->GetRoofRotateAngle(), 30.0);
    EXPECT_TRUE(building->GetFlags() & LocationFlags::kShapeBit);
    // Turning the roof image changes texture coordinates but no vertex, so the geometry need not
    // be built again.
    EXPECT_FALSE(RenderDataDirty(*building));

    // A fill type of -1 is refused and the earlier FillDOM stays.
    building->SetRoofFillType(FaceFillTypeCode(-1));
    EXPECT_EQ(building->GetRoofFillType(), FillDOM);
    // Marked as requested by hand. Setting FillDOM then takes the mark away although the type was
    // FillDOM already, so the terrain image will be asked for again.
    building->SetDOMRequested(true);
    building->SetRoofFillType(FillDOM);
    EXPECT_FALSE(building->IsDOMRequested());

    double x = 1, y = 1;
    EXPECT_EQ(building->SetTerrainTextureOffset(2.5, -4.0), 0);
    EXPECT_EQ(building->GetTerrainTextureOffset(x, y), 0);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(y, -4.0);
    EXPECT_TRUE(RenderDataDirty(*building));
}

TEST(CBuilding, AnUnresolvedRoofImageKeepsTheNameAndFillsWithTheImageType) {
    std::unique_ptr<CBuilding> building = Building(kUnitSquare);
    building->SetBuildingStyle(BuildingTextured);
    EXPECT_EQ(building->SetRoofTexture(L""), SceneResult::kResourceNotFound);
    // The fill type changes even though the image was not found, so the type alone does not say
    // that there is a texture to draw.
    EXPECT_EQ(building->GetRoofFillType(), FillTexture);
    EXPECT_FALSE(building->GetTexture().IsValid());
    // A name with a NUL would open another file than the one checked.
    const std::wstring bad(L"roof\0.png", 9);
    // The length of 9 counts the NUL and what follows it; built from the bare literal, the string
    // would end after four characters.
    EXPECT_EQ(building->SetRoofTexture(bad), SceneResult::kResourceNotFound);
    // The refused name is kept whole, NUL included, so the getter answers what was set.
    EXPECT_EQ(building->GetRoofTexture(), bad);
    EXPECT_EQ(building->SetRoofTexture(L"roof.png"), 0);
    EXPECT_EQ(building->GetRoofTexture(), L"roof.png");
    // The primitive's own image name is only recorded.
    EXPECT_EQ(building->SetTextureFileName(L"other.png"), 0);
    EXPECT_EQ(building->GetTextureFileName(), L"other.png");
}

TEST(CBuilding, ACopyHasFacesOfItsOwnWithTexturesOfItsOwn) {
    std::unique_ptr<CBuilding> source = Pentagon();
    source->SetRoofStyle(RoofHipped);
    source->SetRooftopDeltaHeight(4.0);
    source->SetSideColor(1, 0x00FF0000);
    ASSERT_EQ(source->SetSideTexture(3, L"side.png", TilingMetresPerTile, 5.0, 6.0), 0);
    // Rebuilt before copying, because the side widths compared below come from the rebuild.
    source->UpdateRenderData();
    auto copy = std::make_unique<CBuilding>(*source);
    ASSERT_EQ(copy->GetSideCount(), 5);
    EXPECT_EQ(copy->GetSideFace(1).m_color, 0x00FF0000u);
    EXPECT_EQ(copy->GetSideFace(3).m_textureFile, L"side.png");
    EXPECT_EQ(copy->GetSideFace(3).m_scaleY, 6.0);
    EXPECT_DOUBLE_EQ(copy->GetSideFace(3).m_width, source->GetSideFace(3).m_width);
    ASSERT_NE(copy->GetSideFace(3).GetTexture(), nullptr);
    // Same file name but a different object: two buildings sharing one texture object could not
    // each let go of it.
    EXPECT_NE(copy->GetSideFace(3).GetTexture(), source->GetSideFace(3).GetTexture());
    EXPECT_EQ(copy->GetSideFace(3).GetTexture()->GetFileName(),
              source->GetSideFace(3).GetTexture()->GetFileName());
    EXPECT_EQ(copy->GetRoofStyle(), RoofHipped);
    EXPECT_EQ(copy->GetRooftopDeltaHeight(), 4.0);
    EXPECT_EQ(copy->GetHeight(), source->GetHeight());
    // The source goes; the copy's textures stay whole (AddressSanitizer).
    source->Release();
    source.reset();
    EXPECT_FALSE(copy->GetSideFace(3).GetTexture()->GetFileName().empty());
    copy->UpdateRenderData();
    // Five walls and five sloped faces of six vertices make 60, and the flat top of five corners
    // adds three triangles, or 9.
    EXPECT_EQ(copy->GetVertexCount(), 12 * 5 + 9);
}

TEST(CBuilding, AnAssignedBuildingTakesTheFacesWithTexturesOfItsOwnAndAsksForItsPatchAgain) {
    std::unique_ptr<CBuilding> source = Pentagon();
    source->SetBuildingStyle(BuildingTextured);
    source->SetSideColor(1, 0x00FF0000);
    ASSERT_EQ(source->SetSideTexture(3, L"side.png", TilingMetresPerTile, 5.0, 6.0), 0);
    source->SetTerrainTextureOffset(2.0, 3.0);
    // The target starts with another number of faces and with a texture on face 0, so both
    // leftover faces and leftover textures would be noticed.
    std::unique_ptr<CBuilding> target = Building(kUnitSquare);
    ASSERT_EQ(target->SetSideTexture(0, L"side.png", TilingPerAxis, 1.0, 1.0), 0);
    ASSERT_NE(target->GetSideFace(0).GetTexture(), nullptr);
    // Set so that the assignment has something to clear; the target must request the terrain image
    // for its new footprint.
    target->SetDOMRequested(true);
    const std::string targetId = target->GetID();

    *target = *source;
    // The identity belongs to the object and is not assigned with the contents.
    EXPECT_EQ(target->GetID(), targetId);
    EXPECT_EQ(target->GetBuildingStyle(), BuildingTextured);
    ASSERT_EQ(target->GetSideCount(), 5);
    EXPECT_EQ(target->GetNumofVertices(), 5);
    EXPECT_EQ(target->GetSideFace(1).m_color, 0x00FF0000u);
    // The source has no image on face 0, so the target's earlier one must go, both the name and
    // the texture.
    EXPECT_EQ(target->GetSideFace(0).m_textureFile, L"");
    EXPECT_EQ(target->GetSideFace(0).GetTexture(), nullptr);
    EXPECT_EQ(target->GetSideFace(3).m_tilingMethod, TilingMetresPerTile);
    ASSERT_NE(target->GetSideFace(3).GetTexture(), nullptr);
    EXPECT_NE(target->GetSideFace(3).GetTexture(), source->GetSideFace(3).GetTexture());
    double x = 0, y = 0;
    target->GetTerrainTextureOffset(x, y);
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(y, 3.0);
    EXPECT_FALSE(target->IsDOMRequested());
    EXPECT_TRUE(RenderDataDirty(*target));

    // Assigning a building to itself changes nothing.
    CBuilding &same = *target;
    *target = same;
    EXPECT_EQ(target->GetSideCount(), 5);
    // An assignment that emptied its own faces before copying from the source would have lost this
    // texture.
    ASSERT_NE(target->GetSideFace(3).GetTexture(), nullptr);

    // The source goes; the target's textures stay whole (AddressSanitizer).
    source->Release();
    source.reset();
    EXPECT_FALSE(target->GetSideFace(3).GetTexture()->GetFileName().empty());
    target->UpdateRenderData();
    // Five walls of six vertices and a flat roof of three triangles, 39 in all; the source kept
    // the default roof style.
    EXPECT_EQ(target->GetVertexCount(), 6 * 5 + 3 * 3);
}

// Geometry.

TEST(CBuildingGeometry, AUnitSquareWithAFlatRoofHasOutwardHorizontalWalls) {
    std::unique_ptr<CBuilding> building = Building(kUnitSquare);
    building->UpdateRenderData();
    ASSERT_TRUE(building->IsFillReady());
    // Four walls of two triangles, then a roof of two, which is why the loops below split at
    // vertex 24.
    ASSERT_EQ(building->GetVertexCount(), 24 + 6);
    Vector3D centre;
    for (const Vector3D &p : building->GetLocalRing())
        centre = centre + p / 4.0;
    for (int i = 0; i < 24; ++i) {
        const Vector3D n = NormalAt(*building, i);
        // The walls stand upright in the local frame, where z points up, so their normals have no
        // z part.
        EXPECT_NEAR(n.z, 0.0, 1e-6) << i;
        EXPECT_NEAR(n.Length(), 1.0, 1e-6) << i;
        // The side's middle seen from the footprint's centre.
        const Vector3D middle = (VertexAt(*building, 6 * (i / 6)) + VertexAt(*building, 6 * (i / 6) + 1)) / 2.0;
        // The middle of a side lies 0.5 m from the centre. An outward unit normal therefore gives
        // 0.5 and an inward one -0.5.
        EXPECT_GT(n.Dot(middle - centre), 0.4) << i;
    }
    for (int i = 24; i < 30; ++i) {
        EXPECT_NEAR(VertexAt(*building, i).z, 10.0, 1e-5);
        EXPECT_EQ(NormalAt(*building, i).z, 1.0f);
    }
    // The width is measured along the footprint, here one metre for each side.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(building->GetSideFace(i).m_width, 1.0, 1e-6);
}

TEST(CBuildingGeometry, BothWindingsBuildOutwardWalls) {
    std::unique_ptr<CBuilding> building =
        Building(std::vector<Vector3D>(kUnitSquare.rbegin(), kUnitSquare.rend()));
    building->UpdateRenderData();
    ASSERT_EQ(building->GetVertexCount(), 30);
    // The ring itself stays clockwise. It is the walls that must be written the other way round,
    // as the loop below checks.
    ASSERT_FALSE(building->IsRingCounterClockwise());
    for (int side = 0; side < 4; ++side) {
        const Vector3D a = VertexAt(*building, 6 * side), b = VertexAt(*building, 6 * side + 1);
        // Counter-clockwise seen from above: the outside lies to the right.
        const Vector3D d = b - a;
        // For a side running east, d = (1, 0), this gives (0, -1), which is south and to the
        // right. With sides of 1 m the dot product is close to 1.
        const Vector3D outward(d.y, -d.x, 0.0);
        EXPECT_GT(NormalAt(*building, 6 * side).Dot(outward), 0.9) << side;
    }
}

TEST(CBuildingGeometry, AHippedSquareRisesToItsRidgeAlongTheDiagonals) {
    std::unique_ptr<CBuilding> building = Building(kUnitSquare);
    building->SetRoofStyle(RoofHipped);
    building->SetRooftopDeltaHeight(2.0);
    building->UpdateRenderData();
    // Four walls and four sloped faces of six vertices each, then two triangles for the flat top.
    ASSERT_EQ(building->GetVertexCount(), 24 + 24 + 6);
    // Sides moved in by about 0.293 m meet on the diagonals, 0.293 / sin(45 degrees) = 0.414 m
    // from their corners. Over a rise of 2 m this gives the sloped faces a normal with z of about
    // 0.145, steep but still facing up.
    const double inset = 1.0 / (2.0 + std::sqrt(2.0));
    EXPECT_NEAR(inset, 0.293, 1e-3);
    const std::vector<Vector3D> &ring = building->GetLocalRing();
    // The flat top: the last six vertices.
    for (int i = 48; i < 54; ++i) {
        const Vector3D top = VertexAt(*building, i);
        EXPECT_NEAR(top.z, 12.0, 1e-5);
        // The six top vertices are not matched to corners by index; each is measured to whichever
        // corner is nearest.
        double nearest = 1e9;
        for (const Vector3D &corner : ring)
            nearest = std::min(nearest, std::hypot(top.x - corner.x, top.y - corner.y));
        EXPECT_NEAR(nearest, inset / std::sin(M_PI / 4.0), 1e-4) << i;
        EXPECT_NEAR(nearest, 0.414, 1e-3);
    }
    // Sloped faces face upwards: 0.293 m in for 2 m up.
    for (int i = 24; i < 48; ++i)
        EXPECT_NEAR(NormalAt(*building, i).z, inset / std::hypot(inset, 2.0), 1e-4) << i;
    ASSERT_EQ(building->GetRooftopOutline().size(), 4u);
    // The outline is in world coordinates, unlike the vertices above, so its height of 10 + 2 m is
    // measured from the building's position along the upward direction.
    const Vector3D up = building->GetPosition() / building->GetPosition().Length();
    for (const Vector3D &p : building->GetRooftopOutline())
        EXPECT_NEAR((p - building->GetPosition()).Dot(up), 12.0, 1e-3);
}

TEST(CBuildingGeometry, AHippedTriangleInsetsByAFractionOfItsInscribedCircle) {
    std::unique_ptr<CBuilding> building = Building({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    building->SetRoofStyle(RoofHipped);
    building->SetRooftopDeltaHeight(1.0);
    building->UpdateRenderData();
    ASSERT_EQ(building->GetVertexCount(), 18 + 18 + 3);
    // For a right triangle the radius is half of both legs less the hypotenuse, (20 - 14.142) / 2
    // = 2.929, so the inset is 0.3 of that, about 0.879 m.
    const double inscribed = (10.0 + 10.0 - std::sqrt(200.0)) / 2.0;
    const double inset = 0.3 * inscribed;
    // The right-angle corner's ridge point lies on its bisector.
    const Vector3D corner = building->GetLocalRing()[0];
    // Of the three top vertices, the one belonging to the right angle is the nearest to that
    // corner, at 0.879 / sin(45 degrees) = 1.243 m.
    double nearest = 1e9;
    for (int i = 36; i < 39; ++i) {
        const Vector3D top = VertexAt(*building, i);
        nearest = std::min(nearest, std::hypot(top.x - corner.x, top.y - corner.y));
    }
    EXPECT_NEAR(nearest, inset / std::sin(M_PI / 4.0), 1e-3);
}

TEST(CBuildingGeometry, RoofCasesTable) {
    struct Case {
        const char *name;
        RoofStyleCode style;
        double delta, height;
        int vertices;
        double topZ;
        double radiusGrowth;
    };
    // The top lies at height plus delta: 10 - 15 = -5 reaches 5 m below the ground and widens the
    // sphere by that much, while 10 - 4 = 6 stays within the walls and adds nothing. A hipped roof
    // without delta falls back to the 30 vertices of a flat one. With no height the roof still
    // lies 1 mm up.
    for (const Case &c : {Case{"flat", RoofFlat, 2.0, 10.0, 30, 10.0, 0.0},
                          Case{"hipped without delta", RoofHipped, 0.0, 10.0, 30, 10.0, 0.0},
                          Case{"hipped", RoofHipped, 2.0, 10.0, 54, 12.0, 2.0},
                          Case{"sunk below the ground", RoofHipped, -15.0, 10.0, 54, -5.0, 5.0},
                          Case{"sunk within the walls", RoofHipped, -4.0, 10.0, 54, 6.0, 0.0},
                          Case{"no height", RoofFlat, 0.0, 0.0, 30, 0.001, 0.0},
                          Case{"other style is flat", RoofStyleCode(7), 2.0, 10.0, 30, 10.0, 0.0}}) {
        // A flat building of the same height gives the radius to compare with, so the table holds
        // just what the roof adds.
        std::unique_ptr<CBuilding> flat = Building(kUnitSquare, c.height);
        flat->UpdateRenderData();
        std::unique_ptr<CBuilding> building = Building(kUnitSquare, c.height);
        building->SetRoofStyle(c.style);
        building->SetRooftopDeltaHeight(c.delta);
        building->UpdateRenderData();
        ASSERT_EQ(building->GetVertexCount(), c.vertices) << c.name;
        // The roof is written last and its top after any sloped faces, so the last vertex is
        // always one of the top.
        EXPECT_NEAR(VertexAt(*building, c.vertices - 1).z, c.topZ, 1e-5) << c.name;
        EXPECT_NEAR(building->GetBSRadius() - flat->GetBSRadius(), c.radiusGrowth, 1e-4) << c.name;
    }
}

TEST(CBuildingGeometry, TheBoundingSphereHoldsEveryVertex) {
    // Most corners bunched on one side pull the anchor (their mean) away
    // from the middle of the footprint, towards them.
    std::vector<Vector3D> lopsided = {{0, 0, 0}, {40, -3, 0}};
    // Nine corners between x = 39 and x = 41. Together with the other three, the mean x is 400 /
    // 12, about 33.3, while the footprint's middle is at 20.5; the corners at x = 0 are therefore
    // over 33 m from the anchor.
    for (int i = 0; i <= 8; ++i)
        lopsided.emplace_back(41.0 - 0.25 * i, 0.5 * i, 0.0);
    lopsided.emplace_back(0, 5, 0);
    const std::vector<Vector3D> clockwise(lopsided.rbegin(), lopsided.rend());
    struct Case {
        const char *name;
        const std::vector<Vector3D> *footprint;
        RoofStyleCode style;
        double delta;
    };
    for (const Case &c :
         {Case{"flat", &lopsided, RoofFlat, 0.0}, Case{"hipped", &lopsided, RoofHipped, 4.0},
          Case{"hipped below the ground", &lopsided, RoofHipped, -15.0},
          Case{"clockwise", &clockwise, RoofHipped, 4.0}}) {
        std::unique_ptr<CBuilding> building = Building(*c.footprint);
        building->SetRoofStyle(c.style);
        building->SetRooftopDeltaHeight(c.delta);
        building->UpdateRenderData();
        kmt::Matrix4D frame;
        const int count = building->GetVBPointer(frame, nullptr);
        // Without vertices the loop below would pass without checking anything.
        ASSERT_GT(count, 0) << c.name;
        const Vector3D centre = building->GetCenter();
        const double radius = building->GetBSRadius();
        for (int i = 0; i < count; ++i) {
            const Vector3D v = VertexAt(*building, i);
            // The matrix is stored by columns: the local axes start at m[0], m[4] and m[8] and the
            // anchor at m[12]. This takes a local vertex to world coordinates, in which the centre
            // is given.
            const double *m = frame.m;
            const Vector3D world(m[12] + m[0] * v.x + m[4] * v.y + m[8] * v.z,
                                 m[13] + m[1] * v.x + m[5] * v.y + m[9] * v.z,
                                 m[14] + m[2] * v.x + m[6] * v.y + m[10] * v.z);
            // Beyond the float vertices' rounding.
            EXPECT_LE((world - centre).Length(), radius + 1e-3) << c.name << " vertex " << i;
        }
    }
}

TEST(CBuildingGeometry, AHippedRoofAcross180DegreesKeepsItsTerrainImageInOnePiece) {
    // Within metres of the antimeridian, east and west of it.
    std::vector<Vector3D> source;
    // A radius of 20 m is about 0.00018 degrees, so the longitudes run from about 179.9998 to
    // 180.00016, on both sides of the line.
    for (const Vector3D &m : test::MetresToSource(test::RegularFootprint(4, 20.0)))
        source.emplace_back(180.0 + m.x - 0.00002, m.y, 0.0);
    const std::vector<Vector3D> clockwise(source.rbegin(), source.rend());
    for (const std::vector<Vector3D> &footprint : {source, clockwise}) {
        CBuilding building(10.0, HeightAbsolute, L"building");
        ASSERT_TRUE(building.AddVertices(footprint));
        building.SetRoofStyle(RoofHipped);
        building.SetRooftopDeltaHeight(4.0);
        building.UpdateRenderData();
        building.UpdateTexcoord();
        // The whole globe's image: u runs with the longitude, so every
        // coordinate of the building, the ridge's too, lies within a few
        // metres' worth of the others.
        const float *uv = building.GetTexCoords().GetPointer();
        const int pairs = building.GetTexCoords().GetCount() / 2;
        // One pair of coordinates to each vertex, so the loop below also covers the vertices of
        // the ridge.
        ASSERT_EQ(pairs, building.GetVertexCount());
        float low = uv[0], high = uv[0];
        for (int i = 0; i < pairs; ++i) {
            low = std::min(low, uv[2 * i]);
            high = std::max(high, uv[2 * i]);
        }
        // The footprint is 40 m across, about 1e-6 of the globe's width. A single vertex wrapped
        // to the other edge of the image would bring the difference close to 1.
        EXPECT_LT(high - low, 1e-5f);
    }
}

TEST(CBuildingGeometry, FewerThanTwoVerticesKeepAskingForARebuild) {
    CBuilding building(10.0, HeightAbsolute, L"");
    test::FeedFootprint(building, {{0, 0, 0}});
    ASSERT_TRUE(RenderDataDirty(building));
    building.UpdateRenderData();
    // The rebuild has nothing to build from and leaves the bit set, so that a later vertex finds
    // the request still standing.
    EXPECT_TRUE(RenderDataDirty(building));
    EXPECT_EQ(building.GetVertexCount(), 0);
}

TEST(CBuildingGeometry, TextureCoordinatesCoverEveryVertex) {
    for (RoofStyleCode style : {RoofFlat, RoofHipped}) {
        for (FaceFillTypeCode roof : {FillColor, FillTexture, FillDOM}) {
            std::unique_ptr<CBuilding> building = Pentagon();
            building->SetBuildingStyle(BuildingTextured);
            building->SetRoofStyle(style);
            building->SetRooftopDeltaHeight(3.0);
            building->SetRoofFillType(roof);
            // Side 1 is filled by colour while the others keep the terrain image, so the sides
            // take different branches within one building.
            building->SetSideFillType(1, FillColor);
            building->UpdateRenderData();
            building->UpdateTexcoord();
            // Vertices without an image need their pair as well; if one were left out, the
            // coordinates of later vertices would all be shifted.
            EXPECT_EQ(building->GetTexCoords().GetCount(), 2 * building->GetVertexCount());
            EXPECT_FALSE(building->GetFlags() & LocationFlags::kShapeBit);
        }
    }
}

TEST(CBuildingGeometry, ARoofTurnedToItsTextureAfterARebuildGetsTheFootprintsTextureFrame) {
    // The angle is set first and the coordinates come last, so the texture frame is worked out
    // from the finished footprint and the turned roof.
    const auto rebuilt = [](CBuilding &building) {
        building.SetRoofRotateAngle(30.0);
        building.UpdateRenderData();
        building.UpdateTexcoord();
    };
    // The reference has its image fill before the rebuild, the usual order; the buildings below
    // get it afterwards and must end with the same frame.
    std::unique_ptr<CBuilding> textured = Pentagon();
    textured->SetRoofFillType(FillTexture);
    rebuilt(*textured);
    const float *expected = textured->GetTextureRange();
    // A real extent is required first, since two empty ranges would also compare as equal.
    ASSERT_LT(expected[0], expected[1]);
    ASSERT_LT(expected[2], expected[3]);

    // Two ways to an image fill: naming the type, and setting an image, which changes the type
    // even when the name finds no file.
    const std::vector<std::function<void(CBuilding &)>> turns = {
        [](CBuilding &b) { b.SetRoofFillType(FillTexture); },
        [](CBuilding &b) { b.SetRoofTexture(L""); },
    };
    for (size_t k = 0; k < turns.size(); ++k) {
        std::unique_ptr<CBuilding> building = Pentagon();
        // Rebuilt with a colour fill, so the roof has no use for a texture frame until it is
        // turned.
        building->SetRoofFillType(FillColor);
        rebuilt(*building);
        turns[k](*building);
        // The next drawn frame rebuilds the coordinates before the roof.
        ASSERT_TRUE(building->GetFlags() & LocationFlags::kShapeBit) << k;
        building->UpdateTexcoord();
        const float *range = building->GetTextureRange();
        // Exact equality holds because both buildings have the same footprint and angle and go
        // through the same arithmetic.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(range[i], expected[i]) << k << " " << i;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(building->GetTextureFrame().m[i], textured->GetTextureFrame().m[i]) << k;
    }
}

TEST(CBuildingGeometry, TerrainImageCoordinatesFollowTheBoundsAndTheOffset) {
    std::unique_ptr<CBuilding> building = Building(kUnitSquare);
    // With bounds from 0 to 1 in both directions the image coordinates equal the geographic ones
    // in radians, except that v runs downwards.
    building->SetDOMBounds({0.0, 1.0, 0.0, 1.0});
    building->UpdateRenderData();
    building->UpdateTexcoord();
    // Side 0 starts at vertex 0 of the footprint: (longitude, 1 - latitude).
    const float *uv = building->GetTexCoords().GetPointer();
    // The geographic ring keeps latitude in y and longitude in z.
    const Vector3D g = building->GetGeographicRing()[0];
    EXPECT_NEAR(uv[0], g.z, 1e-7);
    EXPECT_NEAR(uv[1], 1.0 - g.y, 1e-7);
    EXPECT_EQ(building->GetDOMShiftLongitude(), 0.0);

    // 100 m east: the top of every terrain-image side shifts by that much.
    building->SetTerrainTextureOffset(100.0, 0.0);
    // The offset needs a rebuild first, and the coordinates after it pick up the new shift.
    building->UpdateRenderData();
    building->UpdateTexcoord();
    // As an angle, 100 m is about 1.57e-5 radians; since the footprint lies at the equator, the
    // cosine of the latitude does not alter it.
    EXPECT_NEAR(building->GetDOMShiftLongitude(), 100.0 / CRenderablePrimitive::kEarthRadius, 1e-9);
    EXPECT_NEAR(building->GetDOMShiftLatitude(), 0.0, 1e-9);
    // The pointer is fetched again, since updating the coordinates may have moved the array it
    // pointed into.
    uv = building->GetTexCoords().GetPointer();
    // Vertex 5 stands at the top of side 0 above vertex 0. Both have the same longitude, so the
    // difference in u is the shift alone.
    EXPECT_NEAR(uv[2 * 5] - uv[0], 100.0 / CRenderablePrimitive::kEarthRadius, 1e-8);
}

} // namespace
