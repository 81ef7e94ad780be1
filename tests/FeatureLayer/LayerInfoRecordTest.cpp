/*
 * Pins the state of a fresh FEATUREINFO and how its two ways of copying treat the engine data and
 * the server fields.
 */
#include "platform/dataengine/FEATUREINFO.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

TEST(LayerInfoRecord, DefaultsMeanServedByTheDataEngine) {
    const FEATUREINFO record;
    EXPECT_EQ(record.sourceKind, 1);
    EXPECT_EQ(record.serverPort, 8080);
    EXPECT_EQ(record.csCode, -1);
    EXPECT_STREQ(record.formatCode, L"fcc");
    EXPECT_EQ(record.refCount, 0);
    EXPECT_EQ(record.serverHost[0], L'\0');
    EXPECT_EQ(record.serverSpare, 0);
    EXPECT_EQ(record.engineData, nullptr);
    EXPECT_EQ(record.engineDataSize, 0u);
    EXPECT_EQ(record.geographic, 0);
}

TEST(LayerInfoRecord, CopiesOwnTheirEngineDataAndTakeTheServerBlockWhole) {
    FEATUREINFO engine;
    const uint8_t grid[] = {1, 2, 3};
    engine.SetEngineData(grid, sizeof grid);
    std::wcscpy(engine.serverHost, L"127.0.0.1");
    engine.serverPort = 18080;
    engine.serverSpare = 7;
    FEATUREINFO copy(engine);
    // The addresses must differ while the three bytes agree, which shows that the copy has a
    // buffer of its own.
    ASSERT_NE(copy.engineData, engine.engineData);
    EXPECT_EQ(copy.engineDataSize, 3u);
    EXPECT_EQ(copy.engineData[2], 3);
    FEATUREINFO own;
    // The target starts with an empty host, port 8080 and spare 0, so each value checked below can
    // only come from the engine record.
    own.CopyServerBlock(engine);
    EXPECT_STREQ(own.serverHost, L"127.0.0.1");
    EXPECT_EQ(own.serverPort, 18080);
    EXPECT_EQ(own.serverSpare, 7);
}

} // namespace
