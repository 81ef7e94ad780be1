/*
 * Checks the binary form of a block grid definition and the cells made from it. A sample is
 * written to a memory stream, and its raw bytes are read back whole, with another version, or cut
 * short. The sample's values reappear as literals in the checks, so a change to one has to be made
 * in both.
 */
#include "FeatureLayer/BlockGridDefinition.h"

#include <gtest/gtest.h>

#include <vector>

#include "scene/CMemoryStream.h"

namespace {

BlockGridDefinition Sample(uint8_t version) {
    BlockGridDefinition definition;
    definition.version = version;
    definition.sourceLayerCount = 3;
    definition.geometryType = 2;
    definition.fields = {{L"名称", FieldText}, {L"POP", FieldInteger}, {L"X", FieldReal}};
    // The ids cover a negative value and one beyond 32 bits. The radius is the one version 3
    // yields by itself, so the same checks hold for both versions.
    definition.cells = {{7, 1250.0, 116.0, 40.0}, {-2, 1250.0, -10.0, 5.0}, {1LL << 40, 1250.0, 0, 0}};
    return definition;
}

std::vector<uint8_t> Bytes(const BlockGridDefinition &definition) {
    CMemoryStream stream;
    definition.Write(stream);
    // After the write, Tell is the number of bytes written, which bounds the copy; the stream ends
    // with the function.
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Tell());
}

TEST(BlockGridDefinitionTest, BothVersionsReadBack) {
    for (uint8_t version : {3, 4}) {
        const std::vector<uint8_t> bytes = Bytes(Sample(version));
        BlockGridDefinition read;
        ASSERT_TRUE(BlockGridDefinition::Read(bytes.data(), bytes.size(), read)) << int(version);
        EXPECT_EQ(read.sourceLayerCount, 3);
        EXPECT_EQ(read.geometryType, 2);
        ASSERT_EQ(read.fields.size(), 3u);
        EXPECT_EQ(read.fields[0].name, L"名称");
        EXPECT_EQ(read.fields[1].type, FieldInteger);
        ASSERT_EQ(read.cells.size(), 3u);
        EXPECT_EQ(read.cells[1].blockId, -2);
        EXPECT_EQ(read.cells[2].blockId, 1LL << 40);
        // Version 3: 500 × radiusFactor 2.5 for every cell.
        for (const auto &cell : read.cells)
            EXPECT_EQ(cell.radius, 1250.0);
        EXPECT_EQ(read.cells[0].x, 116.0);
    }
}

TEST(BlockGridDefinitionTest, OldVersionsAndCutDefinitions) {
    std::vector<uint8_t> bytes = Bytes(Sample(4));
    BlockGridDefinition read;
    // The version is the first byte, so overwriting it is enough to pose as an older definition.
    bytes[0] = 2;
    EXPECT_FALSE(BlockGridDefinition::Read(bytes.data(), bytes.size(), read));
    EXPECT_FALSE(BlockGridDefinition::Read(nullptr, 4, read));
    bytes[0] = 4;
    // Cut inside the second cell: the first is whole, the second is read
    // from the bytes left, the third never starts.
    const size_t cut = bytes.size() - 32 - 20;
    // A cell takes 32 bytes, so the cut leaves 12 of the second one. Reading still succeeds and
    // counts that cell, but only the first is checked for its values.
    ASSERT_TRUE(BlockGridDefinition::Read(bytes.data(), cut, read));
    EXPECT_EQ(read.cells.size(), 2u);
    EXPECT_EQ(read.cells[0].y, 40.0);
}

TEST(BlockGridDefinitionTest, CellsSitOnTheGlobe) {
    const std::vector<CFeatureBlockLinker> cells = Sample(4).MakeCells(true, 1);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_NEAR(cells[0].worldCenter.Length(), 6378137.0, 1e-6);
    EXPECT_EQ(cells[0].boundRadius, 1250.0);
    EXPECT_EQ(cells[0].centerRadius, cells[0].worldCenter.Length());
    EXPECT_EQ(cells[0].farDistance, 1e16);
}

} // namespace
