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
#include "scene/MyGUID.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/SceneBlobs.h"
#include "support/TempFolder.h"

namespace test {

inline const char *const kSceneUtm50N =
    "PROJCS[\"WGS 84 / UTM zone 50N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
    "84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]],PROJECTION[\"Transverse_"
    "Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",117],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_"
    "northing\",0],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS["
    "\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"32650\"]]";

// The city's centre in UTM 50N (near Beijing).
inline constexpr double kCityX = 448000.0;
inline constexpr double kCityY = 4418000.0;

// Little-endian bytes of scene blobs, built field by field.
class Bytes {
public:
    template <class T> Bytes &Put(const T &value) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof(T));
        return *this;
    }
    Bytes &Append(const std::vector<uint8_t> &bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const std::vector<uint8_t> &Get() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

// One entity record of an index page (165 bytes).
struct EntityRecord {
    MyGUID guid = MyGUID::Create();
    uint64_t group = 1;
    uint64_t model = 0;
    double center[3] = {kCityX, kCityY, 10.0};
    double radius = 10.0;
    double rs[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double translate[3] = {kCityX, kCityY, 0.0};
    uint8_t type = 1;
    int32_t refs = 2;

    void AppendTo(Bytes &out) const {
        out.Put(guid).Put(group).Put(model);
        for (double v : center)
            out.Put(v);
        out.Put(radius);
        for (double v : rs)
            out.Put(v);
        for (double v : translate)
            out.Put(v);
        out.Put(type).Put(refs);
    }
};

struct ChildRecord {
    uint32_t id;
    double x = kCityX, y = kCityY, z = 0.0, radius = 500.0;
};

// An index page: version, 16 reserved bytes, record count, node records.
class IndexPage {
public:
    explicit IndexPage(int32_t records, uint8_t version = 1) {
        m_bytes.Put(version);
        for (int i = 0; i < 16; ++i)
            m_bytes.Put(uint8_t(0));
        m_bytes.Put(records);
    }
    IndexPage &Node(uint32_t id, const std::vector<EntityRecord> &entities,
                    const std::vector<ChildRecord> &children) {
        m_bytes.Put(id).Put(int32_t(entities.size()));
        for (const EntityRecord &entity : entities)
            entity.AppendTo(m_bytes);
        m_bytes.Put(int32_t(children.size()));
        for (const ChildRecord &child : children)
            m_bytes.Put(child.x).Put(child.y).Put(child.z).Put(child.radius).Put(child.id);
        return *this;
    }
    const std::vector<uint8_t> &Get() const { return m_bytes.Get(); }
    std::vector<uint8_t> Blob(bool compress = true) const {
        return BlobEnvelope::Make(BlobEnvelope::kSpatialIndex, Get().data(), Get().size(),
                                  compress);
    }

private:
    Bytes m_bytes;
};

// A current test window whose data engine is a new SQLite store holding one
// city scene in UTM 50N, with the request queues emptied around the test.
class SceneStoreTest : public SceneTest {
protected:
    static constexpr const wchar_t *kCity = L"city.scene";
    static constexpr const wchar_t *kPassword = L"s3cret-Pa55";

    void SetUp() override {
        SceneTest::SetUp();
        ClearAllRequestQueues();
        long result = 0;
        const std::wstring path = (m_folder / "store.db").wstring();
        m_writer = OpenKelvoranWriter(path, {.create = true}, result);
        ASSERT_TRUE(m_writer);
        m_guid = MyGUID::Create();
        m_sceneId = AddScene(kCity, kPassword, m_guid);
        m_engine = OpenKelvoran(path, {}, result);
        ASSERT_TRUE(m_engine);
        window.engine = m_engine.get();
    }
    void TearDown() override {
        SceneTest::TearDown();
        ClearAllRequestQueues();
        window.engine = nullptr;
    }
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

    TempFolder m_folder;
    std::unique_ptr<KelvoranWriter> m_writer;
    std::unique_ptr<Kelvoran> m_engine;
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

    std::unique_ptr<CSceneLayer> m_layer;
};

} // namespace test
