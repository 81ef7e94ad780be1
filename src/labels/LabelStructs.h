#pragma once

#include <cstdint>
#include <string>

#include "core/Vector3D.h"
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

// What the label renderer keeps: the host's description followed by the
// placement. Its defaults are the renderer's (a white 30-pixel text, 2 m per
// label pixel), not the host record's.
struct DistanceScaledTextInfo : _LabelStruct {
    // World position once the label has been positioned; the constructors
    // store the position they were given first.
    kmt::Vector3D placementPosition;
    // Carried and saved; the renderer does not use it.
    int32_t placementHeightStyle = 0;
    // Degrees, from the label's orientation at every SetPosition.
    double placementYaw = 0.0;
    double placementPitch = 0.0;
    double placementRoll = 0.0;

    DistanceScaledTextInfo() {
        textColor = 0x00ffffff;
        fontSize = 30;
        scaleFactor = 2.0;
    }
    const _LabelStruct &Description() const { return *this; }
    // Replaces the description; the placement stays.
    void SetDescription(const _LabelStruct &description) {
        static_cast<_LabelStruct &>(*this) = description;
    }
    // The image record's twelve fields, read back and written over.
    _ImageLabelStruct ImageDescription() const;
    void SetImageDescription(const _ImageLabelStruct &image);
};
