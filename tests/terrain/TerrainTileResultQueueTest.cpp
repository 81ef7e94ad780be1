/*
 * Checks the queue that carries loaded tiles from producer threads to the render thread. Push
 * stores a record and, where there is data, a copy in the image or height store; it blocks while
 * the room it needs is taken. ApplyAll on the render thread hands the records to the engine and
 * frees that room, and Discard drops them unapplied. Lowering the running flag and then calling
 * WakeAll makes a blocked push give up.
 */
#include "terrain/TerrainTileResultQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "terrain/CTerrainLodEngine.h"
#include "terrain/TerrainGraphics.h"
#include "terrain/TilePyramid.h"

namespace {

using namespace std::chrono_literals;

// Long enough for a push that would not block to have finished.
constexpr auto kBlockedFor = 200ms;

class ResultQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<CTerrainLodEngine>(std::make_unique<HeadlessTerrainGraphics>());
        ASSERT_TRUE(engine->Init());
        queue().SetRunningFlag(&running);
    }
    void TearDown() override {
        // The flag goes down before the wake, so that a woken push finds the loaders stopped and
        // does not wait again.
        running = false;
        queue().WakeAll();
        engine->FreeNodes();
    }
    TerrainTileResultQueue &queue() { return engine->ResultQueue(); }
    // A push on a producer thread of its own.
    std::future<bool> PushAsync(uint8_t wantsImage, uint8_t wantsHeights) {
        // The future's destructor waits for the thread, so each test must release its blocked push
        // before it ends.
        return std::async(std::launch::async, [=, this] {
            return queue().Push(1, wantsImage, wantsHeights, wantsImage ? image.data() : nullptr,
                                wantsHeights ? heights.data() : nullptr, 0);
        });
    }

    // Declared before the engine, and so destroyed after it, because the engine's queue holds the
    // flag's address.
    std::atomic<bool> running{true};
    std::unique_ptr<CTerrainLodEngine> engine;
    std::vector<uint8_t> image = std::vector<uint8_t>(TerrainTileResultQueue::kImageBytes, 9);
    std::vector<float> heights = std::vector<float>(TerrainTileResultQueue::kGridSamples, 4.0f);
};

TEST_F(ResultQueueTest, TheRecordAfterAFullFrameWaitsForTheRenderThread) {
    for (int i = 0; i < TerrainTileResultQueue::kRecordSlots; ++i)
        ASSERT_TRUE(queue().Push(1, 0, 0, nullptr, nullptr, 0));
    auto blocked = PushAsync(0, 0);
    EXPECT_EQ(std::future_status::timeout, blocked.wait_for(kBlockedFor));
    queue().ApplyAll(*engine);
    EXPECT_TRUE(blocked.get());
    // ApplyAll emptied the full frame, so the one record left is the push that had to wait.
    EXPECT_EQ(1, queue().PendingRecords());
}

TEST_F(ResultQueueTest, FullImageStoreBlocksImagesOnly) {
    for (int i = 0; i < TerrainTileResultQueue::kImageSlots; ++i)
        ASSERT_TRUE(queue().Push(1, 1, 0, image.data(), nullptr, 0));
    auto imagePush = PushAsync(1, 0);
    EXPECT_TRUE(PushAsync(0, 1).get());                      // heights only goes on
    EXPECT_TRUE(queue().Push(1, 1, 0, nullptr, nullptr, 0)); // no image: state 1 at once
    // The image push is still blocked and has no record, so the last one belongs to the push
    // without data. That push needs no image slot, which is why it passes a full store.
    const int noImage = queue().PendingRecords() - 1;
    EXPECT_EQ(TerrainTileResultQueue::kStateNoData, queue().PendingRecord(noImage).imageState);
    EXPECT_EQ(nullptr, queue().PendingRecord(noImage).image);
    EXPECT_EQ(TerrainTileResultQueue::kStateNone, queue().PendingRecord(noImage).heightsState);
    EXPECT_EQ(std::future_status::timeout, imagePush.wait_for(kBlockedFor));
    queue().ApplyAll(*engine);
    EXPECT_TRUE(imagePush.get());
}

TEST_F(ResultQueueTest, ABlockedPushStoresNothingOnceTheLoadersStop) {
    for (int i = 0; i < TerrainTileResultQueue::kHeightSlots; ++i)
        ASSERT_TRUE(queue().Push(1, 0, 1, nullptr, heights.data(), 0));
    auto blocked = PushAsync(0, 1);
    EXPECT_EQ(std::future_status::timeout, blocked.wait_for(kBlockedFor));
    running = false;
    queue().WakeAll();
    EXPECT_FALSE(blocked.get());
    // The refused push added no record: the count is still that of the pushes that filled the
    // height store.
    EXPECT_EQ(TerrainTileResultQueue::kHeightSlots, queue().PendingRecords());
}

TEST_F(ResultQueueTest, ResultsBeforeADiscardAreNeverApplied) {
    CTerrainDiamond *root = engine->Root(5);
    const int64_t id = root->TileId();
    struct Case {
        const char *name;
        bool discard;
        uint8_t expectedState;
    };
    for (const Case &c : {Case{"discarded", true, TerrainHeightGrid::kReset},
                          Case{"applied", false, TerrainHeightGrid::kLoaded}}) {
        SCOPED_TRACE(c.name);
        // Both cases start from kReset, so kLoaded can only come from this round's result. The
        // second case also shows that an earlier Discard does not affect results pushed after it.
        root->grid.state = TerrainHeightGrid::kReset;
        ASSERT_TRUE(queue().Push(id, 0, 1, nullptr, heights.data(), 0));
        if (c.discard)
            queue().Discard();
        queue().ApplyAll(*engine);
        EXPECT_EQ(c.expectedState, root->grid.state);
    }
    // No data for the heights: the tile has no elevation.
    ASSERT_TRUE(queue().Push(id, 0, 1, nullptr, nullptr, 0));
    queue().ApplyAll(*engine);
    EXPECT_EQ(TerrainHeightGrid::kNoElevation, root->grid.state);
}

TEST_F(ResultQueueTest, DiscardReleasesAProducerWaitingForRoom) {
    for (int i = 0; i < TerrainTileResultQueue::kRecordSlots; ++i)
        ASSERT_TRUE(queue().Push(1, 0, 0, nullptr, nullptr, 0));
    auto blocked = PushAsync(0, 0);
    // There is no wait before this call: whether the producer is already blocked or starts only
    // afterwards, its push must succeed.
    queue().Discard();
    EXPECT_TRUE(blocked.get());
}

} // namespace
