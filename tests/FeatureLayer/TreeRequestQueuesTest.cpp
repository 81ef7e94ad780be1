#include <gtest/gtest.h>

#include "FeatureLayer/FeatureBlockLoader.h"
#include "render/RequestData.h"
#include "render/RequestQueues.h"
#include "scene/SceneTestWindow.h"

namespace {

// Counts its destruction: a request dropped by a clear is deleted once.
class CountedRequest final : public ItemRequestData {
public:
    explicit CountedRequest(int &deleted) : m_deleted(deleted) {}
    ~CountedRequest() override { ++m_deleted; }
    bool Execute() override { return true; }

private:
    int &m_deleted;
};

class TreeRequestQueuesTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        CInformationTree::SetReleaseHook(&ClearTreeRequestQueues);
    }
    void TearDown() override {
        ClearAllRequestQueues();
        SceneTest::TearDown();
    }
};

TEST_F(TreeRequestQueuesTest, ReleasingTheTreeDropsTheItemAndFeatureBlockRequests) {
    int deleted = 0;
    // Both buffers of each queue hold one request: the front after a swap,
    // the back from the next pass.
    for (RequestQueue *queue : {&ItemRequestQueue, &FeatureBlockRequestQueue}) {
        queue->ResetCutoff();
        queue->Push(2.0, new CountedRequest(deleted));
        queue->SwapBuffers();
        queue->ResetCutoff();
        queue->Push(1.0, new CountedRequest(deleted));
    }
    TextureRequestQueue.ResetCutoff();
    TextureRequestQueue.Push(1.0, new CountedRequest(deleted));

    CInformationTree::Release();
    EXPECT_EQ(4, deleted);
    for (RequestQueue *queue : {&ItemRequestQueue, &FeatureBlockRequestQueue}) {
        queue->SwapBuffers();
        EXPECT_EQ(queue->Pop(), nullptr);
    }
    // The other queues are the scene reset's to empty.
    ClearAllRequestQueues();
    EXPECT_EQ(5, deleted);
}

} // namespace
