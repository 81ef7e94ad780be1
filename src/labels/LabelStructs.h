#pragma once

#include <cstdint>
#include <string>

#include "scene/SceneTypes.h"

// The host's description of a text label; members in the order the project
// file stores them.
struct _LabelStruct {
    uint32_t leaderMode = 1;
    uint32_t leaderColor = 0xff00ffff;
    double leaderLength = 200000.0;
    std::wstring text;
    uint32_t textColor = 0x000000ff;
    uint32_t outlineColor = 0;
    double alpha = 1.0;
    std::wstring fontName = L"SimHei";
    int32_t fontSize = 20;
    int32_t fontStyle = 0;
    std::wstring iconFileName;
    std::wstring extraFileName;
    int32_t extraValue1 = 0;
    double scaleFactor = 10000.0;
    uint8_t keepScreenSize = 1;
    double minViewAltitude = 0.0;
    int32_t fadePixelHeight = 10;
    uint8_t textOverIcon = 1;
    int32_t horizontalAlign = 2;
    int32_t verticalAlign = 1;
    int32_t extraValue2 = 0;
    int32_t anchorHorizontal = 2;
    int32_t anchorVertical = 1;
    int32_t orientationMode = 0;
};

// The host's description of an image label; a video label has the same.
struct _ImageLabelStruct {
    uint32_t leaderMode = 1;
    uint32_t leaderColor = 0xff00ffff;
    double leaderLength = 200000.0;
    double alpha = 1.0;
    std::wstring imageFileName;
    double scaleFactor = 10000.0;
    uint8_t keepScreenSize = 1;
    double minViewAltitude = 0.0;
    int32_t fadePixelHeight = 10;
    int32_t anchorHorizontal = 2;
    int32_t anchorVertical = 1;
    int32_t orientationMode = 0;
};

struct _VideoLabelStruct : _ImageLabelStruct {};

// Where a label stands: source coordinates and how its altitude is meant.
struct LabelPlacement {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    HeightStyleCode style = HeightAbsolute;
};
