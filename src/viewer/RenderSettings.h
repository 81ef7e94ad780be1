#pragma once

#include <cstdint>

// Process-wide drawing settings (the stereo mode and the hardware
// antialiasing mode live with the GL set-up in ViewerGlobals) that every viewer window shares; the
// facades write them on the host thread, frames read them.
struct RenderSettings {
    // Light and sun (frame).
    bool specular = true;      // white specular light when set, black otherwise
    uint8_t sunMode = 0;       // 0 follows the camera, 1 date and time, 2 fixed place
    double sunLatitude = 0.0;  // degrees, sun mode 2
    double sunLongitude = 0.0; // degrees, sun mode 2
    uint8_t softwareAntialiasMode = 0;
    // Views.
    bool stereoEnabled = false;
    uint8_t stereoMode = 0;   // 0 red and cyan, 1 quad-buffered
    int32_t stereoDepth = 10; // percent
    bool autoClipRange = true;
    double fixedNear = 0.1; // clip planes in force while the automatic range is off
    double fixedFar = 10000.0;
};

extern RenderSettings g_renderSettings;
