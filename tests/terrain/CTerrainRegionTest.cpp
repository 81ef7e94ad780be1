#include "terrain/CTerrainRegion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/ReportLogCapture.h"

namespace {

std::vector<uint8_t> FromHex(const std::string &hex) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// One DEM range at root 0, level 3: rows 2-7, columns 5-9; an empty DOM
// section after it.
const std::string kBlob = "00000000 01 18000000 01 00 01 03 01000000 02000000 05000000 "
                          "07000000 09000000 02 01000000 00";

TEST(CTerrainRegion, ReadsTheRangesOfABlob) {
    CTerrainRegion region;
    std::vector<uint8_t> blob = FromHex(kBlob);
    ASSERT_TRUE(region.Create(blob.data(), blob.size()));
    struct Case {
        unsigned x, y;
        bool in;
    };
    const Case cases[] = {{5, 2, true},  {9, 7, true},   {7, 4, true}, {4, 2, false},
                          {5, 8, false}, {10, 7, false}, {9, 1, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.in, region.InDEM(0, 3, c.x, c.y)) << c.x << "," << c.y;
        EXPECT_FALSE(region.InDOM(0, 3, c.x, c.y));
    }
    EXPECT_FALSE(region.InDEM(1, 3, 5, 2));  // another root
    EXPECT_FALSE(region.InDEM(0, 2, 5, 2));  // another level
    EXPECT_FALSE(region.InDEM(0, 19, 5, 2)); // no table beyond level 18

    CTerrainRegion sections;
    EXPECT_EQ(28, sections.ReadDEM(blob.data() + 5));
    EXPECT_TRUE(sections.InDEM(0, 3, 5, 2));
    // Reading the same blob again keeps both copies; answers stay the same.
    ASSERT_TRUE(region.Create(blob.data(), blob.size()));
    EXPECT_EQ(2u, region.Ranges(true, 0, 3).size());
    EXPECT_TRUE(region.InDEM(0, 3, 9, 7));
    // A copy answers the same.
    const CTerrainRegion copy = region;
    EXPECT_TRUE(copy.InDEM(0, 3, 9, 7));
    EXPECT_FALSE(copy.InDEM(0, 3, 4, 7));
}

TEST(CTerrainRegion, UnknownKindIsLoggedAndNullRefused) {
    test::ReportLogCapture log;
    std::vector<uint8_t> blob = FromHex(kBlob);
    blob[4] = 3;
    CTerrainRegion region;
    EXPECT_TRUE(region.Create(blob.data(), blob.size()));
    EXPECT_TRUE(log.Contains(CTerrainRegion::kKindErrorText));
    EXPECT_FALSE(region.InDEM(0, 3, 5, 2));
    EXPECT_FALSE(region.Create(nullptr, 0));
    EXPECT_FALSE(region.Create(static_cast<unsigned char *>(nullptr)));
    // A region buffer of an imagery raster: one DOM section, then a 0 kind.
    std::vector<uint8_t> imagery = FromHex(kBlob);
    imagery[4] = 2;
    imagery[33] = 0;
    CTerrainRegion dom;
    EXPECT_TRUE(dom.Create(imagery.data(), imagery.size()));
    EXPECT_TRUE(dom.InDOM(0, 3, 5, 2));
    EXPECT_FALSE(dom.InDEM(0, 3, 5, 2));
}

TEST(CTerrainRegion, DamagedBlobsReadNothingOutside) {
    struct Case {
        const char *name;
        size_t offset;
        uint8_t value;
        bool keepsRange;
    };
    // Offsets into kBlob: 9 root count, 10 root, 11 level count, 12 level,
    // 13 range count, 5 section length.
    const Case cases[] = {
        {"root 40 is skipped", 10, 40, false},
        {"level 25 is skipped", 12, 25, false},
        {"root count 128 means none", 9, 128, false},
        {"range count past the length", 13, 9, true},
        {"length shorter than the counts", 5, 10, false},
        {"negative length", 8, 0x80, false},
        {"length past the buffer", 6, 0x10, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> blob = FromHex(kBlob);
        blob[c.offset] = c.value;
        // An exact-size heap copy: the sanitizer build sees any read beyond.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[blob.size()]);
        std::memcpy(exact.get(), blob.data(), blob.size());
        CTerrainRegion region;
        EXPECT_TRUE(region.Create(exact.get(), blob.size()));
        EXPECT_EQ(c.keepsRange, region.InDEM(0, 3, 5, 2));
    }
    // Truncated after every byte.
    const std::vector<uint8_t> blob = FromHex(kBlob);
    for (size_t size = 0; size < blob.size(); ++size) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
        std::memcpy(exact.get(), blob.data(), size);
        CTerrainRegion region;
        EXPECT_TRUE(region.Create(exact.get(), size)) << size;
        EXPECT_EQ(size >= 33, region.InDEM(0, 3, 5, 2)) << size;
    }
}

} // namespace
