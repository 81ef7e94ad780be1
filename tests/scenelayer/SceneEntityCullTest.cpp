#include "scenelayer/CSceneEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/CullingView.h"
#include "core/FrameValues.h"
#include "render/RequestQueues.h"
#include "scenelayer/CEntityProxy.h"
#include "scene/CMemoryStream.h"
#include "scene/CullVisitor.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/SceneEntityScheduling.h"
#include "support/OffscreenTarget.h"
#include "support/ScenePages.h"

namespace {

// A box-shaped view around the world origin, where every entity of an
// unregistered scene lies; `crossing` puts a side plane through it.
class BoxView : public CullingView {
public:
    explicit BoxView(bool crossing) {
        const double planes[5][4] = {{-1, 0, 0, 1e7},
                                     {1, 0, 0, 1e7},
                                     {0, 1, 0, crossing ? 0.0 : 1e7},
                                     {0, -1, 0, 1e7},
                                     {0, 0, 1, 1e7}};
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < 4; ++k)
                m_frustumPlanes[i][k] = planes[i][k];
    }
};

enum class Filed { None, Opaque, Transparent, Water };

// One entity culled and scheduled in a view on a frame clock of our own;
// the eye lies on the x axis at the entity's distance.
struct Case {
    const char *name;
    uint8_t type = CSceneModel::kBuilding;
    float radius = 10.0f;
    float distance = 100.0f;
    bool crossing = false;
    // Milliseconds since the last query and its sample count.
    std::optional<uint32_t> queriedAgo;
    uint32_t samples = 0;
    bool kept = true;
    bool queried = false;
    Filed filed = Filed::Opaque;
    // A bound proxy's colour (alpha in the top byte).
    std::optional<uint32_t> proxyColor;
};

class SceneEntityCullTest : public ::testing::Test {
protected:
    static constexpr uint32_t kNow = 100000;
    static constexpr uint32_t kSceneId = 7;

    void SetUp() override {
        ASSERT_TRUE(m_target.IsValid());
        ClearAllRequestQueues();
        m_scope.emplace(m_frame);
        m_frame.frameTime = kNow;
    }
    void TearDown() override {
        m_scope.reset();
        ClearAllRequestQueues();
    }
    std::unique_ptr<CSceneEntity> Entity(uint64_t model, uint8_t type, float radius) {
        test::EntityRecord record;
        record.model = model;
        record.radius = radius;
        record.type = type;
        test::Bytes bytes;
        record.AppendTo(bytes);
        CMemoryStream stream(bytes.Get().data(), int32_t(bytes.Size()));
        auto entity = std::make_unique<CSceneEntity>(&m_layer);
        EXPECT_EQ(CSceneEntity::kRecordBytes, entity->Read(stream, 1));
        if (!m_layer.IsModelLoaded(model)) {
            m_lastModel = CSceneModel::Create(type, &m_layer, model);
            m_layer.AddModel(model, m_lastModel);
        }
        return entity;
    }
    // A node holding one entity of the record, as a page makes it.
    std::unique_ptr<CSceneNode> NodeWithEntity(uint64_t model, uint8_t type, float radius) {
        test::EntityRecord record;
        record.model = model;
        record.radius = radius;
        record.type = type;
        test::Bytes bytes;
        bytes.Put(int32_t(1));
        record.AppendTo(bytes);
        bytes.Put(int32_t(0));
        auto node = std::make_unique<CSceneNode>(1, nullptr, &m_layer);
        CMemoryStream stream(bytes.Get().data(), int32_t(bytes.Size()));
        SceneNodeMap nodes;
        EXPECT_TRUE(node->ReadNode(stream, nodes, 1));
        if (!m_layer.IsModelLoaded(model)) {
            m_lastModel = CSceneModel::Create(type, &m_layer, model);
            m_layer.AddModel(model, m_lastModel);
        }
        return node;
    }
    // The node's cull pass over its entities; true when one was kept.
    static bool NodePass(CSceneNode &node, CullVisitor &visitor) {
        ScopedLock lock(node);
        node.CullEntitiesWhileLocked(visitor);
        return !visitor.FrameEntities().empty();
    }
    static Filed Where(const CullVisitor &visitor, const IDrawable *drawable) {
        const auto in = [&](const std::vector<IDrawable *> &queue) {
            return std::find(queue.begin(), queue.end(), drawable) != queue.end();
        };
        if (in(visitor.GetOpaqueQueue()))
            return Filed::Opaque;
        if (in(visitor.GetTransparentQueue()))
            return Filed::Transparent;
        if (in(visitor.GetWaterQueue()))
            return Filed::Water;
        return Filed::None;
    }

