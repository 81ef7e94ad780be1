/*
 * Checks what a terrain manager keeps or drops on Reset and Destroy, that its loader wakes on
 * request, and that an image query leaves its outputs alone.
 */
#include "terrain/CTerrainManager.h"

#include <future>
#include <vector>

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
    // This may run before or after the loader starts waiting, so the signal has to last until a
    // wait takes it.
    manager.SetRequestEvent();
    loader.get(); // returns only once woken
}

TEST(CTerrainManagerTest, DOMImageIsNeverOfferedAndNothingIsWritten) {
    CTerrainManager manager;
    std::vector<uint8_t> pixels(16, 0xAB);
    // Odd starting values make any write to the outputs show.
    int32_t width = -7;
    int32_t height = -9;
    EXPECT_FALSE(manager.GetDOMImage(pixels.data(), width, height, 0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ(std::vector<uint8_t>(16, 0xAB), pixels);
    EXPECT_EQ(-7, width);
    EXPECT_EQ(-9, height);
}
