#include "core/ResampleImage.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ResampleImage, MapsWholeSourceOntoDestination) {
    // 2 x 2 BGR source with distinct corners.
    const std::vector<uint8_t> source = {10, 0, 0, 200, 0, 0, 0, 10, 0, 0, 200, 0};
    std::vector<uint8_t> up(4 * 4 * 3);
    ResampleImage(up.data(), 4, 4, source.data(), 2, 2, 3);
    EXPECT_EQ(up[0], 10);                    // bottom-left keeps its corner
    EXPECT_EQ(up[(0 * 4 + 3) * 3 + 0], 200); // bottom-right
    EXPECT_EQ(up[(3 * 4 + 0) * 3 + 1], 10);  // top-left
    EXPECT_EQ(up[(3 * 4 + 3) * 3 + 1], 200); // top-right
    EXPECT_GT(up[(0 * 4 + 1) * 3 + 0], 10);  // in between blends
    EXPECT_LT(up[(0 * 4 + 1) * 3 + 0], 200);

    std::vector<uint8_t> flat(6 * 5 * 3, 77), down(3 * 2 * 3, 0);
    ResampleImage(down.data(), 3, 2, flat.data(), 6, 5, 3);
    for (uint8_t v : down)
        EXPECT_EQ(v, 77);

    std::vector<uint8_t> shrink(1 * 1 * 3);
    ResampleImage(shrink.data(), 1, 1, source.data(), 2, 2, 3);
    EXPECT_NEAR(shrink[0], (10 + 200) / 4, 1);
}