    test::OffscreenTarget m_target{8, 8};
    FrameContext m_frame;
    std::optional<FrameContextScope> m_scope;
    CSceneLayer m_layer{MyGUID{}};
    // The model Entity made last.
    CSceneModel *m_lastModel = nullptr;
};

TEST_F(SceneEntityCullTest, CullAndScheduleCases) {
    const auto at = [](float distance, float radius) {
        Case c;
        c.distance = distance;
        c.radius = radius;
        return c;
    };
    std::vector<Case> cases;
    {
        Case c = at(0.5f, 1.0f);
        c.name = "radius 1 at 0.5 m: screen size 1";
        cases.push_back(c);
        c = at(60.0f, 0.5f);
        c.name = "radius 0.5 at 60 m: too small";
        c.kept = false;
        c.filed = Filed::None;
        cases.push_back(c);
        // A new building far out waits for its first query: these two were
        // queried 2000 ms ago, so only the distance decides.
        c = at(5000.0f, 100.0f);
        c.name = "at the visible distance";
        c.queriedAgo = 2000;
        cases.push_back(c);
        c = at(5000.5f, 100.0f);
        c.name = "beyond the visible distance";
        c.queriedAgo = 2000;
        c.kept = false;
        c.filed = Filed::None;
        cases.push_back(c);
    }
    for (auto [name, ago, samples, distance, kept] :
         {std::tuple{"1 sample 1999 ms ago at 401 m: hidden", 1999u, 1u, 401.0f, false},
          std::tuple{"2 samples 1999 ms ago at 401 m", 1999u, 2u, 401.0f, true},
          std::tuple{"1 sample 1999 ms ago at 400 m", 1999u, 1u, 400.0f, true},
          std::tuple{"1 sample 2000 ms ago at 401 m: drawn, not yet due", 2000u, 1u, 401.0f,
                     true}}) {
        Case c = at(distance, 20.0f);
        c.name = name;
        c.queriedAgo = ago;
        c.samples = samples;
        c.kept = kept;
        c.filed = kept ? Filed::Opaque : Filed::None;
        cases.push_back(c);
    }
    {
        Case c = at(1000.0f, 20.0f);
        c.name = "new and far: hidden until its first query is due";
        c.kept = false;
        c.filed = Filed::None;
        cases.push_back(c);
        c = at(1000.0f, 20.0f);
        c.name = "due and wholly in view: queried";
        c.queriedAgo = 2001;
        c.samples = 500;
        c.queried = true;
        cases.push_back(c);
        c.name = "due but crossing the view: never queried";
        c.crossing = true;
        c.queried = false;
        cases.push_back(c);
        c = at(50.0f, 20.0f);
        c.name = "water: queried every frame";
        c.type = CSceneModel::kWater;
        c.queried = true;
        c.filed = Filed::Water;
        cases.push_back(c);
        c = at(799.0f, 20.0f);
        c.name = "billboard at 799 m";
        c.type = CSceneModel::kBillboard;
        c.filed = Filed::Transparent;
        cases.push_back(c);
        c = at(800.0f, 20.0f);
        c.name = "billboard at 800 m";
        c.type = CSceneModel::kBillboard;
        c.filed = Filed::Opaque;
        cases.push_back(c);
        c = at(100.0f, 20.0f);
        c.name = "proxy of alpha 254: transparent";
        c.proxyColor = 0xFE0000FFu;
        c.filed = Filed::Transparent;
        cases.push_back(c);
        c.name = "proxy of alpha 255: opaque";
        c.proxyColor = 0xFF0000FFu;
        c.filed = Filed::Opaque;
        cases.push_back(c);
    }
    uint64_t nextModel = 1;
    // A model in the memory monitor's queue (stamped before) is filed from
    // what the cull step noted; one in no queue (just loaded, or on its way
    // out) by the entity itself. A node takes most steps from the copies it
    // keeps of its entities' state: there the entity has had two passes
    // already (the first attached its model, the second copied it), and the
    // case's proxy and query result come after them, so the node must see
    // them. All file alike.
    enum class Mode { kOwnStep, kOwnStepQueued, kNodeCopy, kNodeCopyQueued };
    for (const Mode mode : {Mode::kOwnStep, Mode::kOwnStepQueued, Mode::kNodeCopy,
                            Mode::kNodeCopyQueued}) {
        const bool queued = mode == Mode::kOwnStepQueued || mode == Mode::kNodeCopyQueued;
        const bool inNode = mode == Mode::kNodeCopy || mode == Mode::kNodeCopyQueued;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(queued ? "model in the monitor's queue" : "model in no queue");
            SCOPED_TRACE(inNode ? "a node's pass" : "the entity's own step");
            const uint64_t model = (uint64_t(kSceneId) << 32) | nextModel++;
            std::unique_ptr<CSceneNode> node;
            std::unique_ptr<CSceneEntity> own;
            if (inNode)
                node = NodeWithEntity(model, c.type, c.radius);
            else
                own = Entity(model, c.type, c.radius);
            CSceneEntity *entity = inNode ? node->GetEntitylist().at(0) : own.get();
            if (queued)
                m_lastModel->Active(1);
            // The entity's centre is the origin: the eye stands off along x.
            m_frame.eyePosition[0] = kmt::Vector3D(double(c.distance) + c.radius, 0, 0);
            BoxView view(c.crossing);
            g_cullingView() = &view;
            // The first pass attaches the model, the second copies the
            // entity with it.
            for (int warm = 0; inNode && warm < 2; ++warm) {
                CullVisitor first;
                ModelRequestQueue.ResetCutoff();
                NodePass(*node, first);
                ScheduleSceneEntities(76, first);
            }
            std::optional<CEntityProxy> proxy;
            if (c.proxyColor) {
                if (!inNode) {
                    ASSERT_TRUE(m_layer.AddEntity(entity));
                }
                proxy.emplace(&m_layer, entity->GetID());
                proxy->Active(entity);
                proxy->SetColor(*c.proxyColor);
            }
            if (c.queriedAgo)
                entity->SetOcclusionResult(c.samples, int32_t(kNow - *c.queriedAgo));
            CullVisitor visitor;
            ModelRequestQueue.ResetCutoff();
            EXPECT_EQ(c.kept, inNode ? NodePass(*node, visitor) : entity->Cull(&visitor, false));
            g_cullingView() = nullptr;
            const auto &occluders = visitor.GetOccluders();
            EXPECT_EQ(c.queried,
                      std::find(occluders.begin(), occluders.end(), entity) != occluders.end());
            ScheduleSceneEntities(77, visitor);
            EXPECT_TRUE(visitor.FrameEntities().empty());
            EXPECT_EQ(c.filed, Where(visitor, entity));
            if (c.kept) {
                EXPECT_EQ(77u, entity->getModel()->GetLastTime()) << "model stamped in use";
            }
            if (proxy) {
                proxy->Unbind(entity);
                if (!inNode)
                    m_layer.RemoveEntity(entity->GetID());
            }
        }
    }
}

