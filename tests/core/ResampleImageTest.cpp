#include "core/ResampleImage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 2 x 2 RGB with distinct corners (rows top-down).
const std::vector<uint8_t> kCorners = {10, 0, 0, 200, 0, 0, 0, 10, 0, 0, 200, 0};

uint8_t At(const std::vector<uint8_t> &image, int width, int x, int y, int channel) {
    return image[(size_t(y) * width + x) * 3 + channel];
}

} // namespace

TEST(ResampleImage, SamplesAtIndexTimesScaleWithoutHalfPixelOffset) {
    std::vector<uint8_t> up(4 * 4 * 3);
    ASSERT_TRUE(ResampleImage(up.data(), 4, 4, kCorners.data(), 2, 2, 3));
    struct Case {
        int x, y, channel;
        uint8_t expected;
    } cases[] = {
        {0, 0, 0, 10},  // the source's own (0, 0)
        {1, 0, 0, 105}, // halfway between source (0, 0) and (1, 0)
        {2, 0, 0, 200}, // source (1, 0)
        {3, 0, 0, 200}, // past the last column the edge repeats
        {0, 2, 1, 10},  // source (0, 1)
        {0, 1, 0, 5},   // halfway down: 10 blended with 0
        {1, 1, 0, 52},  // 0.25 * (10 + 200) truncated
        {3, 3, 1, 200},
    };
    for (const Case &c : cases)
        EXPECT_EQ(At(up, 4, c.x, c.y, c.channel), c.expected) << c.x << "," << c.y;
}

// Byte-exact: summing four weighted corners in single precision would give
// 76.99999 at destination (4, 1) of the 13 x 11 enlargement (seven of its
// pixels), truncated to 76; the blend keeps every byte at 77.
TEST(ResampleImage, FlatImageStaysFlatAtAnyScaleAndChannelCount) {
    for (int channels : {1, 2, 3, 4, 5}) {
        std::vector<uint8_t> flat(size_t(6) * 5 * channels, 77);
        std::vector<uint8_t> down(size_t(3) * 2 * channels, 0), up(size_t(13) * 11 * channels, 0);
        ASSERT_TRUE(ResampleImage(down.data(), 3, 2, flat.data(), 6, 5, channels));
        ASSERT_TRUE(ResampleImage(up.data(), 13, 11, flat.data(), 6, 5, channels));
        for (uint8_t v : down)
            EXPECT_EQ(v, 77) << channels;
        for (uint8_t v : up)
            EXPECT_EQ(v, 77) << channels;
    }
}

TEST(ResampleImage, RefusesEmptySizesAndNullBlocksWithoutWriting) {
    std::vector<uint8_t> dest(4 * 4 * 3, 0xAB);
    const std::vector<uint8_t> untouched = dest;
    EXPECT_FALSE(ResampleImage(dest.data(), 0, 4, kCorners.data(), 2, 2, 3));
    EXPECT_FALSE(ResampleImage(dest.data(), 4, 0, kCorners.data(), 2, 2, 3));
    EXPECT_FALSE(ResampleImage(dest.data(), 4, 4, kCorners.data(), 0, 2, 3));
    EXPECT_FALSE(ResampleImage(dest.data(), 4, 4, kCorners.data(), 2, 0, 3));
    EXPECT_FALSE(ResampleImage(dest.data(), 4, 4, kCorners.data(), 2, 2, 0));
    EXPECT_FALSE(ResampleImage(nullptr, 4, 4, kCorners.data(), 2, 2, 3));
    EXPECT_FALSE(ResampleImage(dest.data(), 4, 4, nullptr, 2, 2, 3));
    EXPECT_EQ(dest, untouched);
}
