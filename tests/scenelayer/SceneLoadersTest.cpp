#include "scenelayer/SceneModelLoader.h"
#include "scenelayer/SceneNodeLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/dataengine/BlobBytes.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "render/LoaderState.h"
#include "render/RequestQueues.h"
#include "scene/MyGUID.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/CSceneRoute.h"
#include "scenelayer/SceneBlobs.h"
#include "scenelayer/SceneRequestData.h"
#include "SceneLayerFixture.h"
#include "scene/CMemoryStream.h"
#include "support/LoaderStoreTest.h"
#include "support/ModelBlobs.h"
#include "scenelayer/CSceneModel.h"
#include "support/ReportLogCapture.h"
#include "support/ScenePages.h"

namespace {

using kelvoran::BlobTable;

constexpr uint32_t kSceneId = 7;

// Index pages as the data engine stores them: version, 16 reserved bytes,
// record count, node records; damaged ones are written on with Put.
class PageBuilder : public BlobBytes {
public:
    explicit PageBuilder(int32_t records) {
        Put(uint8_t(1));
        for (int i = 0; i < 16; ++i)
            Put(uint8_t(0));
        Put(records);
    }
    // A node record without entities; children (id, radius) at the origin.
    PageBuilder &Node(uint32_t id, std::vector<uint32_t> children) {
        Put(id);
        Put(int32_t(0));
        Put(int32_t(children.size()));
        for (uint32_t child : children) {
            for (double value : {0.0, 0.0, 0.0, 50.0})
                Put(value);
            Put(child);
        }
        return *this;
    }
};

// The requested node 1 with children 2 and 3, and a record for child 2.
std::vector<uint8_t> TwoLevelPage() {
    return PageBuilder(2).Node(1, {2, 3}).Node(2, {}).Get();
}

class SceneLoadersTest : public test::LoaderStoreTest {
protected:
    void SetUp() override {
        LoaderStoreTest::SetUp();
        m_layer.SetSceneID(kSceneId);
    }

    void PutPage(uint32_t nodeId, const std::vector<uint8_t> &blob) {
        ASSERT_TRUE(m_writer->PutBlob(BlobTable::SpatialIndex, SceneIndexKey(kSceneId, nodeId),
                                      blob.data(), blob.size()));
    }
    static std::vector<uint8_t> Envelope(const std::vector<uint8_t> &payload, bool compress,
                                         uint8_t kind = BlobEnvelope::kSpatialIndex) {
        return BlobEnvelope::Make(kind, payload.data(), payload.size(), compress);
    }
    // Queues the node's page request and lets the loader take it.
    void LoadNode(CSceneNode &node) {
        QueueOne(SceneNodeRequestQueue, new SceneNodeRequestData(&m_layer, node.GetID()));
        m_loader.Step(m_scene);
    }
    void LoadModel(CSceneEntity &entity) {
        QueueOne(ModelRequestQueue, new ModelRequestData(&m_layer, entity.GetID()));
        m_modelLoader.Step(m_scene);
    }
    // Gives the entity a GUID and the model id through its record, and
    // registers it, as a page would.
    void Register(CSceneEntity &entity, uint64_t modelId) {
        test::EntityRecord record;
        record.model = modelId;
        test::Bytes bytes;
        record.AppendTo(bytes);
        CMemoryStream stream(bytes.Get().data(), int32_t(bytes.Size()));
        ASSERT_EQ(CSceneEntity::kRecordBytes, entity.Read(stream, 1));
        ASSERT_TRUE(m_layer.AddEntity(&entity));
    }
    static uint8_t ChildState(const CSceneNode &node, uint32_t id) {
        for (CSceneNode *child : node.GetChildList())
            if (child->GetID() == id)
                return child->GetState();
        return 255;
    }

    test::ReportLogCapture m_log;
    CSceneLayer m_layer{MyGUID{}};
    SceneNodeLoader m_loader;
    SceneModelLoader m_modelLoader;
};

// A page fills the requested node and the descendants its records name; only
// the requested node may be paged out again. Stored pages read like packed
// ones.
TEST_F(SceneLoadersTest, PageFillsNodeAndNamedDescendants) {
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "zlib" : "stored");
        PutPage(1, Envelope(TwoLevelPage(), compress));
        CSceneNode root(1, nullptr, &m_layer);
        LoadNode(root);
        EXPECT_EQ(root.GetState(), CSceneNode::kLoaded);
        ASSERT_EQ(root.GetChildList().size(), 2u);
        EXPECT_EQ(ChildState(root, 2), CSceneNode::kLoaded);
        EXPECT_EQ(ChildState(root, 3), CSceneNode::kNotLoaded);
        EXPECT_TRUE(root.CanCleanUp());
        EXPECT_FALSE(root.GetChildList()[0]->CanCleanUp());
        // Paging out releases the whole page and makes the node loadable again.
        root.OnCleanUp();
        EXPECT_EQ(root.GetState(), CSceneNode::kNotLoaded);
        EXPECT_TRUE(root.GetChildList().empty());
    }
}

