#include <gtest/gtest.h>

#include <vector>

#include "PoiViewFixture.h"
#include "viewer/PoiIconBatch.h"

namespace {

// Icons laid out from 1000 m up (about 1.4 m a pixel on the ground): how
// many draws the batch makes of them. An icon or a screen piece in the
// order given; a piece is a 40 x 40 pixel box centred at (x, y) of the
// 800 x 600 view, holding two quads of textures 7 and 8 side by side.
struct Item {
    uint32_t texture; // 0: a screen piece
    double east, north;
    float x = 0.0f, y = 0.0f;
};
struct BatchCase {
    const char *name;
    std::vector<Item> items;
    size_t draws;
    size_t icons;
    size_t quadDraws = 0;
};

class PoiIconBatchTest : public test::PoiViewFixture,
                         public ::testing::WithParamInterface<BatchCase> {};

TEST_P(PoiIconBatchTest, DrawsPerTextureUntilIconsOfAnotherOverlap) {
    const BatchCase &c = GetParam();
    const kmt::Vector3D eye = m_view.pose.eye;
    PoiIconBatch batch;
    batch.Begin(m_view);
    size_t pieces = 0;
    for (const Item &item : c.items) {
        if (item.texture == 0) {
            const PoiIconBatch::ScreenQuad quads[2] = {
                {7, item.x - 20.0f, item.y - 20.0f, item.x, item.y + 20.0f, 0, 0, 1, 1},
                {8, item.x, item.y - 20.0f, item.x + 20.0f, item.y + 20.0f, 0, 0, 1, 1}};
            pieces += batch.AddScreenPiece(
                {item.x - 20.0f, item.y - 20.0f, item.x + 20.0f, item.y + 20.0f}, pieces, quads, 2);
            continue;
        }
        batch.AddIcon(item.texture, Ground(item.east, item.north) - eye, {0, 1, 0}, {0, 0, 1},
                      16.6, false);
    }
    batch.End();
    EXPECT_EQ(batch.IconDrawCount(), c.draws) << c.name;
    EXPECT_EQ(batch.IconCount(), c.icons) << c.name;
    EXPECT_EQ(batch.ScreenQuadDrawCount(), c.quadDraws) << c.name;
    EXPECT_EQ(batch.ScreenQuadCount(), 2 * pieces) << c.name;
    // Every kept piece comes back in the second pass only, in its order.
    std::vector<size_t> drawn;
    const float white[4] = {1, 1, 1, 1};
    batch.Draw(true, white, [&](size_t piece) { drawn.push_back(piece); });
    EXPECT_TRUE(drawn.empty());
    batch.Draw(false, white, [&](size_t piece) { drawn.push_back(piece); });
    EXPECT_EQ(drawn.size(), pieces) << c.name;
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_EQ(drawn[i], i);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoiIconBatchTest,
    ::testing::Values(
        BatchCase{"one texture spread out", {{1, -200, 0}, {1, 0, 0}, {1, 200, 0}}, 1, 3},
        BatchCase{"two textures apart", {{1, -200, 0}, {2, 0, 0}, {1, 200, 0}, {2, 0, 200}}, 2, 4},
        BatchCase{"two textures overlapping", {{1, 0, 0}, {2, 5, 0}, {1, 10, 0}}, 3, 3},
        BatchCase{"one texture overlapping itself", {{1, 0, 0}, {1, 5, 0}, {2, 300, 0}}, 2, 3},
        BatchCase{"off the view", {{1, 0, 0}, {2, 5000, 0}, {2, 0, -5000}}, 1, 1},
        BatchCase{"a piece over an icon before it", {{1, 0, 0}, {0, 0, 0, 400, 290}, {1, 200, 0}},
                  2, 2, 2},
        BatchCase{"a piece apart", {{1, 0, 0}, {0, 0, 0, 100, 100}, {1, 200, 0}}, 1, 2, 2},
        BatchCase{"a piece off the view", {{0, 0, 0, -100, 300}, {1, 0, 0}}, 1, 1, 0},
        BatchCase{"pieces apart share draws",
                  {{0, 0, 0, 100, 100}, {0, 0, 0, 300, 100}, {0, 0, 0, 500, 500}}, 0, 0, 2},
        BatchCase{"overlapping pieces", {{0, 0, 0, 100, 100}, {0, 0, 0, 130, 110}}, 0, 0, 4},
        BatchCase{"an icon over a piece before it",
                  {{0, 0, 0, 400, 290}, {1, 0, 0}, {0, 0, 0, 100, 100}}, 1, 1, 4}),
    [](const ::testing::TestParamInfo<BatchCase> &info) {
        std::string name = info.param.name;
        for (char &ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

} // namespace
