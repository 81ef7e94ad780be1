#pragma once

#include <cmath>
#include <cstdint>

#include "core/CCoordSystem.h"
#include "core/Vector3D.h"

// One cell of a feature layer's block grid: its id, bounds, visible window
// and load state. The layer's block table keeps one per cell, ordered by id,
// with the cell's block (null until one is published).
class CFeatureBlockLinker {
public:
    // A lookup key: every other member at its default.
    explicit CFeatureBlockLinker(int64_t id) : blockId(id) {}
    // A full entry of the grid.
    CFeatureBlockLinker(int64_t id, const kmt::Vector3D &center, double radius)
        : blockId(id), worldCenter(center), boundRadius(radius),
          centerRadius(center.Length()) {}
    virtual ~CFeatureBlockLinker() = default;
    CFeatureBlockLinker(const CFeatureBlockLinker &) = default;
    CFeatureBlockLinker &operator=(const CFeatureBlockLinker &) = default;

    bool operator<(const CFeatureBlockLinker &other) const { return blockId < other.blockId; }

    // The visibility test of the cull pass running on this thread (false
    // outside one): stores the eye distance, then the visible window, the
    // horizon (loaded cells only) and the view's frustum.
    bool IsVisible(const kmt::Vector3D &eye, bool loaded);
    // Whether the cell's square (centre geoLongitude, geoLatitude, half-size
    // angularSize) overlaps another square; squares that touch overlap.
    bool SquareOverlaps(double longitude, double latitude, double halfSize) const {
        const double reach = angularSize + halfSize;
        return std::abs(geoLongitude - longitude) <= reach &&
               std::abs(geoLatitude - latitude) <= reach;
    }

    int64_t blockId;
    kmt::Vector3D worldCenter;
    double boundRadius = 0.0;
    // Centre of the cell's square in degrees (local layers; 0 when served).
    double geoLongitude = 0.0;
    double geoLatitude = 0.0;
    double angularSize = 0.0;
    // Written by the visibility test: the request priority.
    double cameraDistance = 0.0;
    double nearDistance = 0.0;
    double farDistance = 1e16;
    uint8_t loadState = 0;
    // Reference length of worldCenter (restored on a style change).
    double centerRadius = CCoordSystem::kEarthRadius;
};
