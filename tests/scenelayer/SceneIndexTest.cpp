#include "scenelayer/CSceneNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../scene/WideView.h"
#include "SceneLayerFixture.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "render/RequestQueues.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/SceneNodeLoader.h"
#include "scenelayer/SceneRequestData.h"
#include "support/TestLoaderScene.h"

namespace {

class SceneIndexTest : public test::SceneLayerStoreTest {
protected:
    void SetUp() override {
        SceneLayerStoreTest::SetUp();
        m_loaderScene.engine = m_engine.get();
    }
    // The node ids the scene-node queue holds, nearest first, after a pass.
    static std::vector<uint32_t> Requested() {
        SceneNodeRequestQueue.SwapBuffers();
        std::vector<uint32_t> ids;
        while (RequestData *request = SceneNodeRequestQueue.Pop()) {
            ids.push_back(static_cast<SceneNodeRequestData *>(request)->GetNodeID());
            delete request;
        }
        return ids;
    }
    void LoadWithLoader(uint32_t nodeId) {
        SceneNodeRequestQueue.ResetCutoff();
        SceneNodeRequestQueue.Push(1.0, new SceneNodeRequestData(m_layer.get(), nodeId));
        SceneNodeRequestQueue.SwapBuffers();
        m_loader.Step(m_loaderScene);
    }

    test::TestLoaderScene m_loaderScene;
    SceneNodeLoader m_loader;
};

// The screen-size rule, the request and its priority, by case.
TEST_F(SceneIndexTest, IsInFrustumRequestsNodesWorthLoading) {
    const kmt::Vector3D centre(6378137.0, 0, 0);
    struct Case {
        const char *name;
        float radius;
        double distance;
        bool requested;
    };
    const Case cases[] = {
        {"radius 10 at 500", 10.0f, 500.0, true},
        {"radius 4 at 500", 4.0f, 500.0, false},
        // d - radius is below 30: judged by radius / 30.
        {"radius 0.2 at 10", 0.2f, 10.0, false},
        {"radius 0.4 at 10", 0.4f, 10.0, true},
    };
    uint32_t id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CSceneNode node(++id, centre, c.radius, m_layer->GetRootNode(), m_layer.get());
        const kmt::Vector3D eye = centre + kmt::Vector3D(0, c.distance, 0);
        WideView view(eye);
        CullingViewScope scope(&view);
        PublishEyePosition(eye);
        SceneNodeRequestQueue.ResetCutoff();
        bool inside = false;
        EXPECT_FALSE(node.IsInFrustum(inside));
        EXPECT_TRUE(inside); // the wide view holds it whole
        EXPECT_NEAR(c.distance, node.GetEyeDistance(), 1e-3);
        if (c.requested) {
            EXPECT_EQ(c.distance, SceneNodeRequestQueue.GetCutoff());
        }
        EXPECT_EQ(c.requested ? std::vector<uint32_t>{id} : std::vector<uint32_t>{}, Requested());
    }
    // Beyond the cutoff a node that is not loaded is not requested.
    CSceneNode far(200, centre, 10.0, m_layer->GetRootNode(), m_layer.get());
    const kmt::Vector3D eye = centre + kmt::Vector3D(0, 500, 0);
    WideView view(eye);
    CullingViewScope scope(&view);
    PublishEyePosition(eye);
    SceneNodeRequestQueue.ResetCutoff();
    SceneNodeRequestQueue.Push(100.0, new SceneNodeRequestData(m_layer.get(), 7));
    bool inside = false;
    EXPECT_FALSE(far.IsInFrustum(inside));
    EXPECT_EQ(std::vector<uint32_t>{7}, Requested());
    // The root passes the view and size tests always: requested at |eye|.
    SceneNodeRequestQueue.ResetCutoff();
    inside = false;
    EXPECT_FALSE(m_layer->GetRootNode()->IsInFrustum(inside));
    EXPECT_FLOAT_EQ(float(eye.Length()), float(SceneNodeRequestQueue.GetCutoff()));
    EXPECT_EQ(std::vector<uint32_t>{1}, Requested());
    // Outside the view: neither stamped nor requested.
    WideView away(eye);
    const_cast<double *>(away.FrustumPlane(0))[3] = -1e12;
    CullingViewScope awayScope(&away);
    SceneNodeRequestQueue.ResetCutoff();
    inside = false;
    EXPECT_FALSE(far.IsInFrustum(inside));
    EXPECT_TRUE(Requested().empty());
}