// The memory monitor evicts a model between two passes of a node whose copy
// of its entity named the model: the next pass lets go of it (the entity
// asks for its model again) instead of filing a freed one.
TEST_F(SceneEntityCullTest, ANodeLetsGoOfAnEvictedModel) {
    const uint64_t model = (uint64_t(kSceneId) << 32) | 600;
    std::unique_ptr<CSceneNode> node = NodeWithEntity(model, CSceneModel::kBuilding, 10.0f);
    CSceneEntity *entity = node->GetEntitylist().at(0);
    m_lastModel->Active(1);
    m_frame.eyePosition[0] = kmt::Vector3D(110, 0, 0);
    BoxView view(false);
    g_cullingView() = &view;
    const auto pass = [&] {
        CullVisitor visitor;
        ModelRequestQueue.ResetCutoff();
        NodePass(*node, visitor);
        ScheduleSceneEntities(2, visitor);
        return Where(visitor, entity);
    };
    EXPECT_EQ(Filed::Opaque, pass()) << "the first pass attaches the model";
    EXPECT_EQ(Filed::Opaque, pass()) << "the second files it from the node's copy";
    // As the monitor does: out of its queue, then cleaned up (deleted).
    m_lastModel->DetachQueue();
    m_lastModel->OnCleanUp();
    EXPECT_FALSE(m_layer.IsModelLoaded(model));
    EXPECT_EQ(Filed::None, pass());
    EXPECT_EQ(nullptr, entity->getModel());
    g_cullingView() = nullptr;
}

