/*
 * Turns the eye's position and the settings into the ordered list of passes for a frame.
 * Background and opaque terrain come first, then the scene's lists, then translucent terrain and
 * the texts over them. The plan calls the same predicates that are offered to callers, so both
 * give one answer for the same conditions.
 */
#include "viewer/ScenePassPlan.h"

namespace {

constexpr double kTranslucentCeiling = 500000.0;
constexpr double kOpaqueOpacity = 0.98;

} // namespace

bool IsTerrainTranslucent(const SceneFrameConditions &c) {
    // With opacity 0.5 the terrain is opaque from 600 km, above the ceiling, and translucent from
    // 400 km. Below ground, altitude and opacity do not matter.
    return (c.altitude <= kTranslucentCeiling && c.terrainOpacity < kOpaqueOpacity) ||
           c.heightAboveGround < 0.0;
}

bool UsesAtmosphere(const SceneFrameConditions &c) {
    return c.atmosphereSetting && c.heightAboveGround >= 0.0 && c.glslSupported;
}

bool DrawsTextPass(const SceneFrameConditions &c) {
    return !c.profileCapture && !c.panoramaCapture && !c.layoutMode6;
}

std::vector<ScenePass> PlanScenePasses(const SceneFrameConditions &c) {
    std::vector<ScenePass> passes;
    const bool underground = c.heightAboveGround < 0.0;
    const bool translucent = IsTerrainTranslucent(c);
    const bool background = !c.profileCapture && !c.layoutMode6;
    // Underground with GLSL support neither branch runs: no sky is planned, and the terrain comes
    // later as TranslucentTerrain.
    if (UsesAtmosphere(c)) {
        if (background) {
            passes.push_back(ScenePass::Stars);
            passes.push_back(ScenePass::Sky);
            passes.push_back(ScenePass::SkySphere);
        }
        if (!translucent)
            passes.push_back(ScenePass::Terrain);
        if (c.altitude > kHorizonAltitude)
            passes.push_back(ScenePass::HorizonCone);
    } else if (!(underground && c.glslSupported)) {
        // The classic sky: the gradient band near the ground, the stars
        // from above.
        if (background) {
            // At 60 km both this band and HorizonGlow are planned, since their ranges overlap
            // between 50 and 100 km.
            if (c.altitude < kStarAltitude)
                passes.push_back(ScenePass::SkyBand);
            if (c.altitude > kStarAltitude)
                passes.push_back(ScenePass::Stars);
            passes.push_back(ScenePass::SkySphere);
        }
        if (!translucent)
            passes.push_back(ScenePass::Terrain);
        if (background && c.altitude > kHorizonAltitude)
            passes.push_back(ScenePass::HorizonGlow);
    }
    if (underground)
        passes.push_back(ScenePass::Underground);
    if (c.waterVisible || c.panoramaCapture)
        passes.push_back(ScenePass::Water);
    passes.push_back(ScenePass::RenderList0);
    passes.push_back(ScenePass::Focused);
    passes.push_back(ScenePass::ScreenTexts);
    passes.push_back(ScenePass::OcclusionQueries);
    passes.push_back(ScenePass::RenderList1);
    passes.push_back(ScenePass::SnapPoint);
    if (c.hasPois)
        passes.push_back(ScenePass::Pois);
    if (translucent)
        passes.push_back(ScenePass::TranslucentTerrain);
    // Weather depends on this return as well: a frame without texts gets none, whatever its
    // weather type.
    if (!DrawsTextPass(c))
        return passes;
    passes.push_back(ScenePass::TextPass);
    if (c.weatherType != 0 && c.altitude < kWeatherCeiling && !underground)
        passes.push_back(ScenePass::Weather);
    return passes;
}
