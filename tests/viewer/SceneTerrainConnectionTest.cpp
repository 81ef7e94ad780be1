#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/dataengine/KelvoranWriter.h"
#include "scene/SceneTypes.h"
#include "support/NullDataEngine.h"
#include "support/OffscreenTarget.h"
#include "support/TempFolder.h"
#include "terrain/CTerrainManager.h"
#include "viewer/CScene.h"
#include "viewer/TerrainViewer.h"

namespace {

// A scene connecting its terrain through the data engine registered for a
// window handle of its own (no viewer runs).
class SceneTerrainConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.sceneWindowHandle = m_hWnd;
        const std::wstring path = (m_folder / "terrain.store").wstring();
        long code = 0;
        {
            KelvoranOpenOptions options;
            options.create = true;
            auto writer = OpenKelvoranWriter(path, options, code);
            ASSERT_NE(nullptr, writer);
            int32_t id = 0;
            ASSERT_EQ(0, writer->AddTerrainLayer(L"dem.tqt", L"secret", nullptr, 0, id));
        }
        m_store = OpenKelvoran(path, {}, code);
        ASSERT_NE(nullptr, m_store);
        Use(m_store.get());
    }
    void TearDown() override { TerrainViewer::instance().setKelvoran(m_hWnd, nullptr); }
    void Use(Kelvoran *engine) { TerrainViewer::instance().setKelvoran(m_hWnd, engine); }

    const HWND m_hWnd = reinterpret_cast<HWND>(0x7e77a1);
    test::TempFolder m_folder;
    std::unique_ptr<Kelvoran> m_store;
    CScene m_scene{nullptr};
};

TEST_F(SceneTerrainConnectionTest, ConnectsOnceUntilAReset) {
    EXPECT_EQ(SceneResult::kOk, m_scene.LoadTerrain(L"dem.tqt", L"secret"));
    EXPECT_NE(0, m_scene.ConnectedTerrainId());
    EXPECT_EQ(L"dem.tqt", m_scene.TerrainPath());
    EXPECT_EQ(SceneResult::kDuplicateId, m_scene.ConnectTerrain());
    EXPECT_EQ(SceneResult::kDuplicateId, m_scene.LoadTerrain(L"dem.tqt", L"secret"));
    // Another terrain is refused and leaves the connected one's path.
    EXPECT_EQ(SceneResult::kDuplicateId, m_scene.LoadTerrain(L"other.tqt", L""));
    EXPECT_EQ(L"dem.tqt", m_scene.TerrainPath());
}

TEST_F(SceneTerrainConnectionTest, RefusalsLeaveTheSceneUnconnected) {
    EXPECT_EQ(SceneResult::kEmptyPath, m_scene.ConnectTerrain());
    EXPECT_EQ(SceneResult::kEmptyPath, m_scene.LoadTerrain(L"", L""));
    // The engine's failure passes through; the next attempt is allowed.
    EXPECT_EQ(kelvoran::kResourceNotFound, m_scene.LoadTerrain(L"other.tqt", L""));
    EXPECT_EQ(0, m_scene.ConnectedTerrainId());
    EXPECT_EQ(SceneResult::kOk, m_scene.LoadTerrain(L"dem.tqt", L"secret"));
    EXPECT_NE(0, m_scene.ConnectedTerrainId());
}

TEST_F(SceneTerrainConnectionTest, NoRecordIsAFailureWhateverTheEngineSays) {
    test::NullDataEngine engine; // answers no record with result 0
    Use(&engine);
    EXPECT_EQ(SceneResult::kFail, m_scene.LoadTerrain(L"dem.tqt", L""));
    EXPECT_EQ(0, m_scene.ConnectedTerrainId());
    Use(nullptr);
    EXPECT_EQ(SceneResult::kFail, m_scene.ConnectTerrain());
}

// A host may open the terrain right after starting the viewer, before the
// render thread made the scene's terrain manager: the manager connects it
// when it arrives (it used to stay unconnected for good, the scene answering
// "connected" all the same).
TEST_F(SceneTerrainConnectionTest, ATerrainOpenedBeforeTheManagerConnectsWhenItArrives) {
    test::OffscreenTarget target{16, 16};
    ASSERT_TRUE(target.IsValid());
    struct Case {
        const char *name;
        bool forgetFirst;
        bool connected;
    };
    for (const Case c : {Case{"opened before", false, true}, Case{"then reset", true, false}}) {
        SCOPED_TRACE(c.name);
        m_scene.ForgetTerrainConnection();
        ASSERT_EQ(SceneResult::kOk, m_scene.LoadTerrain(L"dem.tqt", L"secret"));
        if (c.forgetFirst)
            m_scene.ForgetTerrainConnection();
        auto made = std::make_unique<CTerrainManager>();
        made->Init();
        CTerrainManager *manager = made.get();
        m_scene.AdoptTerrainManager(std::move(made));
        EXPECT_EQ(manager, m_scene.GetTerrainManager());
        EXPECT_EQ(c.connected, manager->IsConnected());
        manager->Destroy();
        m_scene.AdoptTerrainManager(nullptr);
    }
}

} // namespace
