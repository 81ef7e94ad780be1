/*
 * Tests a request queue with two buffers: a pass pushes into the back one while the loader pops
 * from the front one, and SwapBuffers() hands the requests over. ResetCutoff() opens a pass, and a
 * push is kept only if its priority is below that of the last one kept, so later entries are
 * nearer and are popped first. The queue owns what it is given and deletes what it refuses, finds
 * stale or clears. A counter per layer follows the requests pending, which is how the tests notice
 * a lost one.
 */
#include "render/RequestQueue.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "render/RequestData.h"
#include "render/RequestQueues.h"

namespace {

// A layer-bound request that remembers its priority and counts its deletions.
class CountedRequest : public LayerRequestData {
public:
    CountedRequest(PendingRequestCounter &counter, double priority, int *deletions)
        : LayerRequestData(counter), priority(priority), m_deletions(deletions) {}
    // Counts through a pointer, so the number can still be read after the request is gone.
    ~CountedRequest() override { ++*m_deletions; }
    const double priority;

private:
    int *m_deletions;
};

class RequestQueueTest : public ::testing::Test {
protected:
    RequestData *Make(double priority) { return new CountedRequest(layer, priority, &deletions); }
    // Pop() hands over ownership, and the unique_ptr deletes the request once its priority is
    // read. -1.0 stands for an empty queue, as no test pushes a negative priority.
    double PopPriority() {
        std::unique_ptr<RequestData> request(queue.Pop());
        return request ? static_cast<CountedRequest *>(request.get())->priority : -1.0;
    }

    // The counter and deletions are declared before the queue and so destroyed after it: requests
    // that the queue still holds at its end can reach both.
    PendingRequestCounter layer;
    int deletions = 0;
    RequestQueue queue;
};

} // namespace

TEST_F(RequestQueueTest, FreshQueueRefusesEveryPush) {
    // Before the first ResetCutoff() no priority is low enough, not even 0.0. Push() has taken
    // ownership by then, so the refused requests are deleted rather than leaked.
    queue.Push(0.0, Make(0.0));
    queue.Push(5.0, Make(5.0));
    EXPECT_EQ(deletions, 2);
    EXPECT_EQ(layer.Get(), 0);
    EXPECT_EQ(queue.GetBackCount(), 0u);
}

TEST_F(RequestQueueTest, NearerPushesAreKeptAndPopNearestFirstAfterTheSwap) {
    queue.ResetCutoff();
    queue.Push(7.0, Make(7.0));
    queue.Push(5.0, Make(5.0));
    EXPECT_EQ(layer.Get(), 2);
    EXPECT_EQ(queue.Pop(), nullptr) << "the pass's requests are still in the back buffer";
    queue.SwapBuffers();
    EXPECT_EQ(PopPriority(), 5.0);
    EXPECT_EQ(PopPriority(), 7.0);
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(layer.Get(), 0);
}

TEST_F(RequestQueueTest, PushesNotBelowTheCutoffAreRefusedAndDeleted) {
    struct Case {
        double first, second;
        size_t kept;
    } cases[] = {
        {5.0, 7.0, 1},                                      // farther than the last kept
        {5.0, 5.0, 1},                                      // equal to the cutoff
        {5.0, std::numeric_limits<double>::quiet_NaN(), 1}, // NaN never passes
        {7.0, 5.0, 2},
    };
    for (const Case &c : cases) {
        RequestQueue fresh;
        int refused = 0;
        fresh.ResetCutoff();
        fresh.Push(c.first, new CountedRequest(layer, c.first, &refused));
        fresh.Push(c.second, new CountedRequest(layer, c.second, &refused));
        EXPECT_EQ(fresh.GetBackCount(), c.kept) << c.first << " then " << c.second;
        EXPECT_EQ(refused, int(2 - c.kept));
        // The refused count is declared after the queue and dies before it. The kept requests
        // write to it when deleted, so they have to go while it still exists.
        fresh.Clear();
    }
    EXPECT_EQ(layer.Get(), 0);
}

