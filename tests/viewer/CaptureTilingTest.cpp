#include "viewer/CaptureTiling.h"

#include <gtest/gtest.h>

#include <cmath>

#include "viewer/CapturePixels.h"

namespace {

struct GridCase {
    int32_t width, height, clientWidth, clientHeight;
    bool npot;
    CaptureTiling::Grid expected;
};

} // namespace

TEST(CaptureTiling, PlansGridFromClientSize) {
    const GridCase cases[] = {
        // 3000 x 3000 picture in an 800 x 600 window: three whole columns and a
        // partial one of 600, five whole rows.
        {3000, 3000, 800, 600, true, {800, 600, 3, 5, 600, 0, 0.8, 1.0}},
        // Without non-power-of-two textures tiles fall to 512.
        {3000, 3000, 800, 600, false, {512, 512, 5, 5, 440, 440, 2560.0 / 3000, 2560.0 / 3000}},
        // A picture smaller than the window is one tile.
        {400, 300, 800, 600, true, {400, 300, 1, 1, 0, 0, 1.0, 1.0}},
        // Client sides not a multiple of 4 round down.
        {1000, 1000, 803, 601, true, {800, 600, 1, 1, 200, 400, 0.8, 0.6}},
    };
    for (const GridCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.clientWidth
                                        << "x" << c.clientHeight << " npot " << c.npot);
        const CaptureTiling::Grid g =
            CaptureTiling::PlanGrid(c.width, c.height, c.clientWidth, c.clientHeight, c.npot);
        EXPECT_EQ(g.tileWidth, c.expected.tileWidth);
        EXPECT_EQ(g.tileHeight, c.expected.tileHeight);
        EXPECT_EQ(g.columns, c.expected.columns);
        EXPECT_EQ(g.rows, c.expected.rows);
        EXPECT_EQ(g.partialWidth, c.expected.partialWidth);
        EXPECT_EQ(g.partialHeight, c.expected.partialHeight);
        EXPECT_DOUBLE_EQ(g.fullWidthFraction, c.expected.fullWidthFraction);
        EXPECT_DOUBLE_EQ(g.fullHeightFraction, c.expected.fullHeightFraction);
        // Whole and partial tiles add up to the picture.
        EXPECT_EQ(g.columns * g.tileWidth + g.partialWidth, c.width);
        EXPECT_EQ(g.rows * g.tileHeight + g.partialHeight, c.height);
    }
}

TEST(CaptureTiling, ClientBelowOneTileGivesEmptyGrid) {
    const CaptureTiling::Grid g = CaptureTiling::PlanGrid(100, 100, 3, 3, true);
    EXPECT_EQ(g.columns, 0);
    EXPECT_EQ(g.tileWidth, 0);
}

// Each tile must cover the share of the whole frustum that its pixels cover
// of the whole picture, or the seams between tiles would jump.
TEST(CaptureTiling, TileFrustaShareTheFullFrustumLikePixels) {
    const int32_t width = 3000, height = 2200;
    const CaptureTiling::Grid grid = CaptureTiling::PlanGrid(width, height, 800, 600, true);
    CaptureTiling tiling;
    tiling.aspect = float(width) / height;
    tiling.SetPerspective(50.0f, 99.0f, 1.0f, 1000.0f);
    EXPECT_FLOAT_EQ(tiling.aspect, float(width) / height); // the aspect argument is not kept
    const double top = std::tan(25.0 * M_PI / 180.0);
    const double left = -top * width / height;
    const int32_t columns = grid.columns + (grid.partialWidth > 0);
    const int32_t rows = grid.rows + (grid.partialHeight > 0);
    int32_t pixelY = 0;
    for (int32_t j = 0; j < rows; ++j) {
        int32_t pixelX = 0;
        for (int32_t i = 0; i < columns; ++i) {
            tiling.SelectTile(grid, i, j);
            tiling.ComputeTileFrustum();
            const double tolerance = 1e-5;
            EXPECT_NEAR(tiling.tileLeft, left + (-2 * left) * pixelX / width, tolerance);
            EXPECT_NEAR(tiling.tileRight, left + (-2 * left) * (pixelX + tiling.tileWidth) / width,
                        tolerance);
            EXPECT_NEAR(tiling.tileBottom, -top + 2 * top * pixelY / height, tolerance);
            EXPECT_NEAR(tiling.tileTop, -top + 2 * top * (pixelY + tiling.tileHeight) / height,
                        tolerance);
            pixelX += int32_t(tiling.tileWidth);
        }
        EXPECT_EQ(pixelX, width);
        pixelY += int32_t(tiling.tileHeight);
    }
    EXPECT_EQ(pixelY, height);
}

TEST(CaptureTiling, OrthoTilesSplitTheGivenBox) {
    const CaptureTiling::Grid grid = CaptureTiling::PlanGrid(1000, 600, 400, 600, true);
    ASSERT_EQ(grid.columns, 2);
    ASSERT_EQ(grid.partialWidth, 200);
    CaptureTiling tiling;
    tiling.kind = 0;
    const double expectedLeft[] = {-50.0, -10.0, 30.0};
    const double expectedRight[] = {-10.0, 30.0, 50.0};
    for (int32_t i = 0; i < 3; ++i) {
        tiling.SelectTile(grid, i, 0);
        tiling.SetTileOrtho(-50.0, 50.0, 0.0, 60.0, 1.0, 2.0);
        EXPECT_NEAR(tiling.tileLeft, expectedLeft[i], 1e-4);
        EXPECT_NEAR(tiling.tileRight, expectedRight[i], 1e-4);
        EXPECT_NEAR(tiling.tileBottom, 0.0, 1e-4);
        EXPECT_NEAR(tiling.tileTop, 60.0, 1e-4);
    }
}

TEST(CapturePixels, PowersOfTwo) {
    const int32_t cases[][2] = {{1, 1}, {2, 2}, {3, 4}, {600, 1024}, {1024, 1024}, {1025, 2048}};
    for (const auto &c : cases)
        EXPECT_EQ(NextPowerOfTwo(c[0]), c[1]) << c[0];
    EXPECT_FALSE(IsPowerOfTwo(0));
    EXPECT_FALSE(IsPowerOfTwo(600));
    EXPECT_TRUE(IsPowerOfTwo(512));
}

TEST(CapturePixels, PlacesTilesAndCopiesLowerLeft) {
    // A 4 x 2 picture built from two 2 x 2 tiles; each pixel's blue byte
    // names the tile, green its x, red its y.
    std::vector<uint8_t> picture(BgrBytes(4, 2), 0);
    for (uint8_t t = 0; t < 2; ++t) {
        std::vector<uint8_t> tile(BgrBytes(2, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                uint8_t *p = &tile[(y * 2 + x) * 3];
                p[0] = t;
                p[1] = uint8_t(x);
                p[2] = uint8_t(y);
            }
        PlaceTileBgr(tile.data(), 2, 2, picture.data(), 4, t * 2, 0);
    }
    EXPECT_EQ(picture[(1 * 4 + 3) * 3 + 0], 1); // top right pixel from tile 1
    EXPECT_EQ(picture[(1 * 4 + 3) * 3 + 1], 1);
    EXPECT_EQ(picture[(1 * 4 + 3) * 3 + 2], 1);
    EXPECT_EQ(picture[(0 * 4 + 1) * 3 + 0], 0);

    std::vector<uint8_t> corner(BgrBytes(3, 1));
    CopyLowerLeftBgr(picture.data(), 4, corner.data(), 3, 1);
    EXPECT_EQ(std::vector<uint8_t>(picture.begin(), picture.begin() + 9), corner);
}
