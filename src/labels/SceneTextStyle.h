#pragma once

#include <cstdint>
#include <string>

#include "core/Vector3D.h"

// What a constant-size scene text draws.
struct SceneTextStyle {
    std::wstring text;  // a line feed starts a new line
    int32_t fontId = 0; // an atlas font id; its low 16 bits enter glyph keys
    uint32_t colour = 0; // red in the lowest byte, then green, blue; top byte unused
    float size = 0.0f;   // pixels per em (ascender minus descender)
    kmt::Vector3D anchor; // world
    // 0 block's top-left at the anchor; 1 shifted one width right; 2 one
    // height down; 3 both. Other values behave as 0.
    int32_t anchorMode = 0;
};