// Failures of the fetch and of the envelope: the node fails with the record
// that names it.
TEST_F(SceneLoadersTest, FetchAndUnpackFailuresMarkTheNodeFailed) {
    std::vector<uint8_t> wrongLength = Envelope(TwoLevelPage(), true);
    wrongLength[2] ^= 1; // declared size one off
    PutPage(1, wrongLength);
    CSceneNode damaged(1, nullptr, &m_layer);
    LoadNode(damaged);
    EXPECT_EQ(damaged.GetState(), CSceneNode::kFailed);
    EXPECT_TRUE(m_log.Contains(L"UnCompress sid: 700000001"));

    CSceneNode missing(9, nullptr, &m_layer);
    LoadNode(missing);
    EXPECT_EQ(missing.GetState(), CSceneNode::kFailed);
    EXPECT_TRUE(m_log.Contains(L"RequestIdxError: 9"));

    PutPage(5, TwoLevelPage());
    m_engine->InjectFault(kelvoran::Operation::GetSpatialIndex, kelvoran::Fault::Throw, 1);
    CSceneNode thrown(5, nullptr, &m_layer);
    LoadNode(thrown);
    EXPECT_EQ(thrown.GetState(), CSceneNode::kFailed);
    EXPECT_TRUE(m_log.Contains(L"RequestIdxError: 5"));
}

// A record naming a node the page has not made stops the page: its bytes are
// never read as node ids, and the requested node is failed.
TEST_F(SceneLoadersTest, RecordOfUnknownNodeFailsThePage) {
    PutPage(1, Envelope(PageBuilder(3).Node(1, {2}).Node(40, {41}).Node(41, {}).Get(), true));
    CSceneNode root(1, nullptr, &m_layer);
    LoadNode(root);
    EXPECT_EQ(root.GetState(), CSceneNode::kFailed);
    EXPECT_FALSE(root.CanCleanUp());
    ASSERT_EQ(root.GetChildList().size(), 1u);
    EXPECT_EQ(ChildState(root, 2), CSceneNode::kNotLoaded);
    EXPECT_TRUE(m_log.Contains(L"ReadIdx: unknown node in sid: 700000001"));
}

// Every cut of a page keeps what was read: once the requested node's id is
// there the node is loaded, with the children whose whole records the data
// holds, and a descendant whose id was reached is loaded too. A count far
// beyond the data allocates nothing for it.
TEST_F(SceneLoadersTest, CutPagesKeepWhatWasRead) {
    const std::vector<uint8_t> whole = TwoLevelPage();
    // Header 21 bytes; the root's id ends at 25, its child records at 69
    // and 105; the record of child 2 starts with its id, 105 to 109.
    constexpr size_t kRootId = 25, kFirstChild = 69, kSecondChild = 105, kChildId = 109;
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        CSceneNode node(1, nullptr, &m_layer);
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        const IndexPageResult result = ReadSceneIndexPage(part.data(), part.size(), node);
        EXPECT_EQ(cut >= kRootId ? IndexPageResult::Read : IndexPageResult::Damaged, result);
        const size_t children = (cut >= kFirstChild ? 1 : 0) + (cut >= kSecondChild ? 1 : 0);
        EXPECT_EQ(children, node.GetChildList().size());
        if (children > 0) {
            EXPECT_EQ(cut >= kChildId ? CSceneNode::kLoaded : CSceneNode::kNotLoaded,
                      ChildState(node, 2));
        }
    }
    PageBuilder huge(1);
    huge.Put(uint32_t(1)).Put(int32_t(0)).Put(int32_t(0x7fffffff));
    CSceneNode node(1, nullptr, &m_layer);
    EXPECT_EQ(ReadSceneIndexPage(huge.Get().data(), huge.Get().size(), node),
              IndexPageResult::Read);
    EXPECT_TRUE(node.GetChildList().empty());
}