// Masks: the view's bits against the layer's and the group's.
TEST_F(SceneEntityCullTest, Masks) {
    const uint64_t model = (uint64_t(kSceneId) << 32) | 99;
    std::unique_ptr<CSceneEntity> entity = Entity(model, CSceneModel::kBuilding, 10.0f);
    m_frame.eyePosition[0] = kmt::Vector3D(110, 0, 0);
    BoxView view(false);
    g_cullingView() = &view;
    CullVisitor visitor;
    visitor.SetViewMask(2);
    EXPECT_TRUE(entity->Cull(&visitor, false));
    m_layer.SetGroupVisiability(entity->GetGroupID(), 1);
    EXPECT_FALSE(entity->Cull(&visitor, false)) << "group hides it in view 2";
    m_layer.SetGroupVisiability(entity->GetGroupID(), 255);
    m_layer.SetVisibleMask(1);
    EXPECT_FALSE(entity->Cull(&visitor, false)) << "layer hides it in view 2";
    g_cullingView() = nullptr;
    ScheduleSceneEntities(1, visitor);
}

// A node's entities are classified from the spheres it keeps for its cull
// pass; an entity whose radius grows (its model baked into its frame) is
// classified by the new one at the next pass.
TEST_F(SceneEntityCullTest, ANodeCullsItsEntitiesByTheirCurrentSpheres) {
    const uint64_t model = (uint64_t(kSceneId) << 32) | 500;
    test::EntityRecord first, second;
    first.model = second.model = model;
    first.radius = second.radius = 10.0;
    test::Bytes bytes;
    bytes.Put(int32_t(2));
    first.AppendTo(bytes);
    second.AppendTo(bytes);
    bytes.Put(int32_t(0));
    CSceneNode node(1, nullptr, &m_layer);
    {
        CMemoryStream stream(bytes.Get().data(), int32_t(bytes.Size()));
        SceneNodeMap nodes;
        ASSERT_TRUE(node.ReadNode(stream, nodes, 1));
    }
    m_layer.AddModel(model, CSceneModel::Create(CSceneModel::kBuilding, &m_layer, model));
    const std::vector<CSceneEntity *> entities = node.GetEntitylist();
    ASSERT_EQ(2u, entities.size());
    // Both entities lie at the origin; the view begins 20 m beside it.
    class BesideView : public CullingView {
    public:
        BesideView() {
            const double planes[5][4] = {
                {-1, 0, 0, 1e7}, {1, 0, 0, 1e7}, {0, 1, 0, -20}, {0, -1, 0, 1e7}, {0, 0, 1, 1e7}};
            for (int i = 0; i < 5; ++i)
                for (int k = 0; k < 4; ++k)
                    m_frustumPlanes[i][k] = planes[i][k];
        }
    } view;
    m_frame.eyePosition[0] = kmt::Vector3D(0, 100, 0);
    g_cullingView() = &view;
    const auto pass = [&] {
        CullVisitor visitor;
        {
            ScopedLock lock(node);
            node.CullEntitiesWhileLocked(visitor);
        }
        std::vector<IDrawable *> kept = visitor.FrameEntities();
        ScheduleSceneEntities(1, visitor);
        return kept;
    };
    EXPECT_TRUE(pass().empty()) << "both wholly outside the view";
    {
        ScopedLock lock(*entities[1]);
        entities[1]->setRadius(30.0f);
    }
    EXPECT_EQ(std::vector<IDrawable *>{entities[1]}, pass()) << "the grown one reaches in";
    {
        ScopedLock lock(*entities[1]);
        entities[1]->setRadius(10.0f);
    }
    EXPECT_TRUE(pass().empty()) << "and out again";
    g_cullingView() = nullptr;
}

} // namespace
