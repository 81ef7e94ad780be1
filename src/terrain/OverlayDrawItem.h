#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Vector2D.h"

// One drawing order that a ground-clamped object leaves for one tile: a set
// of kind bits, the outline in canvas pixels (grid coordinates for height
// items) and the colours, width, pattern and image it is drawn with. The tile
// record keeps the items and rasterises them every time the tile is composed.
//
// Colours are words whose bytes in memory are R, G, B, A (0xAABBGGRR); an
// alpha byte of 0 switches the drawing it gates off.
struct OverlayDrawItem {
    enum Kind : uint32_t {
        kStroke = 1,       // outline in the first colour (back line: second)
        kFill = 2,         // rings in the second colour
        kTint = 4,         // whole tile blended with the second colour
        kImage = 8,        // image clipped to the ring, limited by the second alpha
        kHole = 16,        // alpha erased inside the rings
        kSetHeight = 32,   // heights inside the ring become the altitude
        kLowerHeight = 64, // ... only where the altitude is below them
        kRaiseHeight = 128 // ... only where the altitude is above them
    };
    static constexpr uint32_t kHeightKinds = kSetHeight | kLowerHeight | kRaiseHeight;
    // Separates two polylines of an open stroke without part ends.
    static constexpr double kPolylineBreak = 10000.0;
    static constexpr uint32_t kSolidStipple = 0xFFFF;

    OverlayDrawItem(uint32_t kind_, std::string ownerId_)
        : kind(kind_), ownerId(std::move(ownerId_)) {}

    uint32_t kind;
    // Id of the object (or feature) the item belongs to; reported by picks.
    std::string ownerId;
    uint32_t firstColor = 0xFFFFFFFFu;
    // Fill, tint, hole and back-line colour; its alpha gates holes, fills,
    // images and height items.
    uint32_t secondColor = 0xFFFFFFFFu;
    // Stroke width in metres on the globe (0: thin line); for height items
    // the target altitude in metres.
    double width = 2.0;
    std::vector<kmt::Vector2D> points;
    // 16-bit line pattern.
    uint32_t stipple = kSolidStipple;
    // Exclusive end of each part in points; empty: one part of all points.
    std::vector<int32_t> partEnds;
    // RGBA source of an image item, last memory row = the image's south row.
    // imageKeepAlive holds whatever owns these bytes (the decoded image of a
    // file texture, or a copy), so the pixels outlive any change the host
    // makes to the texture while the terrain loader reads them.
    const uint8_t *imagePixels = nullptr;
    std::shared_ptr<const void> imageKeepAlive;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    // Divided by the tile size in radians: canvas pixels per image pixel.
    double imageScaleX = 0.0;
    double imageScaleY = 0.0;
    // Degrees, counter-clockwise with y pointing north.
    double imageRotation = 0.0;
    // Longitude and latitude of the image centre, radians.
    double imageCenterX = std::nan("");
    double imageCenterY = std::nan("");

    static uint8_t Alpha(uint32_t color) { return uint8_t(color >> 24); }
    uint8_t FirstAlpha() const { return Alpha(firstColor); }
    uint8_t SecondAlpha() const { return Alpha(secondColor); }
};
