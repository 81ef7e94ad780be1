#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3D.h"

// One feature of a flat or extruded polygon block: where its fill (or roof
// and walls) and its outline lie in the block's arrays, where it stands and
// its world sphere.
struct PolygonRecord {
    uint32_t featureId = 0;
    // Index of its draw key in the block's draw records.
    int32_t group = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
    // Radians.
    double centroidLongitude = 0.0;
    double centroidLatitude = 0.0;
    // The height the feature stands on now (metres): its mean altitude, or
    // the ground under its centroid once a ground-following update ran.
    double baseHeight = 0.0;
    double centroidAltitude = 0.0;
    kmt::Vector3D sphereCenter;
    float sphereRadius = 0.0f;
};

// Every triangle and segment of one group, drawn in one call each.
struct PolygonBatch {
    int32_t group = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
};

// One feature of a draped polygon block: its rings as (longitude, latitude)
// offsets from the block's geodetic centre.
struct OverlayPolygonRecord {
    uint32_t featureId = 0;
    int32_t group = 0;
    // The circle around the kept ring points, radians; radius -1 when no
    // ring was kept.
    double centerLongitude = 0.0;
    double centerLatitude = 0.0;
    double radius = -1.0;
    // In point pairs of the block's overlay points.
    int32_t firstPoint = 0;
    int32_t pointCount = 0;
    // Offset of each kept ring's first point from firstPoint.
    std::vector<int32_t> ringStarts;
};