// The root's page names children A and B and holds a record for A: both
// the root and A load, B waits; only the root's page can be paged out, and
// paging it out releases A with it.
TEST_F(SceneIndexTest, PageOfRootAndOneChild) {
    test::IndexPage page(2);
    test::EntityRecord inRoot, inA;
    page.Node(1, {inRoot}, {{2}, {3}}).Node(2, {inA}, {});
    PutPage(m_sceneId, 1, page.Blob());
    const int32_t liveBefore = CSceneNode::LiveCount();
    LoadWithLoader(1);
    CSceneNode *root = m_layer->GetRootNode();
    ASSERT_EQ(CSceneNode::kLoaded, root->GetState());
    const std::vector<CSceneNode *> children = root->GetChildList();
    ASSERT_EQ(2u, children.size());
    CSceneNode *a = children[0], *b = children[1];
    EXPECT_EQ(CSceneNode::kLoaded, a->GetState());
    EXPECT_EQ(CSceneNode::kNotLoaded, b->GetState());
    EXPECT_TRUE(root->CanCleanUp());
    EXPECT_FALSE(a->CanCleanUp());
    EXPECT_FALSE(b->CanCleanUp());
    EXPECT_EQ(liveBefore + 2, CSceneNode::LiveCount());
    EXPECT_EQ(2u, m_layer->GetEntityCount());
    EXPECT_EQ(m_layer->GetEntity(inA.guid), a->GetEntitylist().at(0));

    a->OnCleanUp();
    EXPECT_EQ(CSceneNode::kLoaded, a->GetState());
    EXPECT_EQ(liveBefore + 2, CSceneNode::LiveCount());

    root->OnCleanUp();
    EXPECT_EQ(CSceneNode::kNotLoaded, root->GetState());
    EXPECT_EQ(liveBefore, CSceneNode::LiveCount());
    EXPECT_EQ(0u, m_layer->GetEntityCount());
    EXPECT_EQ(nullptr, m_layer->FindNode(2));
    // A request queued for A before the release finds nothing to read.
    PutPage(m_sceneId, 2, page.Blob());
    LoadWithLoader(2);
    EXPECT_EQ(CSceneNode::kNotLoaded, root->GetState());
}

// A page holding one GUID twice: the node keeps both, the layer the first;
// releasing the page never unregisters the original through its twin, nor
// unbinds its proxy.
TEST_F(SceneIndexTest, DuplicateGuidInPages) {
    test::EntityRecord original;
    test::EntityRecord twin = original;
    test::IndexPage rootPage(1);
    rootPage.Node(1, {original}, {{2}});
    PutPage(m_sceneId, 1, rootPage.Blob());
    test::IndexPage childPage(1);
    childPage.Node(2, {twin}, {});
    PutPage(m_sceneId, 2, childPage.Blob());

    CEntityProxy *proxy = m_layer->GetEntityProxy(original.guid);
    ASSERT_NE(nullptr, proxy);
    CSceneEntity *registered = m_layer->GetEntity(original.guid);
    ASSERT_NE(nullptr, registered);
    EXPECT_EQ(registered, proxy->GetEntity());
    EXPECT_EQ(proxy, registered->getEntityProxy());

    LoadWithLoader(2);
    CSceneNode *child = m_layer->FindNode(2);
    ASSERT_NE(nullptr, child);
    ASSERT_EQ(CSceneNode::kLoaded, child->GetState());
    ASSERT_EQ(1u, child->GetEntitylist().size());
    EXPECT_NE(registered, child->GetEntitylist()[0]);
    EXPECT_EQ(registered, m_layer->GetEntity(original.guid));

    child->OnCleanUp();
    EXPECT_EQ(CSceneNode::kNotLoaded, child->GetState());
    EXPECT_EQ(registered, m_layer->GetEntity(original.guid));
    EXPECT_EQ(registered, proxy->GetEntity());
}

// A root page that cannot be unpacked: the host's synchronous load leaves
// the root to the loader, which fails it; a failed root gives no proxy and
// is not fetched again.
TEST_F(SceneIndexTest, FailedRootGivesNoProxy) {
    std::vector<uint8_t> damaged = test::IndexPage(1).Node(1, {}, {}).Blob();
    damaged[2] ^= 1;
    PutPage(m_sceneId, 1, damaged);
    EXPECT_NE(nullptr, m_layer->GetEntityProxy(MyGUID::Create()));
    EXPECT_EQ(CSceneNode::kNotLoaded, m_layer->GetRootNode()->GetState());
    LoadWithLoader(1);
    EXPECT_EQ(CSceneNode::kFailed, m_layer->GetRootNode()->GetState());
    EXPECT_EQ(nullptr, m_layer->GetEntityProxy(MyGUID::Create()));
    const std::vector<uint8_t> good = test::IndexPage(1).Node(1, {}, {}).Blob();
    PutPage(m_sceneId, 1, good);
    LoadWithLoader(1);
    EXPECT_EQ(CSceneNode::kFailed, m_layer->GetRootNode()->GetState());
}

// A node the memory monitor has taken out of its queue but not yet cleaned
// up, dropped meanwhile by a reset: it is parked, not freed, and its own
// clean-up frees it; the layer waits for it.
TEST_F(SceneIndexTest, NodeClaimedByTheMonitorOutlivesAReset) {
    test::IndexPage rootPage(1);
    rootPage.Node(1, {}, {{2}});
    PutPage(m_sceneId, 1, rootPage.Blob());
    test::IndexPage childPage(1);
    childPage.Node(2, {test::EntityRecord{}}, {{3}});
    PutPage(m_sceneId, 2, childPage.Blob());
    LoadWithLoader(1);
    LoadWithLoader(2);
    CSceneNode *child = m_layer->FindNode(2);
    ASSERT_NE(nullptr, child);
    ASSERT_TRUE(child->CanCleanUp()); // the monitor's claim
    const int32_t live = CSceneNode::LiveCount();
    m_layer->Reset();
    EXPECT_EQ(nullptr, m_layer->FindNode(2));
    EXPECT_EQ(live - 1, CSceneNode::LiveCount()) << "the grandchild is freed, the child parked";
    m_layer->Release();
    window.frame.frameNumber += 10;
    FrameContextScope scope(window.frame);
    EXPECT_FALSE(m_layer->CanCleanUp());
    child->OnCleanUp();
    EXPECT_EQ(live - 2, CSceneNode::LiveCount());
    EXPECT_TRUE(m_layer->CanCleanUp());
}

} // namespace
