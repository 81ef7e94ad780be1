#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/FeatureRequestData.h"
#include "ViewerTestSupport.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "platform/text/Utf16.h"
#include "render/CTextureManager.h"
#include "render/CTextureObject.h"
#include "render/MemoryMonitor.h"
#include "render/MemoryThresholds.h"
#include "render/RequestQueues.h"
#include "render/TextureFormat.h"
#include "scene/MyGUID.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneNode.h"
#include "scenelayer/SceneBlobs.h"
#include "scenelayer/SceneRequestData.h"
#include "support/DDSFixture.h"
#include "support/TempFolder.h"
#include "viewer/CGLWindow.h"
#include "viewer/CScene.h"
#include "viewer/SceneLoaders.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

// The loaders of the scene and feature layers on the threads of real viewer
// windows, with a store made by our data engine.
namespace {

constexpr uint32_t kSceneId = 9;
constexpr int kNodes = 8;
constexpr uint64_t kTexture = 0x7e0001;
constexpr int32_t kFeatureLayerId = 4;
constexpr uint64_t kBlock = 12;

// Index pages of nodes 1 to kNodes, each a leaf.
std::vector<uint8_t> LeafPage(uint32_t id) {
    // Version, 16 reserved bytes, one record: the node, no entities, no
    // children.
    std::vector<uint8_t> page(33, 0);
    page[0] = 1;
    page[17] = 1;
    std::memcpy(page.data() + 21, &id, sizeof id);
    return BlobEnvelope::Make(BlobEnvelope::kSpatialIndex, page.data(), page.size());
}

std::vector<uint8_t> DXT1Texture() {
    test::DDSHeaderFields header;
    // 16 x 16 with its five levels: 184 bytes, enough for a staging buffer.
    header.width = header.height = 16;
    header.fourCC = "DXT1";
    header.pixelFlags = 0x4;
    header.mips = 5;
    const std::vector<uint8_t> file = test::MakeDDS(header, std::vector<uint8_t>(184, 0x55));
    return TextureBlob::MakeDDS(file.data(), file.size());
}

std::unique_ptr<Kelvoran> MakeStore(const test::TempFolder &folder) {
    long code = 0;
    const std::wstring path = (folder / "loaders.store").wstring();
    {
        auto writer = OpenKelvoranWriter(path, {.create = true}, code);
        EXPECT_NE(nullptr, writer);
        for (uint32_t id = 1; id <= kNodes; ++id) {
            const std::vector<uint8_t> blob = LeafPage(id);
            EXPECT_TRUE(writer->PutBlob(kelvoran::BlobTable::SpatialIndex,
                                        SceneIndexKey(kSceneId, id), blob.data(), blob.size()));
        }
        const std::vector<uint8_t> texture = DXT1Texture();
        EXPECT_TRUE(writer->PutBlob(kelvoran::BlobTable::Texture, kTexture, texture.data(),
                                    texture.size()));
        const uint8_t record[] = {4, 0, 0, 0, 0};
        EXPECT_TRUE(writer->PutFeatureData(kFeatureLayerId, kBlock, record, sizeof record));
    }
    return OpenKelvoran(path, {}, code);
}

class SceneLoaderThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EventRecorder::Install();
        WindowRegistry::SetMaxWindowCount(3);
        m_store = MakeStore(m_folder);
        ASSERT_NE(nullptr, m_store);
        m_layer.SetSceneID(kSceneId);
    }
    void TearDown() override {
        for (HWND hWnd : m_handles) {
            TerrainViewer::instance().leave(hWnd);
            TerrainViewer::instance().setKelvoran(hWnd, nullptr);
            platform::DestroyHostWindow(hWnd);
        }
    }
    CGLWindow *Start() {
        HWND hWnd = test::MakeOffScreenWindow(64, 48);
        m_handles.push_back(hWnd);
        TerrainViewer::instance().setKelvoran(hWnd, m_store.get());
        EXPECT_EQ(0, TerrainViewer::instance().entry(hWnd));
        CGLWindow *window = WindowRegistry::Find(hWnd);
        const int target = test::EventRecorder::passes + 2;
        EXPECT_TRUE(test::WaitFor([&] { return test::EventRecorder::passes >= target; }));
        return window;
    }
    // Requests the node's page after every frame, as the cull pass does,
    // until a loader has read it.
    bool Load(CSceneNode &node) {
        test::ScopedPassHook hook([&] {
            if (node.GetState() == CSceneNode::kNotLoaded)
                SceneNodeRequestQueue.Push(1.0, new SceneNodeRequestData(&m_layer, node.GetID()));
        });
        return test::WaitFor([&] { return node.GetState() == CSceneNode::kLoaded; }, 20000);
    }

    // Nodes outlive the windows: a request for one may still be queued when
    // the test body ends.
    CSceneNode &Node(uint32_t id) {
        m_nodes.push_back(std::make_unique<CSceneNode>(id, nullptr, &m_layer));
        return *m_nodes.back();
    }

    test::TempFolder m_folder;
    std::unique_ptr<Kelvoran> m_store;
    CSceneLayer m_layer{MyGUID{}};
    std::vector<std::unique_ptr<CSceneNode>> m_nodes;
    std::vector<HWND> m_handles;
};

TEST_F(SceneLoaderThreadsTest, IndexPagesLoadBeforeAndAfterAReset) {
    CGLWindow *window = Start();
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(Load(Node(1)));
    window->RequestReset();
    CSceneNode &after = Node(2);
    EXPECT_TRUE(Load(after));
    EXPECT_TRUE(after.CanCleanUp());
}

