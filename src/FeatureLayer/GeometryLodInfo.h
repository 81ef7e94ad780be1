#pragma once

#include <cmath>
#include <cstdint>
#include <tuple>

// The draw key of one style group of a feature block: the visible distance
// window with the pyramid levels it maps to, the stipple pattern, the
// colours, the line width and whether the group is textured. The line,
// polygon and renderable-primitive kinds keep one per group in the block's
// draw records, in key order.
struct GeometryLodInfo {
    double minDistance = 0.0;
    double maxDistance = 1e16;
    uint8_t farLevel = 0;
    uint8_t nearLevel = 23;
    uint32_t lineStyle = 0xFFFF;
    uint32_t lineColor = 0xFFFFFFFF;
    uint32_t fillColor = 0xFFFFFFFF;
    float lineWidth = 0.0f;
    uint32_t backColor = 0;
    uint8_t textured = 0;

    // The overlay pyramid level whose tiles match an eye distance: 20 below
    // 16 m, 23 - floor(log2 d) below 10,000 km, otherwise `beyondRange`
    // (0 for the far edge of a window, 23 for its near edge). Computed in
    // single precision so that both edges of a window round alike.
    static uint8_t LevelOfDistance(double distance, uint8_t beyondRange) {
        if (distance < 16.0)
            return 20;
        if (distance >= 10000000.0)
            return beyondRange;
        const float logarithm = std::log(static_cast<float>(distance));
        const float log2 = logarithm / 0.6931471824645996f;
        return static_cast<uint8_t>(23 - static_cast<int32_t>(log2));
    }

    // A key over the distance window: fills both levels from it.
    static GeometryLodInfo ForWindow(double minDistance, double maxDistance) {
        GeometryLodInfo info;
        info.minDistance = minDistance;
        info.maxDistance = maxDistance;
        info.farLevel = LevelOfDistance(maxDistance, 0);
        info.nearLevel = LevelOfDistance(minDistance, 23);
        return info;
    }

    auto Fields() const {
        return std::tie(minDistance, maxDistance, farLevel, nearLevel, lineStyle, lineColor, fillColor,
                        lineWidth, backColor, textured);
    }
    // A strict order over every field, so equal keys share one group.
    bool operator<(const GeometryLodInfo &other) const { return Fields() < other.Fields(); }
    bool operator==(const GeometryLodInfo &other) const { return Fields() == other.Fields(); }
};
