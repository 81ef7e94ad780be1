/*
 * Checks which passes PlanScenePasses lists for given frame conditions, and in what order, without
 * opening a window. Each test starts from Above, changes the few fields it is about and looks
 * passes up in the returned vector. Most cases sit on or right beside a limit, so they fix whether
 * the limit itself is included.
 */
#include "viewer/ScenePassPlan.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

bool Has(const std::vector<ScenePass> &passes, ScenePass pass) {
    return std::find(passes.begin(), passes.end(), pass) != passes.end();
}

// Sets both heights to the same value. A test that later changes only the altitude leaves the
// height above ground at the first value.
SceneFrameConditions Above(double altitude) {
    SceneFrameConditions c;
    c.altitude = altitude;
    c.heightAboveGround = altitude;
    return c;
}

// The rows pin the limits: the glow starts strictly above 50000 m, the band ends at 100000 m and
// the stars start strictly above it. At exactly 100000 m there is therefore neither band nor
// stars, only the glow.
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

// With the atmosphere on, stars are expected even at 50 km, where the classic sky has none yet,
// and the sky pass takes the place of the band. Half a metre above the limit is enough for the
// cone.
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
    // Only the shader flag changes, so at the same -10 m it alone decides whether the sky sphere
    // is drawn.
    c.glslSupported = false; // the classic sky runs first
    EXPECT_TRUE(Has(PlanScenePasses(c), ScenePass::SkySphere));
}

TEST(ScenePassPlanTest, TranslucencyAndWeatherLimits) {
    SceneFrameConditions c = Above(100000.0);
    // An opacity of 0.98 already counts as opaque, while 0.5 does not.
    c.terrainOpacity = 0.98;
    EXPECT_FALSE(IsTerrainTranslucent(c));
    c.terrainOpacity = 0.5;
    EXPECT_TRUE(IsTerrainTranslucent(c));
    // The opacity is still 0.5 here, so the height alone turns translucency off.
    c.altitude = 500001.0;
    EXPECT_FALSE(IsTerrainTranslucent(c));

    // Starting afresh drops the opacity set above. Weather is drawn at 7999 m but no longer at
    // 8000 m.
    c = Above(7999.0);
    c.weatherType = 2;
    EXPECT_TRUE(Has(PlanScenePasses(c), ScenePass::Weather));
    c.altitude = 8000.0;
    EXPECT_FALSE(Has(PlanScenePasses(c), ScenePass::Weather));
}

TEST(ScenePassPlanTest, CapturesAndModeSixDrawNoBackgroundAndNoTexts) {
    // At this height the classic sky shows stars, as the first test expects, so their absence here
    // comes from the mode.
    SceneFrameConditions c = Above(2.0e7);
    c.layoutMode6 = true;
    const auto passes = PlanScenePasses(c);
    EXPECT_FALSE(Has(passes, ScenePass::Stars));
    EXPECT_FALSE(Has(passes, ScenePass::SkySphere));
    EXPECT_FALSE(Has(passes, ScenePass::TextPass));
    EXPECT_TRUE(Has(passes, ScenePass::Terrain));
}

TEST(ScenePassPlanTest, ObjectPassesFollowTheGroundInTheirOrder) {
    SceneFrameConditions c = Above(2000.0);
    c.weatherType = 3;
    c.hasPois = true;
    const auto passes = PlanScenePasses(c);
    // Passes before the terrain are left out of the comparison. Without a terrain pass the tail
    // would be empty and the check would fail.
    const std::vector<ScenePass> tail(std::find(passes.begin(), passes.end(), ScenePass::Terrain),
                                      passes.end());
    const std::vector<ScenePass> expected = {
        ScenePass::Terrain,          ScenePass::RenderList0,
        ScenePass::Focused,          ScenePass::ScreenTexts,
        ScenePass::OcclusionQueries, ScenePass::RenderList1,
        ScenePass::SnapPoint,        ScenePass::Pois,
        ScenePass::TextPass,         ScenePass::Weather,
    };
    // Compares whole vectors, so an extra, missing or swapped pass after the terrain fails too.
    EXPECT_EQ(expected, tail);
}

TEST(ScenePassPlanTest, WaterPassWhenWaterIsVisibleOrAPanoramaRuns) {
    // Either flag alone brings the water pass, but only the panorama also drops the text pass.
    const struct {
        bool visible, panorama, water, texts;
    } cases[] = {
        {false, false, false, true},
        {true, false, true, true},
        {false, true, true, false},
    };
    for (const auto &w : cases) {
        SceneFrameConditions c = Above(2000.0);
        c.waterVisible = w.visible;
        c.panoramaCapture = w.panorama;
        const auto passes = PlanScenePasses(c);
        EXPECT_EQ(w.water, Has(passes, ScenePass::Water));
        EXPECT_EQ(w.texts, Has(passes, ScenePass::TextPass));
        // The water lies under the objects: before the first render list.
        if (w.water) {
            // Both iterators point into the same vector, so the smaller one is the pass drawn
            // earlier. A missing water pass gives the end iterator and fails.
            EXPECT_LT(std::find(passes.begin(), passes.end(), ScenePass::Water),
                      std::find(passes.begin(), passes.end(), ScenePass::RenderList0));
        }
    }
}

} // namespace
