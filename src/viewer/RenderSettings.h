#pragma once

#include <cstdint>

#include "core/SharedValue.h"

// Process-wide drawing settings (the stereo mode and the hardware
// antialiasing mode live with the GL set-up in ViewerGlobals) that every viewer window shares; the
// facades write them on the host thread while the render threads read them,
// so each is a shared value.
struct RenderSettings {
    // Light and sun (frame).
    SharedValue<bool> specular{true};      // white specular light when set, black otherwise
    SharedValue<uint8_t> sunMode{0};       // 0 follows the camera, 1 date and time, 2 fixed place
    SharedValue<double> sunLatitude{0.0};  // degrees, sun mode 2
    SharedValue<double> sunLongitude{0.0}; // degrees, sun mode 2
    // Sun mode 1: seconds since 1970 (UTC); each scene construction sets the
    // current time.
    SharedValue<int64_t> sunTime{0};
    SharedValue<uint8_t> softwareAntialiasMode{0};
    // Views.
    SharedValue<bool> stereoEnabled{false};
    SharedValue<uint8_t> stereoMode{0};   // 0 red and cyan, 1 quad-buffered
    SharedValue<int32_t> stereoDepth{10}; // percent
    // Kept for the host: the stereo views separate their eyes by the depth.
    SharedValue<double> eyeSeparation{0.07};
    SharedValue<double> fusionDistance{30.0};
    SharedValue<bool> autoClipRange{true};
    SharedValue<double> fixedNear{0.1}; // clip planes in force while the automatic range is off
    SharedValue<double> fixedFar{10000.0};
    // Effects: weather type 0 none, 1 to 6 the precipitation kinds; a render
    // window's reset sets it back to 0.
    SharedValue<uint8_t> weatherType{0};
    // Terrain and environment of the scene frame.
    SharedValue<bool> showDEM{false};        // elevation shown; flat globe otherwise
    // The imagery layer the terrain shows (0 to 8), saved with a project; a
    // scene reset sets it back to 1.
    SharedValue<uint8_t> domLayer{1};
    SharedValue<bool> atmosphere{false};     // scattering sky instead of the classic sky
    SharedValue<bool> dynamicWater{true};  // animated, reflecting water surfaces
    SharedValue<uint8_t> modelRenderStyle{0}; // 1 and 2 select draw modes 2 and 3
    // Head-up display.
    SharedValue<bool> showLogo{true};
    SharedValue<bool> showCompass{true};
    SharedValue<bool> showScaleBar{true};
    SharedValue<bool> showCameraInfo{true};
    SharedValue<bool> showHelpInfo{true};
    SharedValue<bool> showStatistics{false}; // Ctrl+V in the window
};

extern RenderSettings g_renderSettings;
