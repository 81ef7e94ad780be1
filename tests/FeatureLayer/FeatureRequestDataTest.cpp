#include "FeatureLayer/FeatureRequestData.h"

#include <gtest/gtest.h>

#include "core/FrameValues.h"
#include "render/RequestQueues.h"
#include "scene/VisitPriorityQueue.h"
#include "scenelayer/SceneRequestData.h"

// A layer with loader requests alive refuses to be reclaimed; once its
// requests are gone, by whatever path, it may be.
TEST(LayerRequests, LayerRefusesCleanUpWhileItsRequestsLive) {
    CFeatureLayer features;
    // Released long enough ago: only its requests hold it.
    features.Release();
    g_frameNumber() += 10;
    CSceneLayer scene(MyGUID{});
    FeatureBlockRequestQueue.ResetCutoff();
    FeatureBlockRequestQueue.Push(3.0, new FeatureRequestData(&features, 17));
    TextureRequestQueue.ResetCutoff();
    TextureRequestQueue.Push(2.0, new TextureRequestData(&scene, 99));
    EXPECT_EQ(features.GetPendingRequests().Get(), 1);
    EXPECT_FALSE(features.CanCleanUp());
    EXPECT_EQ(scene.GetPendingRequests().Get(), 1);
    EXPECT_FALSE(scene.CanCleanUp());

    FeatureBlockRequestQueue.SwapBuffers();
    auto *request = static_cast<FeatureRequestData *>(FeatureBlockRequestQueue.Pop());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetBlockID(), 17u);
    EXPECT_EQ(request->GetLayer(), &features);
    delete request; // the loader is done with it
    EXPECT_TRUE(features.CanCleanUp());

    // A scene layer is reclaimed only frames after its release (its own
    // tests show that); here only its count of live requests matters.
    TextureRequestQueue.Clear();
    EXPECT_TRUE(scene.GetPendingRequests().IsIdle());
}
