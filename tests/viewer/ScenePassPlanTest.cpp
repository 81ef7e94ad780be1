#include "viewer/ScenePassPlan.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

bool Has(const std::vector<ScenePass> &passes, ScenePass pass) {
    return std::find(passes.begin(), passes.end(), pass) != passes.end();
}

SceneFrameConditions Above(double altitude) {
    SceneFrameConditions c;
    c.altitude = altitude;
    c.heightAboveGround = altitude;
    return c;
}

TEST(ScenePassPlanTest, ClassicSkyBandBelowAHundredKilometresStarsAbove) {
    const struct {
        double altitude;
        bool band, stars, glow;
    } cases[] = {
        {10.0, true, false, false},    {49999.0, true, false, false},
        {50000.0, true, false, false}, {50001.0, true, false, true},
        {99999.0, true, false, true},  {100000.0, false, false, true},
        {100001.0, false, true, true}, {2.0e7, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.altitude);
        const auto passes = PlanScenePasses(Above(c.altitude));
        EXPECT_EQ(c.band, Has(passes, ScenePass::SkyBand));
        EXPECT_EQ(c.stars, Has(passes, ScenePass::Stars));
        EXPECT_EQ(c.glow, Has(passes, ScenePass::HorizonGlow));
        EXPECT_TRUE(Has(passes, ScenePass::Terrain));
        EXPECT_FALSE(Has(passes, ScenePass::HorizonCone));
    }
}

TEST(ScenePassPlanTest, AtmosphereHasNoHorizonConeAtExactlyFiftyKilometres) {
    for (double altitude : {50000.0, 50000.5}) {
        SceneFrameConditions c = Above(altitude);
        c.atmosphereSetting = true;
        c.glslSupported = true;
        const auto passes = PlanScenePasses(c);
        EXPECT_EQ(altitude > 50000.0, Has(passes, ScenePass::HorizonCone)) << altitude;
        EXPECT_TRUE(Has(passes, ScenePass::Sky));
        EXPECT_TRUE(Has(passes, ScenePass::Stars));
        EXPECT_FALSE(Has(passes, ScenePass::SkyBand));
    }
}

TEST(ScenePassPlanTest, UndergroundWithShadersDrawsGridAndTranslucentTerrainOnly) {
    SceneFrameConditions c = Above(-10.0);
    c.glslSupported = true;
    const auto passes = PlanScenePasses(c);
    EXPECT_FALSE(Has(passes, ScenePass::SkySphere));
    EXPECT_FALSE(Has(passes, ScenePass::Terrain));
    EXPECT_TRUE(Has(passes, ScenePass::Underground));
    EXPECT_TRUE(Has(passes, ScenePass::TranslucentTerrain));
    c.glslSupported = false; // the classic sky runs first
    EXPECT_TRUE(Has(PlanScenePasses(c), ScenePass::SkySphere));
}

TEST(ScenePassPlanTest, TranslucencyAndWeatherLimits) {
    SceneFrameConditions c = Above(100000.0);
    c.terrainOpacity = 0.98;
    EXPECT_FALSE(IsTerrainTranslucent(c));
    c.terrainOpacity = 0.5;
    EXPECT_TRUE(IsTerrainTranslucent(c));
    c.altitude = 500001.0;
    EXPECT_FALSE(IsTerrainTranslucent(c));

    c = Above(7999.0);
    c.weatherType = 2;
    EXPECT_TRUE(Has(PlanScenePasses(c), ScenePass::Weather));
    c.altitude = 8000.0;
    EXPECT_FALSE(Has(PlanScenePasses(c), ScenePass::Weather));
}

TEST(ScenePassPlanTest, CapturesAndModeSixDrawNoBackgroundAndNoTexts) {
    SceneFrameConditions c = Above(2.0e7);
    c.layoutMode6 = true;
    const auto passes = PlanScenePasses(c);
    EXPECT_FALSE(Has(passes, ScenePass::Stars));
    EXPECT_FALSE(Has(passes, ScenePass::SkySphere));
    EXPECT_FALSE(Has(passes, ScenePass::TextPass));
    EXPECT_TRUE(Has(passes, ScenePass::Terrain));
}

} // namespace
