#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../scene/SceneTestWindow.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "render/RequestQueues.h"
#include "scene/CMemoryStream.h"
#include "scene/MyGUID.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/SceneBlobs.h"
#include "support/ModelBlobs.h"
#include "support/ScenePages.h"
#include "support/SceneStore.h"

namespace test {


// A current test window whose data engine is a new SQLite store holding one
// city scene in UTM 50N, with the request queues emptied around the test.
class SceneStoreTest : public SceneTest, protected SceneStore {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ClearAllRequestQueues();
        ASSERT_NO_FATAL_FAILURE(OpenStore());
        m_guid = MyGUID::Create();
        m_sceneId = AddScene(kCity, kPassword, m_guid);
        window.engine = m_engine.get();
    }
    void TearDown() override {
        SceneTest::TearDown();
        ClearAllRequestQueues();
        window.engine = nullptr;
    }

    MyGUID m_guid;
    uint32_t m_sceneId = 0;
};

// The store's city as a layer of the current window.
class SceneLayerStoreTest : public SceneStoreTest {
protected:
    void SetUp() override {
        SceneStoreTest::SetUp();
        long code = 0;
        m_layer.reset(CSceneLayer::Create(kCity, kPassword, code));
        ASSERT_TRUE(m_layer);
    }
    void TearDown() override {
        m_layer.reset();
        SceneStoreTest::TearDown();
    }

    // An entity of the layer read from its record (not registered).
    std::unique_ptr<CSceneEntity> ReadEntity(const EntityRecord &record) {
        Bytes bytes;
        record.AppendTo(bytes);
        CMemoryStream stream(bytes.Get().data(), int32_t(bytes.Size()));
        auto entity = std::make_unique<CSceneEntity>(m_layer.get());
        EXPECT_EQ(CSceneEntity::kRecordBytes, entity->Read(stream, 1));
        return entity;
    }
    // An entity of the scene's model number with the radius.
    std::unique_ptr<CSceneEntity> ReadEntity(uint32_t model, double radius) {
        EntityRecord record;
        record.model = (uint64_t(m_sceneId) << 32) | model;
        record.radius = radius;
        return ReadEntity(record);
    }

    // Hands the layer a model of one primitive for the registered entity
    // of the record, which takes it and places itself.
    void AddModel(const EntityRecord &record, const PrimitiveRecord &primitive,
                  uint8_t type = CSceneModel::kBuilding) {
        AddModelTo(*m_layer, record, primitive, type);
    }
    static void AddModelTo(CSceneLayer &layer, const EntityRecord &record,
                           const PrimitiveRecord &primitive, uint8_t type = CSceneModel::kBuilding) {
        ModelBlob blob;
        blob.type = type;
        blob.primitives = {primitive};
        const std::vector<uint8_t> bytes = blob.Bytes();
        CMemoryStream stream(bytes.data(), int32_t(bytes.size()));
        stream.Skip(2);
        std::unique_ptr<CSceneModel> model(CSceneModel::Create(type, &layer, record.model));
        ASSERT_TRUE(model->Read(stream, 1));
        ASSERT_TRUE(layer.AddModel(record.model, model.get()));
        model.release();
        CSceneEntity *entity = layer.GetEntity(record.guid);
        ASSERT_TRUE(entity);
        entity->LoadResource();
        ASSERT_TRUE(entity->getModel());
        entity->UpdateTransform();
    }

    std::unique_ptr<CSceneLayer> m_layer;
};

} // namespace test
