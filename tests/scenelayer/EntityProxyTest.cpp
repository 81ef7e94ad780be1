/*
 * Exercises the proxy that lays its own placement, colour and visibility over an entity of a
 * layer: its saved record, its binding, its matrix, and how the layer lets go of a model. A proxy
 * is made from a layer and an entity id, and finds the entity once that is registered with the
 * layer. The tests keep ownership of their entities, so each one that registers an entity takes it
 * out of the layer again before the pointer frees it.
 */
#include "scenelayer/CEntityProxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "SceneLayerFixture.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"

namespace {

class EntityProxyTest : public test::SceneLayerStoreTest {
protected:
    // The second argument comes back as the entity's radius, which BindingAndReset uses to tell a
    // bound proxy from an unbound one.
    std::unique_ptr<CSceneEntity> Entity(uint32_t model = 5) { return ReadEntity(model, 42.0); }
};

// The record keeps the second angle first; a round trip keeps every field
// and marks the loaded proxy changed.
TEST_F(EntityProxyTest, RecordRoundTrip) {
    std::unique_ptr<CSceneEntity> entity = Entity();
    ASSERT_TRUE(m_layer->AddEntity(entity.get()));
    // The entity is already registered, so the proxy finds it without a call to Active.
    CEntityProxy proxy(m_layer.get(), entity->GetID());
    ASSERT_EQ(entity.get(), proxy.GetEntity());
    proxy.SetRotation(90, 0, 0);
    float a = 0, b = 0, c = 0;
    proxy.GetRotation(a, b, c);
    EXPECT_EQ(90.0f, a);
    EXPECT_EQ(0.0f, b);
    EXPECT_EQ(0.0f, c);
    proxy.SetColor(0x80FF0000u);
    proxy.SetPosition(kmt::Vector3D(test::kCityX + 5, test::kCityY - 7, 12));
    proxy.SetVisibleMask(6);
    proxy.SetGroupID(77);
    proxy.SetScale(2, 3, 4);
    EXPECT_TRUE(proxy.IsDirty());

    CMemoryStream out;
    const int32_t bytes = proxy.Save(out);
    const std::string id = proxy.GetID();
    // The part before the id text is 82 bytes: the version byte, the GUID, 29 bytes up to the
    // group id at offset 46, the angles at 54 with the scale behind them, and the text's count at
    // 78.
    EXPECT_EQ(1 + 16 + 4 + 24 + 1 + 8 + 24 + 4 + int32_t(id.size()), bytes);
    float angles[3];
    std::memcpy(angles, out.GetData() + 1 + 16 + 4 + 24 + 1 + 8, sizeof angles);
    EXPECT_EQ(0.0f, angles[0]);
    EXPECT_EQ(90.0f, angles[1]);
    EXPECT_EQ(0.0f, angles[2]);

    CMemoryStream in(out.GetData(), bytes);
    // This layer holds no entities, so the values checked below come from the record alone. It is
    // declared before the loaded proxy and therefore outlives it.
    CSceneLayer other{MyGUID{}};
    std::unique_ptr<CEntityProxy> loaded(CEntityProxy::Load(in, &other));
    ASSERT_TRUE(loaded);
    // Load must use up exactly what Save wrote, or a record following in the same stream would be
    // read from the wrong place.
    EXPECT_EQ(bytes, in.Tell());
    EXPECT_EQ(proxy.GetGUID(), loaded->GetGUID());
    EXPECT_EQ(0x80FF0000u, loaded->GetColor());
    EXPECT_EQ(proxy.GetPosition().x, loaded->GetPosition().x);
    EXPECT_EQ(proxy.GetPosition().z, loaded->GetPosition().z);
    EXPECT_EQ(6, loaded->GetVisibleMask());
    float sx = 0, sy = 0, sz = 0;
    loaded->GetScale(sx, sy, sz);
    EXPECT_EQ(3.0f, sy);
    loaded->GetRotation(a, b, c);
    EXPECT_EQ(90.0f, a);
    EXPECT_TRUE(loaded->IsDirty());
    // The group id is compared through a second save: its 8 bytes at offset 46 must match those of
    // the first record.
    CMemoryStream again;
    loaded->Save(again);
    EXPECT_EQ(0, std::memcmp(out.GetData() + 1 + 16 + 4 + 24 + 1, again.GetData() + 1 + 16 + 4 + 24 + 1,
                             8))
        << "group id kept";
    m_layer->RemoveEntity(entity->GetID());
}

// Damaged records: a later version stops after its byte; an id-text count
// larger than what is left takes only what is left.
TEST_F(EntityProxyTest, DamagedRecords) {
    const uint8_t version3[] = {3, 1, 2, 3};
    CMemoryStream later(version3, sizeof version3);
    EXPECT_EQ(nullptr, CEntityProxy::Load(later, m_layer.get()));
    EXPECT_EQ(1, later.Tell());

    // No entity has this new id, so the record also comes from a proxy that is unbound.
    CEntityProxy proxy(m_layer.get(), MyGUID::Create());
    CMemoryStream out;
    const int32_t bytes = proxy.Save(out);
    std::vector<uint8_t> record(out.GetData(), out.GetData() + bytes);
    const size_t countAt = 1 + 16 + 4 + 24 + 1 + 8 + 24;
    // So close to the largest int32 that adding the 82 bytes before the text would overflow. The
    // load must still succeed and stop at the record's end.
    const int32_t huge = 0x7FFFFFF0;
    std::memcpy(record.data() + countAt, &huge, 4);
    CMemoryStream in(record.data(), int32_t(record.size()));
    std::unique_ptr<CEntityProxy> loaded(CEntityProxy::Load(in, m_layer.get()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(int32_t(record.size()), in.Tell());

    // A record cut inside its fixed part is refused, not made up of zeros.
    CMemoryStream cut(record.data(), int32_t(countAt - 1));
    // The stream holds 77 bytes, one short of the end of the scale, so the count is not even
    // reached.
    EXPECT_EQ(nullptr, CEntityProxy::Load(cut, m_layer.get()));
}

// Unbound a proxy answers its neutral values and binds once the entity
// registers; Reset brings back the entity's own placement.
TEST_F(EntityProxyTest, BindingAndReset) {
    std::unique_ptr<CSceneEntity> entity = Entity();
    CEntityProxy proxy(m_layer.get(), entity->GetID());
    // The entity exists but is not registered yet, so 500 is the proxy's own default and not the
    // entity's 42.
    EXPECT_EQ(500.0, proxy.GetRadius());
    EXPECT_EQ(0u, proxy.GetModelID());
    EXPECT_EQ("", proxy.GetLayerID());
    ASSERT_TRUE(m_layer->AddEntity(entity.get()));
    proxy.Active(entity.get());
    EXPECT_EQ(42.0, proxy.GetRadius());
    EXPECT_EQ(entity->GetModelID(), proxy.GetModelID());
    // The binding runs both ways: the entity points back at its proxy, which is how the proxy's
    // mask can hide it below.
    EXPECT_EQ(entity->getEntityProxy(), &proxy);
    EXPECT_EQ(entity->GetTranslate().x, proxy.GetPosition().x);

    proxy.SetColor(0x11223344u);
    proxy.SetVisibleMask(0);
    proxy.SetScale(2, 2, 2);
    proxy.SetRotation(10, 20, 30);
    proxy.SetPosition(kmt::Vector3D(1, 2, 3));
    EXPECT_FALSE(entity->IsVisible(1)) << "the proxy's mask hides the entity";
    proxy.Reset();
    // The setters above marked the proxy changed; Reset clears that mark together with the values,
    // but leaves the binding in place.
    EXPECT_FALSE(proxy.IsDirty());
    EXPECT_EQ(0xFFFFFFFFu, proxy.GetColor());
    EXPECT_EQ(255, proxy.GetVisibleMask());
    float a = 1, b = 1, c = 1;
    proxy.GetRotation(a, b, c);
    // The variables start at 1, so a getter that wrote nothing would give 3 here. They are then 0
    // going into GetScale, where the expected sum is 3.
    EXPECT_EQ(0.0f, a + b + c);
    proxy.GetScale(a, b, c);
    EXPECT_EQ(3.0f, a + b + c);
    EXPECT_EQ(entity->GetTranslate().y, proxy.GetPosition().y);
    proxy.Unbind(entity.get());
    EXPECT_EQ(nullptr, proxy.GetEntity());
    EXPECT_EQ(nullptr, entity->getEntityProxy());
    m_layer->RemoveEntity(entity->GetID());
}

// A turn of 90 degrees about the vertical maps the model's x axis onto the
// entity frame's y axis.
TEST_F(EntityProxyTest, RotationAboutTheVertical) {
    std::unique_ptr<CSceneEntity> entity = Entity();
    ASSERT_TRUE(m_layer->AddEntity(entity.get()));
    CEntityProxy proxy(m_layer.get(), entity->GetID());
    proxy.SetRotation(90, 0, 0);
    const kmt::Matrix4F &local = proxy.GetLocalMatrix();
    // Column 0 is where the model's x axis goes.
    EXPECT_NEAR(0.0, local.m[0], 1e-6);
    // A positive angle carries the x axis onto negative y. The tolerance is needed because the
    // cosine of 90 degrees does not come out as exactly zero.
    EXPECT_NEAR(-1.0, local.m[1], 1e-6);
    m_layer->RemoveEntity(entity->GetID());
}

// Eviction of a model follows the layer's policy.
TEST_F(EntityProxyTest, RemoveModelByPolicy) {
    std::unique_ptr<CSceneEntity> a = Entity(9), b = Entity(9);
    ASSERT_TRUE(m_layer->AddEntity(a.get()));
    ASSERT_TRUE(m_layer->AddEntity(b.get()));
    // The model is registered under the id both entities share before they load, so both pick up
    // this one object.
    CSceneModel *model = CSceneModel::Create(1, m_layer.get(), a->GetModelID());
    ASSERT_TRUE(m_layer->AddModel(a->GetModelID(), model));
    a->LoadResource();
    b->LoadResource();
    ASSERT_EQ(model, b->getModel());
    m_layer->SetResourceManagePolicy(zkResourceManageKeep);
    // Under the keep policy the layer refuses, and the model stays in place for the next attempt.
    EXPECT_FALSE(m_layer->RemoveModel(model));
    m_layer->SetResourceManagePolicy(zkResourceManageAuto);
    EXPECT_TRUE(m_layer->RemoveModel(model));
    // The model is no longer in the layer, so a second removal reports false.
    EXPECT_FALSE(m_layer->RemoveModel(model));
    // Removal also clears the pointers of the entities that used the model, so none is left
    // dangling when it is deleted below.
    EXPECT_EQ(nullptr, a->getModel());
    EXPECT_EQ(nullptr, b->getModel());
    // RemoveModel detaches the model without freeing it; the caller does that.
    delete model;
    m_layer->RemoveEntity(a->GetID());
    m_layer->RemoveEntity(b->GetID());
}

} // namespace