// Entity records through the loader: a record cut by the end of the data,
// and a count above the records present, keep the entities read (the cut
// one with the fields it got); the node is loaded and may be paged out.
TEST_F(SceneLoadersTest, CutOrOverCountedEntitiesKeepWhatWasRead) {
    test::EntityRecord first, second;
    const struct {
        const char *name;
        int32_t count;
        size_t cutBytes; // taken off the end of the page
        size_t kept;
    } cases[] = {
        {"second record cut", 2, 1, 2},
        {"count of five, two records", 5, 0, 2},
        {"second record a GUID only", 2, CSceneEntity::kRecordBytes - sizeof(MyGUID), 2},
    };
    uint32_t nodeId = 10;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::Bytes page;
        page.Put(uint8_t(1));
        for (int i = 0; i < 16; ++i)
            page.Put(uint8_t(0));
        page.Put(int32_t(1)).Put(nodeId).Put(c.count);
        first.guid = MyGUID::Create();
        second.guid = MyGUID::Create();
        first.AppendTo(page);
        second.AppendTo(page);
        std::vector<uint8_t> bytes = page.Get();
        bytes.resize(bytes.size() - c.cutBytes);
        PutPage(nodeId, Envelope(bytes, true));
        CSceneNode node(nodeId, nullptr, &m_layer);
        LoadNode(node);
        EXPECT_EQ(CSceneNode::kLoaded, node.GetState());
        EXPECT_TRUE(node.CanCleanUp());
        const std::vector<CSceneEntity *> entities = node.GetEntitylist();
        ASSERT_EQ(c.kept, entities.size());
        EXPECT_EQ(entities[0], m_layer.GetEntity(first.guid));
        EXPECT_EQ(first.model, entities[0]->GetModelID());
        EXPECT_EQ(entities[1], m_layer.GetEntity(second.guid));
        EXPECT_FALSE(m_log.Contains(L"ReadIdx: damaged page"));
        node.OnCleanUp();
        ++nodeId;
    }
}

// The loader's running flag, as the scene answers it, cleared once the
// layer holds `entitiesBeforeStop` entities: the page reader stops after
// the entity it is reading.
class StoppingScene final : public ILoaderScene {
public:
    StoppingScene(test::TestLoaderScene &inner, const CSceneLayer &layer, size_t entitiesBeforeStop)
        : m_inner(inner), m_layer(layer), m_limit(entitiesBeforeStop) {}
    Kelvoran *GetKelvoran() override { return m_inner.GetKelvoran(); }
    bool IsLoading() const override { return m_layer.GetEntityCount() < m_limit; }
    bool IsQuitting() const override { return false; }
    void ServeTerrainRequests() override {}
    bool IsCapturing() const override { return false; }
    FrameContext &GetFrameContext() override { return m_inner.GetFrameContext(); }

private:
    test::TestLoaderScene &m_inner;
    const CSceneLayer &m_layer;
    size_t m_limit;
};

// A loader stopped while it reads a page ends it after the current entity
// or child and still marks the node loaded; what it read stays.
TEST_F(SceneLoadersTest, StopWhileReadingAPageKeepsWhatWasRead) {
    std::vector<test::EntityRecord> five(5);
    test::IndexPage page(2);
    page.Node(1, five, {{.id = 2}, {.id = 3}}).Node(2, {test::EntityRecord{}}, {});
    PutPage(1, page.Blob());
    CSceneNode root(1, nullptr, &m_layer);
    StoppingScene scene(m_scene, m_layer, 2);
    QueueOne(SceneNodeRequestQueue, new SceneNodeRequestData(&m_layer, root.GetID()));
    m_loader.Step(scene);
    EXPECT_EQ(CSceneNode::kLoaded, root.GetState());
    EXPECT_EQ(2u, root.GetEntitylist().size());
    EXPECT_TRUE(root.GetChildList().empty());
    EXPECT_EQ(2u, m_layer.GetEntityCount());
}

// The flag as the page reader sees it, answering true for its first
// `answers` questions (one before each entity and each child).
TEST_F(SceneLoadersTest, PageReaderStopsAfterTheCurrentEntityOrChild) {
    test::IndexPage page(2);
    page.Node(1, std::vector<test::EntityRecord>(3), {{.id = 2}, {.id = 3}})
        .Node(2, {test::EntityRecord{}}, {});
    const struct {
        int answers;
        size_t entities, children;
        uint8_t secondState; // of child 2; 255 when it was not made
        size_t secondEntities;
    } cases[] = {
        {0, 0, 0, 255, 0}, {2, 2, 0, 255, 0}, {4, 3, 1, CSceneNode::kNotLoaded, 0},
        {5, 3, 2, CSceneNode::kLoaded, 0}, {100, 3, 2, CSceneNode::kLoaded, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers);
        CSceneLayer layer{MyGUID{}};
        CSceneNode root(1, nullptr, &layer);
        int asked = 0;
        EXPECT_EQ(IndexPageResult::Read,
                  ReadSceneIndexPage(page.Get().data(), page.Get().size(), root, {},
                                     [&] { return asked++ < c.answers; }));
        EXPECT_EQ(CSceneNode::kLoaded, root.GetState());
        EXPECT_EQ(c.entities, root.GetEntitylist().size());
        EXPECT_EQ(c.children, root.GetChildList().size());
        EXPECT_EQ(c.secondState, ChildState(root, 2));
        for (CSceneNode *child : root.GetChildList()) {
            if (child->GetID() == 2) {
                EXPECT_EQ(c.secondEntities, child->GetEntitylist().size());
            }
        }
    }
}