TEST_F(RequestQueueTest, SwapDiscardsStaleFrontAndEmptyPassesKeepItOnce) {
    queue.ResetCutoff();
    queue.Push(3.0, Make(3.0));
    queue.Push(2.0, Make(2.0));
    queue.SwapBuffers();
    // A new pass with requests replaces what the loader did not take.
    queue.ResetCutoff();
    queue.Push(9.0, Make(9.0));
    queue.SwapBuffers();
    // The requests 3.0 and 2.0 were never popped, and the swap deletes them when 9.0 takes their
    // place.
    EXPECT_EQ(deletions, 2);
    EXPECT_EQ(queue.GetFrontCount(), 1u);
    // One empty pass keeps the front, the second in a row empties it.
    queue.ResetCutoff();
    queue.SwapBuffers();
    EXPECT_EQ(queue.GetFrontCount(), 1u);
    queue.ResetCutoff();
    queue.SwapBuffers();
    EXPECT_EQ(queue.GetFrontCount(), 0u);
    EXPECT_EQ(layer.Get(), 0);
}

TEST_F(RequestQueueTest, ClearKeepsTheCutoff) {
    queue.ResetCutoff();
    queue.Push(4.0, Make(4.0));
    queue.Clear();
    EXPECT_EQ(layer.Get(), 0);
    queue.Push(6.0, Make(6.0));
    EXPECT_EQ(queue.GetBackCount(), 0u) << "still judged against the cutoff of 4";
    queue.Push(3.0, Make(3.0));
    EXPECT_EQ(queue.GetBackCount(), 1u);
}

// Whichever path deletes a layer's requests (refusal, pop, stale at a swap,
// clear, the queue's destruction), the counter returns to 0.
TEST_F(RequestQueueTest, PendingCounterReturnsToZeroOnEveryPath) {
    {
        RequestQueue owned;
        owned.ResetCutoff();
        // 8.5 is not below 8 and is deleted at once (1). The pop deletes 8 (2), the second swap
        // drops 10 and 9 (4), and the destructor deletes 1.0 from the front and 0.5 from the back
        // (6).
        for (double p : {10.0, 9.0, 8.0, 8.5})
            owned.Push(p, Make(p));
        owned.SwapBuffers();
        delete owned.Pop();
        owned.ResetCutoff();
        owned.Push(1.0, Make(1.0));
        owned.SwapBuffers(); // the two left in the front are stale
        owned.ResetCutoff();
        owned.Push(0.5, Make(0.5));
        EXPECT_EQ(layer.Get(), 2);
    } // destruction clears
    EXPECT_EQ(layer.Get(), 0);
    EXPECT_EQ(deletions, 6);
}

TEST_F(RequestQueueTest, NullRequestLowersTheCutoffAndPopsAsEmpty) {
    queue.ResetCutoff();
    queue.Push(2.0, nullptr);
    // The null push was kept like any other and set the cutoff to 2.0, and an equal priority does
    // not pass.
    EXPECT_FALSE(queue.WouldAccept(2.0));
    queue.SwapBuffers();
    EXPECT_EQ(queue.Pop(), nullptr);
}

TEST(RequestQueues, PassCallsReachAllSixQueues) {
    RequestQueue *queues[] = {&TextureRequestQueue,      &OverlayRequestQueue,
                              &SceneNodeRequestQueue,    &ModelRequestQueue,
                              &FeatureBlockRequestQueue, &ItemRequestQueue};
    PendingRequestCounter layer;
    int deletions = 0;
    BeginRequestPass();
    for (RequestQueue *queue : queues)
        queue->Push(1.0, new CountedRequest(layer, 1.0, &deletions));
    EndRequestPass();
    for (RequestQueue *queue : queues)
        EXPECT_EQ(queue->GetFrontCount(), 1u);
    // The queues are global, while the counter and deletions are locals that the requests refer
    // to, so nothing may stay queued when the test returns.
    ClearAllRequestQueues();
    EXPECT_EQ(layer.Get(), 0);
    EXPECT_EQ(deletions, 6);
}
