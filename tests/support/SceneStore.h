#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "scene/MyGUID.h"
#include "scenelayer/SceneBlobs.h"
#include "support/ModelBlobs.h"
#include "support/ScenePages.h"
#include "support/TempFolder.h"

namespace test {

// A new store in a folder of its own with the writer that fills it and the
// data engine that reads it: city scenes registered by name and password,
// their index pages and their model blobs. Window-less scene tests and
// running viewers read the same store.
class SceneStore {
public:
    static constexpr const wchar_t *kCity = L"city.scene";
    static constexpr const wchar_t *kPassword = L"s3cret-Pa55";

    // Creates the store and opens both ends (a test failure when not).
    void OpenStore() {
        long result = 0;
        const std::wstring path = (m_folder / "store.db").wstring();
        m_writer = OpenKelvoranWriter(path, {.create = true}, result);
        ASSERT_TRUE(m_writer);
        m_engine = OpenKelvoran(path, {}, result);
        ASSERT_TRUE(m_engine);
    }
    // Registers a scene centred on the city; its scene id.
    uint32_t AddScene(const std::wstring &name, const std::wstring &password, const MyGUID &guid,
                      const char *wkt = kSceneUtm50N) {
        SCENEINFO scene;
        const std::string text = guid.ToString();
        for (size_t i = 0; i < text.size() && i < 36; ++i)
            scene.guid[i] = wchar_t(text[i]);
        scene.centerX = kCityX;
        scene.centerY = kCityY;
        scene.wkt = std::wstring(wkt, wkt + std::strlen(wkt));
        uint32_t id = 0;
        EXPECT_EQ(0, m_writer->AddSceneLayer(name, password, scene, id));
        return id;
    }
    void PutPage(uint32_t sceneId, uint32_t nodeId, const std::vector<uint8_t> &blob) {
        ASSERT_TRUE(m_writer->PutBlob(kelvoran::BlobTable::SpatialIndex,
                                      SceneIndexKey(sceneId, nodeId), blob.data(), blob.size()));
    }
    // The model under the id entity records name (scene id in the high
    // 32 bits).
    void PutModel(uint64_t modelId, const ModelBlob &model) {
        const std::vector<uint8_t> bytes = model.Bytes();
        const std::vector<uint8_t> blob =
            BlobEnvelope::Make(BlobEnvelope::kModel, bytes.data(), bytes.size(), true);
        ASSERT_TRUE(
            m_writer->PutBlob(kelvoran::BlobTable::Model, modelId, blob.data(), blob.size()));
    }

protected:
    TempFolder m_folder;
    std::unique_ptr<KelvoranWriter> m_writer;
    std::unique_ptr<Kelvoran> m_engine;
};

} // namespace test
