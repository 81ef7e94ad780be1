#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/dataengine/KelvoranWriter.h"
#include "scene/SceneTypes.h"
#include "support/NullDataEngine.h"
#include "support/TempFolder.h"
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

} // namespace
