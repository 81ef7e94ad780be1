#include "terrain/CTerrainManager.h"

#include <future>

#include <gtest/gtest.h>

TEST(CTerrainManagerTest, ResetForgetsConnectionAndShownLayerButKeepsWorldImage) {
    CTerrainManager manager;
    manager.SetBaseGlobeTexture(7);
    manager.SetDOMLayer(3);
    manager.Reset();
    EXPECT_FALSE(manager.IsConnected());
    EXPECT_EQ(1, manager.GetDOMLayer());
    EXPECT_EQ(7u, manager.GetBaseGlobeTexture());
    manager.Destroy();
    EXPECT_EQ(0u, manager.GetBaseGlobeTexture());
}

TEST(CTerrainManagerTest, RequestEventWakesTheTerrainLoader) {
    CTerrainManager manager;
    auto loader = std::async(std::launch::async, [&] { manager.ProcessTileRequests(); });
    manager.SetRequestEvent();
    loader.get(); // returns only once woken
}
