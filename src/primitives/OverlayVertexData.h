#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/CriticalSection.h"

// What the terrain loader needs of a shape's look to turn its outline into
// overlay items. The shape refreshes it on the render thread whenever its
// outline is rebuilt or its appearance bit is served, so the loader reads
// neither the shape's fields nor its lock.
struct OverlayAppearance {
    // Owner id of the items (the shape's id).
    std::string ownerId;
    // Colour words 0xAABBGGRR, alpha in the top byte.
    uint32_t lineColor = 0;
    uint32_t fillColor = 0;
    uint32_t lineBackColor = 0;
    double lineBackAlpha = 0.0;
    double lineWidth = 0.0;
    uint32_t lineStyle = 0xFFFF;
    double drawOrder = 0.0;
    uint8_t visibleMask = 255;
    // A flat shape with height style 2: the only kind the tiles take.
    bool clamped = false;
    double minVisibilityDistance = 0.0;
    double maxVisibilityDistance = 1000000.0;
    // Fill texture: a private copy of the decoded image (RGBA, rows from the
    // top), shared with the items made from it, so it outlives any change of
    // the shape's texture while a tile still draws those items.
    std::shared_ptr<const std::vector<uint8_t>> image;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t tilingMethod = 0;
    double textureScaleX = 1.0;
    double textureScaleY = 1.0;
    // u minimum, u maximum, v minimum, v maximum (local metres).
    float textureRange[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Degrees.
    double textureRotateAngle = 0.0;
    double texturePreRotation = 0.0;
    // Radians.
    double yaw = 0.0;
};

// The copy of a ground-clamped shape's outline that the terrain loader thread
// reads: (longitude, latitude) offsets of the outline points from the centre
// of the enclosing circle, the centre and the radius, all in radians, and
// the look of the shape. Written by the shape on the render thread and read
// by the loader, each under the copy's own lock, so the loader never takes
// the shape's lock.
struct OverlayVertexData {
    std::vector<float> offsets;
    double centerLongitude = 0.0;
    double centerLatitude = 0.0;
    float radius = 0.0f;
    OverlayAppearance appearance;
    mutable platform::CriticalSection lock;
};
