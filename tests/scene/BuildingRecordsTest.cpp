// Buildings (record code 7) with dressed sides through a group file. With
// ORBELUNE_FUZZ_SEED_DIR set, the file is also copied there as
// "buildings.tqx": the project-file fuzz target's seed of this code is made so.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ProjectTestSupport.h"
#include "primitives/CBuilding.h"

namespace {

class BuildingRecords : public ProjectTest {};

TEST_F(BuildingRecords, SidesRoofAndOffsetReadBack) {
    const std::string group = NewGroup(CInformationTree::GetRootID(), L"buildings");
    auto *house = Add(group, new CBuilding(12.0, HeightAbsolute, L"house"));
    // Five corners make five sides, indexed 0 to 4 in the expectations below. Side 4 gets no
    // setting at all, so it shows what an untouched side reads back as.
    ASSERT_TRUE(house->AddVertices(
        {{10.0, 44.0, 0}, {10.0004, 44.0, 0}, {10.0005, 44.0003, 0}, {10.0002, 44.0005, 0},
         {9.9999, 44.0003, 0}}));
    house->SetBuildingStyle(BuildingTextured);
    house->SetRoofStyle(RoofHipped);
    house->SetRooftopDeltaHeight(3.5);
    house->SetRoofRotateAngle(20.0);
    house->SetSideColor(0, 0x0000FF);
    house->SetSideFillType(0, FillColor);
    house->SetSideColor(1, 0x00FF00);
    house->SetSideFillType(1, FillColor);
    ASSERT_EQ(house->SetSideTexture(2, L"facade.png", TilingMetresPerTile, 4.0, 3.0), 0);
    // Only a colour is set here and no fill type, so side 3 must come back with this colour and
    // still with the default fill. The top byte 0x80 is part of the value: storing just 24 bits
    // would lose it.
    house->SetSideColor(3, 0x80FF8000);
    house->SetTerrainTextureOffset(2.0, -1.5);
    house->SetRoofFillType(FillColor);
    // The undressed second building follows the dressed one in the same group, so its record is
    // read correctly only if reading the house consumed exactly the house's bytes.
    auto *tower = Add(group, new CBuilding(40.0, HeightAbsolute, L"tower"));
    ASSERT_TRUE(tower->AddVertices({{10.001, 44.0, 0}, {10.0012, 44.0, 0}, {10.0011, 44.0002, 0}}));
    ASSERT_TRUE(CInformationTree::SaveGroup(Window(), PathOf("buildings.tqx"), L"", group));
    if (const char *seeds = std::getenv("ORBELUNE_FUZZ_SEED_DIR"))
        WriteBytes((std::filesystem::path(seeds) / "buildings.tqx").wstring(),
                   ReadBytes(PathOf("buildings.tqx")));

    // DeleteItem only queues the objects and ProcessDeferred destroys them. From here on house and
    // tower dangle, and what is checked below can come only from the file.
    ASSERT_TRUE(CInformationTree::DeleteItem(Window(), group));
    window.registry.ProcessDeferred();
    ASSERT_TRUE(CInformationTree::LoadGroup(Window(), PathOf("buildings.tqx"), L"",
                                            CInformationTree::GetRootID()));
    // Loading adds a new group under the root, and the saved group sits inside it. The buildings
    // are therefore two levels down: one child first, then its two.
    const std::vector<CInfoTreeItem *> top = ChildrenOf(LastChildId(CInformationTree::GetRootID()));
    ASSERT_EQ(top.size(), 1u);
    const std::vector<CInfoTreeItem *> children = ChildrenOf(top[0]->GetID());
    ASSERT_EQ(children.size(), 2u);
    auto *back = dynamic_cast<CBuilding *>(children[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetType(), 7);
    ASSERT_EQ(back->GetNumofVertices(), 5);
    ASSERT_EQ(back->GetSideCount(), 5);
    EXPECT_EQ(back->GetBuildingStyle(), BuildingTextured);
    EXPECT_EQ(back->GetRoofStyle(), RoofHipped);
    EXPECT_EQ(back->GetRooftopDeltaHeight(), 3.5);
    EXPECT_EQ(back->GetRoofRotateAngle(), 20.0);
    EXPECT_EQ(back->GetRoofFillType(), FillColor);
    EXPECT_EQ(back->GetHeight(), 12.0);
    // Sides 0 and 1 were set to colour, SetSideTexture alone switched side 2 to texture, and sides
    // 3 and 4 keep the default FillDOM.
    const FaceFillTypeCode fills[5] = {FillColor, FillColor, FillTexture, FillDOM, FillDOM};
    for (int i = 0; i < 5; ++i) {
        FaceFillTypeCode fill;
        ASSERT_EQ(back->GetSideFillType(i, fill), 0);
        EXPECT_EQ(fill, fills[i]) << i;
    }
    EXPECT_EQ(back->GetSideFace(3).m_color, 0x80FF8000u);
    EXPECT_EQ(back->GetSideFace(1).m_color, 0x00FF00u);
    std::wstring file;
    TilingMethodCode tiling;
    double sx, sy;
    ASSERT_EQ(back->GetSideTexture(2, file, tiling, sx, sy), 0);
    EXPECT_EQ(file, L"facade.png");
    EXPECT_EQ(tiling, TilingMetresPerTile);
    EXPECT_EQ(sx, 4.0);
    EXPECT_EQ(sy, 3.0);
    // The face's image is loaded again, not only named.
    EXPECT_NE(back->GetSideFace(2).GetTexture(), nullptr);
    double x = 0, y = 0;
    back->GetTerrainTextureOffset(x, y);
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(y, -1.5);
    auto *towerBack = dynamic_cast<CBuilding *>(children[1]);
    ASSERT_NE(towerBack, nullptr);
    EXPECT_EQ(towerBack->GetSideCount(), 3);
    EXPECT_EQ(towerBack->GetSideFillType(), FillDOM);
}

} // namespace
