#pragma once

#include <cstdint>
#include <vector>

// The passes of one view's scene frame, in drawing order. Which of them run
// is decided from the eye and the settings alone (PlanScenePasses), so the
// order can be checked without drawing.
enum class ScenePass : int32_t {
    Stars,
    Sky,
    SkySphere,
    SkyBand,
    Terrain,
    HorizonCone,
    HorizonGlow,
    Underground,
    Water,
    RenderList0,
    Focused,
    ScreenTexts,
    OcclusionQueries,
    RenderList1,
    SnapPoint,
    Pois,
    TranslucentTerrain,
    TextPass,
    Weather,
};

struct SceneFrameConditions {
    double altitude = 0.0;          // eye above the sphere, metres
    double heightAboveGround = 0.0; // negative: the eye is underground
    bool atmosphereSetting = false;
    bool glslSupported = false;
    bool profileCapture = false;
    bool panoramaCapture = false;
    bool layoutMode6 = false; // views cleared by the layout, no background, no texts
    double terrainOpacity = 1.0;
    bool waterVisible = false;
    bool hasPois = false;
    uint8_t weatherType = 0;
};

// The background bands switch at these altitudes (metres).
inline constexpr double kStarAltitude = 100000.0;
inline constexpr double kHorizonAltitude = 50000.0;
inline constexpr double kWeatherCeiling = 8000.0;

// Terrain drawn translucently after the render lists: a see-through terrain
// below 500 km, or an eye underground.
bool IsTerrainTranslucent(const SceneFrameConditions &c);
// True when the frame takes the atmosphere path (else the classic sky).
bool UsesAtmosphere(const SceneFrameConditions &c);
// True when the frame lays out and draws the view's texts.
bool DrawsTextPass(const SceneFrameConditions &c);
std::vector<ScenePass> PlanScenePasses(const SceneFrameConditions &c);
