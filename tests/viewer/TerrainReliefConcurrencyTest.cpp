#include <gtest/gtest.h>

#include <memory>

#include "ViewerTestSupport.h"
#include "platform/dataengine/Kelvoran.h"
#include "support/TempFolder.h"
#include "terrain/CTerrainManager.h"
#include "viewer/CGLWindow.h"
#include "viewer/RenderSettings.h"
#include "viewer/TerrainViewer.h"

namespace {

// The host flips the relief switch of a window whose render thread draws a
// connected terrain: both threads set the terrain's relief (the frame follows
// the process-wide switch). Under ThreadSanitizer a copy of the switch that
// either thread writes outside the terrain engine's lock is reported.
TEST(TerrainReliefConcurrencyTest, TheHostFlipsTheReliefWhileFramesDrawTheTerrain) {
    test::TempFolder folder;
    const std::unique_ptr<Kelvoran> store = test::MakeTerrainStore(folder);
    test::RunningViewer viewer;
    ASSERT_NO_FATAL_FAILURE(test::StartOnTerrain(viewer, store));
    TerrainViewer &host = TerrainViewer::instance();
    const bool relief = g_renderSettings.showDEM;
    CTerrainManager *terrain = viewer.window->Scene().GetTerrainManager();
    ASSERT_NE(nullptr, terrain);
    for (int i = 0; i < 40; ++i) {
        host.terrain.SetShowDEM(i % 2 == 0);
        if (i % 8 == 0) {
            ASSERT_TRUE(viewer.WaitForPasses(1));
        }
    }
    host.terrain.SetShowDEM(relief);
    ASSERT_TRUE(viewer.WaitForPasses(2));
    EXPECT_EQ(relief, terrain->GetShowDEM());
}

} // namespace