// One window's reset and leaving pause or end its own loaders only.
TEST_F(SceneLoaderThreadsTest, TwoWindowsLoadOnAfterTheOtherResetsAndLeaves) {
    CGLWindow *first = Start();
    CGLWindow *second = Start();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_TRUE(Load(Node(3)));
    first->RequestReset();
    EXPECT_TRUE(Load(Node(4)));
    EXPECT_TRUE(TerrainViewer::instance().leave(m_handles[0]));
    EXPECT_TRUE(Load(Node(5)));
}

// Above the fourth memory threshold the feature-block loader waits while the
// texture loader goes on; below it the block is taken.
TEST_F(SceneLoaderThreadsTest, AboveTheFourthThresholdTexturesLoadButNoFeatureBlock) {
    CGLWindow *window = Start();
    ASSERT_NE(nullptr, window);
    // After the start, which may raise the thresholds.
    const uint32_t saved = MemoryThresholds::processMemory[3].load();
    MemoryThresholds::processMemory[3] = 0; // every estimate is above it
    // The memory monitor has sampled the process.
    ASSERT_TRUE(test::WaitFor([] { return g_processMemoryEstimate.load() > 0; }));
    FEATUREINFO info;
    info.sourceKind = 1;
    info.csCode = kFeatureLayerId;
    CFeatureLayer features;
    features.SetFeatureInfo(&info);
    features.SetScene(window);
    features.SetBlockGrid({CFeatureBlockLinker(kBlock, kmt::Vector3D(6378137.0, 0.0, 0.0), 1e3)});
    CTextureObject *texture = CTextureManager::Instance().CreateObject(kTexture, false);
    ASSERT_NE(nullptr, texture);
    {
        test::ScopedPassHook hook([&] {
            if (texture->GetState() == kTextureEmpty)
                TextureRequestQueue.Push(1.0, new TextureRequestData(&m_layer, kTexture));
            if (features.GetBlockState(kBlock) == CFeatureLayer::kBlockNotRequested)
                FeatureBlockRequestQueue.Push(1.0, new FeatureRequestData(&features, kBlock));
        });
        EXPECT_TRUE(test::WaitFor([&] { return texture->GetState() == kTextureUploaded; }, 20000))
            << int(texture->GetState());
        EXPECT_EQ(CFeatureLayer::kBlockNotRequested, features.GetBlockState(kBlock));
        MemoryThresholds::processMemory[3] = saved;
        // No block kind is built yet: the fetched record ends failed.
        EXPECT_TRUE(test::WaitFor(
            [&] { return features.GetBlockState(kBlock) == CFeatureLayer::kBlockFailed; }, 20000));
    }
    MemoryThresholds::processMemory[3] = saved;
    texture->Release();
    TerrainViewer::instance().leave(m_handles[0]);
    EXPECT_TRUE(features.GetPendingRequests().IsIdle());
}

// The stop protocol of a scene's seven threads, as the log and the stop see
// it: each writes its start and exit records, a reset stops all seven and
// lets them go again, and leaving the viewer ends them; both stops wait for
// the threads in their start order.
TEST_F(SceneLoaderThreadsTest, SevenThreadsRecordStartAndExitAndStopInStartOrder) {
    const test::MainLogCursor log;
    CGLWindow *window = Start();
    ASSERT_NE(nullptr, window);
    ASSERT_NE(nullptr, window->Scene().m_loaders);
    std::mutex mutex;
    std::vector<int> stops;
    window->Scene().m_loaders->SetStopObserver([&](LoaderThreads::Index index) {
        std::lock_guard lock(mutex);
        stops.push_back(index);
    });
    std::vector<int> expected;
    for (int i = 0; i < LoaderThreads::kCount; ++i)
        expected.push_back(i);
    EXPECT_EQ(LoaderThreads::Terrain, expected.front());
    EXPECT_EQ(LoaderThreads::MemoryMonitor, expected.back());

    ASSERT_TRUE(window->RequestReset());
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(expected, stops) << "the reset's stop";
        stops.clear();
    }
    // The loaders serve requests again after the reset.
    EXPECT_TRUE(Load(Node(6)));
    EXPECT_TRUE(TerrainViewer::instance().leave(m_handles[0]));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(expected, stops) << "the teardown's stop";
    }
    const std::wstring text = log.NewText();
    // Started in this order, 100 ms apart: their start records follow it.
    EXPECT_TRUE(test::ContainsInOrder(text, {L"RequestTerrainThreadCallback started.",
                                             L"RequestSceneNodeIdxThreadCallback started.",
                                             L"RequestItemTextureThreadCallback started."}));
    // The texture, block and model loaders and the memory monitor write no
    // start record; every loader writes one exit record.
    for (const wchar_t *record :
         {L"RequestTerrainThreadCallback exited.", L"RequestTextureThread exit.",
          L"RequestBlockThread exit.", L"RequestSceneNodeIdxThread exit.",
          L"RequestModelsThread exit.", L"RequestItemTextureThreadCallback exited."})
        EXPECT_EQ(1u, test::CountOccurrences(text, record)) << platform::WideToUtf8(record);
    for (const wchar_t *record :
         {L"RequestTerrainThreadCallback started.", L"RequestSceneNodeIdxThreadCallback started.",
          L"RequestItemTextureThreadCallback started."})
        EXPECT_EQ(1u, test::CountOccurrences(text, record)) << platform::WideToUtf8(record);
    const std::wstring perf = test::ReadPerfLog();
    for (const wchar_t *count : {L"LoadTextures: ", L"LoadFeatureBlocks: ", L"LoadModels: "})
        EXPECT_NE(std::wstring::npos, perf.find(count)) << platform::WideToUtf8(count);
}

} // namespace
