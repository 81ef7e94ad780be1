/*
 * Feeds byte-built entity records to CSceneEntity and checks the state that results: stream
 * position, ids, world-space centre and frame, fade-in, visibility and the link to a model.
 * Records are serialized into a buffer, read through a CMemoryStream, and compared with values the
 * tests project to world space themselves. The fade test needs its steps in order, since the model
 * must be in the layer before the entity loads it and the clock must be set before the fade
 * starts.
 */
#include "scenelayer/CSceneEntity.h"

#include <gtest/gtest.h>

#include <memory>

#include "SceneLayerFixture.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "render/RequestQueues.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/SceneRequestData.h"

namespace {

class SceneEntityTest : public test::SceneLayerStoreTest {
protected:
    test::EntityRecord Record(uint32_t model = 5) const {
        test::EntityRecord record;
        // The scene id fills the high 32 bits and the model number the low 32: scene 7 with model
        // 5 gives 0x0000000700000005.
        record.model = (uint64_t(m_sceneId) << 32) | model;
        return record;
    }
    // The unit vector from the translation towards the scene's x axis,
    // probed that far.
    kmt::Vector3D XAxis(const kmt::Vector3D &translate, double probe) const {
        // Both ends are projected before subtracting, so the result is a chord of the curved
        // surface and its direction depends on the probe length.
        kmt::Vector3D origin = translate, ahead = translate + kmt::Vector3D(probe, 0, 0);
        ProjectedToWorld(origin, m_sceneId);
        ProjectedToWorld(ahead, m_sceneId);
        kmt::Vector3D x = ahead - origin;
        x.Normalize();
        return x;
    }
};

// Records follow each other in the page without gaps; version 0 reads none.
TEST_F(SceneEntityTest, RecordsAndVersions) {
    test::Bytes bytes;
    const test::EntityRecord first = Record(1), second = Record(2);
    first.AppendTo(bytes);
    second.AppendTo(bytes);
    CMemoryStream stream(bytes.Get().data(), int32_t(bytes.Size()));
    CSceneEntity a(m_layer.get()), b(m_layer.get());
    EXPECT_EQ(165, a.Read(stream, 1));
    EXPECT_EQ(165, stream.Tell());
    EXPECT_EQ(165, b.Read(stream, 1));
    EXPECT_EQ(330, stream.Tell());
    EXPECT_EQ(second.guid, b.GetID());
    EXPECT_EQ(second.model, b.GetModelID());
    EXPECT_EQ(1u, b.GetGroupID());
    EXPECT_EQ(2, b.GetModelRefCount());
    EXPECT_FLOAT_EQ(10.0f, b.radius());
    kmt::Vector3D centre(test::kCityX, test::kCityY, 10.0);
    ProjectedToWorld(centre, m_sceneId);
    EXPECT_LT((b.GetCenterEP() - centre).Length(), 1e-6);

    // A cut record reads what is there and keeps the rest.
    CMemoryStream cut(bytes.Get().data(), 40);
    CSceneEntity partial(m_layer.get());
    EXPECT_EQ(40, partial.Read(cut, 1));
    EXPECT_EQ(first.guid, partial.GetID());
    EXPECT_EQ(0.0f, partial.radius());

    CMemoryStream again(bytes.Get().data(), int32_t(bytes.Size()));
    CSceneEntity old(m_layer.get());
    EXPECT_EQ(0, old.Read(again, 0));
    EXPECT_EQ(0, again.Tell());
    // With the cutoff reset, a leftover limit cannot be what keeps a request out; the swap below
    // makes pushed requests visible to Pop.
    ModelRequestQueue.ResetCutoff();
    old.LoadResource();
    ModelRequestQueue.SwapBuffers();
    EXPECT_EQ(nullptr, ModelRequestQueue.Pop()) << "a version-0 entity asked for a model";
    EXPECT_EQ(nullptr, old.getModel());
}

// The frame's x direction is probed 100 m out for small entities, their
// radius out for large ones.
TEST_F(SceneEntityTest, FrameProbeDistance) {
    struct Case {
        double radius;
        double probe;
        double other;
    };
    // Each case also names the distance the other rule would give: radius 30 must probe 100 and
    // not 250, radius 250 the reverse.
    for (const Case &c : {Case{30, 100, 250}, Case{250, 250, 100}}) {
        SCOPED_TRACE(c.radius);
        test::EntityRecord record = Record();
        record.radius = c.radius;
        std::unique_ptr<CSceneEntity> entity = ReadEntity(record);
        entity->UpdateTransform();
        const kmt::Matrix4F real = entity->getRealRsMatrixEP();
        // The matrix is stored by columns, so elements 0 to 2 are the x axis and 8 to 10 the third
        // axis.
        const kmt::Vector3D column(real.m[0], real.m[1], real.m[2]);
        const kmt::Vector3D t(record.translate[0], record.translate[1], record.translate[2]);
        EXPECT_LT((column - XAxis(t, c.probe)).Length(), 1e-6);
        // The lower bound shows that the two probes differ by more than the tolerance above, so
        // that check can tell them apart.
        EXPECT_GT((column - XAxis(t, c.other)).Length(), 2e-6);
        // The third column is the local vertical.
        kmt::Vector3D up = t;
        ProjectedToWorld(up, m_sceneId);
        up.Normalize();
        EXPECT_LT((kmt::Vector3D(real.m[8], real.m[9], real.m[10]) - up).Length(), 1e-6);
    }
}

// The fade-in on the injected frame clock, visibility by group and proxy,
// and the loss of the model.
TEST_F(SceneEntityTest, FadeVisibilityAndLostModel) {
    FrameContextScope scope(window.frame);
    window.frame.frameTime = 10000;
    const test::EntityRecord record = Record(9);
    std::unique_ptr<CSceneEntity> entity = ReadEntity(record);
    ASSERT_TRUE(m_layer->AddEntity(entity.get()));
    ASSERT_TRUE(m_layer->AddModel(record.model, CSceneModel::Create(1, m_layer.get(), record.model)));
    entity->LoadResource();
    ASSERT_NE(nullptr, entity->getModel());
    struct Step {
        uint32_t clock;
        float alpha;
    };
    // The fade is linear over 400 ms from the load at 10000: 200/400 gives 0.5 and 399/400 gives
    // 0.9975.
    for (const Step &s : {Step{10000, 0.0f}, Step{10200, 0.5f}, Step{10399, 0.9975f},
                          Step{10400, 1.0f}}) {
        window.frame.frameTime = s.clock;
        EXPECT_FLOAT_EQ(s.alpha, entity->alpha()) << s.clock;
    }
    // A load time of 0 means the fade is over, so alpha stays 1 however far the clock moves on.
    EXPECT_EQ(0u, entity->GetLoadTime());
    window.frame.frameTime = 20000;
    EXPECT_EQ(1.0f, entity->alpha());

    EXPECT_TRUE(entity->IsVisible(1));
    EXPECT_FALSE(entity->IsVisible(0)) << "a group exists";
    // Never read from a record, this entity has neither group nor proxy, and so even an empty mask
    // shows it.
    CSceneEntity bare(m_layer.get());
    EXPECT_TRUE(bare.IsVisible(0));
    CEntityProxy proxy(m_layer.get(), MyGUID::Create());
    bare.SetProxy(&proxy);
    EXPECT_FALSE(bare.IsVisible(0)) << "a proxy exists";
    // The proxy is declared after the entity and destroyed first, so it is detached here to leave
    // no dangling pointer.
    bare.SetProxy(nullptr);

    // The layer tells every user when the model is evicted.
    CSceneModel *model = entity->getModel();
    EXPECT_TRUE(m_layer->RemoveModel(model));
    delete model;
    EXPECT_EQ(nullptr, entity->getModel());
    EXPECT_TRUE(entity->getSubEntities().empty());
    // The test owns the entity, so the layer must drop its pointer before the entity is freed at
    // the end of the scope.
    m_layer->RemoveEntity(entity->GetID());
}

} // namespace