// The loader takes only nodes not loaded yet; one stopped while fetching is
// given back to be requested again.
TEST_F(SceneLoadersTest, NodeStatesAndStops) {
    PutPage(1, Envelope(TwoLevelPage(), true));
    CSceneNode loading(1, nullptr, &m_layer);
    loading.SetState(CSceneNode::kLoading);
    LoadNode(loading);
    EXPECT_EQ(loading.GetState(), CSceneNode::kLoading);
    EXPECT_TRUE(loading.GetChildList().empty());

    m_engine->InjectFault(kelvoran::Operation::GetSpatialIndex, kelvoran::Fault::Delay, 1,
                          std::chrono::milliseconds(200));
    CSceneNode stopped(1, nullptr, &m_layer);
    QueueOne(SceneNodeRequestQueue, new SceneNodeRequestData(&m_layer, stopped.GetID()));
    std::thread step([&] { m_loader.Step(m_scene); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_scene.running = false;
    step.join();
    EXPECT_EQ(stopped.GetState(), CSceneNode::kNotLoaded);
    EXPECT_TRUE(m_layer.GetPendingRequests().IsIdle()); // the request is gone
}

// The synchronous load reads stored and packed pages and fails like the
// loader, without touching a node it could not fetch.
TEST_F(SceneLoadersTest, SynchronousIndexLoad) {
    PutPage(1, Envelope(TwoLevelPage(), false));
    CSceneNode root(1, nullptr, &m_layer);
    EXPECT_TRUE(LoadSceneNodeIndex(m_engine.get(), &root, kSceneId));
    EXPECT_EQ(root.GetState(), CSceneNode::kLoaded);
    EXPECT_FALSE(root.CanCleanUp());

    CSceneNode absent(3, nullptr, &m_layer);
    EXPECT_FALSE(LoadSceneNodeIndex(m_engine.get(), &absent, kSceneId));
    EXPECT_EQ(absent.GetState(), CSceneNode::kNotLoaded);
    EXPECT_FALSE(LoadSceneNodeIndex(nullptr, &absent, kSceneId));
    EXPECT_FALSE(LoadSceneNodeIndex(m_engine.get(), nullptr, kSceneId));

    std::vector<uint8_t> wrongLength = Envelope(TwoLevelPage(), true);
    wrongLength[2] += 1;
    PutPage(4, wrongLength);
    CSceneNode damaged(4, nullptr, &m_layer);
    EXPECT_FALSE(LoadSceneNodeIndex(m_engine.get(), &damaged, kSceneId));
    EXPECT_EQ(damaged.GetState(), CSceneNode::kNotLoaded);
}

// Route blobs: only kind 4 within 20 MB, and only a record that takes the
// whole data.
TEST_F(SceneLoadersTest, RouteBlobs) {
    struct Case {
        const char *name;
        uint64_t id;
        std::vector<uint8_t> blob;
        bool route;
    };
    std::vector<uint8_t> oversized = Envelope({}, false, BlobEnvelope::kRoute);
    const uint32_t tooLarge = kMaxBlobUnpackedBytes + 1;
    std::memcpy(oversized.data() + 2, &tooLarge, 4);
    const std::vector<uint8_t> someBytes{1, 2, 3, 4};
    // Two keypoints (time, position, direction), then the same with one
    // byte more than they need.
    test::Bytes twoKeypoints;
    twoKeypoints.Put(uint8_t(0)).Put(int32_t(2));
    for (double v : {0.0, 1.0, 2.0, 3.0, 3.0, 0.0, 0.0, 10.0, 5.0, 2.0, 3.0, 0.0, 4.0, 0.0})
        twoKeypoints.Put(v);
    std::vector<uint8_t> oneByteMore = twoKeypoints.Get();
    oneByteMore.push_back(0);
    const Case cases[] = {
        {"two keypoints", 6, Envelope(twoKeypoints.Get(), true, BlobEnvelope::kRoute), true},
        {"one byte more", 7, Envelope(oneByteMore, true, BlobEnvelope::kRoute), false},
        {"kind 3", 1, Envelope({}, false, 3), false},
        {"declared 20971521", 2, oversized, false},
        {"record shorter than the data", 3, Envelope(someBytes, true, BlobEnvelope::kRoute), false},
        {"stored, empty", 4, Envelope({}, false, BlobEnvelope::kRoute), true},
        {"short header", 5, {4, 0, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_writer->PutBlob(BlobTable::Animation, c.id, c.blob.data(), c.blob.size()));
        std::unique_ptr<CSceneRoute> route(RequestSceneRoute(m_engine.get(), c.id, kSceneId));
        EXPECT_EQ(route != nullptr, c.route);
        if (route && c.id == 6) {
            const std::vector<CRouteKeypoint> keys = route->GetKeypoints();
            ASSERT_EQ(2u, keys.size());
            EXPECT_EQ(10.0, keys[1].time);
        }
    }
    EXPECT_EQ(RequestSceneRoute(m_engine.get(), 99, kSceneId), nullptr);
    EXPECT_EQ(RequestSceneRoute(nullptr, 4, kSceneId), nullptr);
}

// Models: a missing blob or a record that cannot be read ends the entity's
// requests; a type no kind has keeps them.
TEST_F(SceneLoadersTest, ModelRequests) {
    CSceneEntity absent(&m_layer);
    Register(absent, 0x51);
    LoadModel(absent);
    EXPECT_EQ(absent.GetModelID(), 0u);
    EXPECT_TRUE(m_log.Contains(L"RequestModel: 51"));

    const std::vector<uint8_t> building{2, 1, 0, 0}; // version 2
    const std::vector<uint8_t> blob = Envelope(building, true, BlobEnvelope::kModel);
    ASSERT_TRUE(m_writer->PutBlob(BlobTable::Model, 0x52, blob.data(), blob.size()));
    CSceneEntity unread(&m_layer);
    Register(unread, 0x52);
    LoadModel(unread);
    EXPECT_EQ(unread.GetModelID(), 0u);
    EXPECT_TRUE(m_log.Contains(L"ReadModel : 52"));
    EXPECT_FALSE(m_layer.IsModelLoaded(0x52));

    const std::vector<uint8_t> kind4{1, 4};
    const std::vector<uint8_t> blob4 = Envelope(kind4, true, BlobEnvelope::kModel);
    ASSERT_TRUE(m_writer->PutBlob(BlobTable::Model, 0x53, blob4.data(), blob4.size()));
    CSceneEntity unknownKind(&m_layer);
    Register(unknownKind, 0x53);
    LoadModel(unknownKind);
    EXPECT_EQ(unknownKind.GetModelID(), 0x53u);

    std::vector<uint8_t> damaged = blob;
    damaged[2] += 3;
    ASSERT_TRUE(m_writer->PutBlob(BlobTable::Model, 0x54, damaged.data(), damaged.size()));
    CSceneEntity cut(&m_layer);
    Register(cut, 0x54);
    LoadModel(cut);
    EXPECT_EQ(cut.GetModelID(), 0u);
    EXPECT_TRUE(m_layer.GetPendingRequests().IsIdle());
}

// A model may state more than other blobs (two embedded 20 MB textures):
// a CM texture of 20 MB loads, one byte more fails the model.
TEST_F(SceneLoadersTest, LargestEmbeddedCM) {
    for (int32_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        test::ModelBlob model;
        model.cm = true;
        model.cmEntry.data.assign(size_t(CSceneModel::kMaxCMBytes + extra), 0);
        model.primitives.resize(1);
        model.primitives[0].positions = test::Square(1.0f);
        const std::vector<uint8_t> bytes = model.Bytes();
        const uint64_t id = 0x60 + uint64_t(extra);
        const std::vector<uint8_t> blob = Envelope(bytes, true, BlobEnvelope::kModel);
        ASSERT_TRUE(m_writer->PutBlob(BlobTable::Model, id, blob.data(), blob.size()));
        CSceneEntity entity(&m_layer);
        Register(entity, id);
        LoadModel(entity);
        EXPECT_EQ(extra == 0, m_layer.IsModelLoaded(id));
        EXPECT_EQ(extra == 0 ? id : 0u, entity.GetModelID());
        EXPECT_EQ(extra == 1, m_log.Contains(L"ReadModel : 61"));
        m_layer.RemoveEntity(entity.GetID());
    }
}

} // namespace
