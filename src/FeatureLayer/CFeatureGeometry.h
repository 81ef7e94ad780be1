#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "FeatureLayer/CStyleClassification.h"
#include "core/Vector3D.h"

// One feature of a feature-block record as the block kinds receive it. The
// kinds read it while they build and keep copies only: it is released right
// after the block is made.
struct CFeatureGeometry {
    uint32_t featureId = 0;
    // (longitude degrees, latitude degrees, altitude metres), whatever form
    // the record held the coordinates in.
    std::vector<kmt::Vector3D> points;
    // Mean longitude and latitude in radians, mean altitude in metres.
    kmt::Vector3D centroid;
    // The start of every part, then the point count: part k spans entries
    // k to k + 1.
    std::vector<int32_t> partStarts;
    StyleAttributeMap attributes;
};

// The features a kind builds from, by id in ascending order; not owned.
using FeatureGeometryMap = std::map<unsigned, CFeatureGeometry *>;
// The features read from one record, owned.
using OwnedFeatureGeometries = std::map<unsigned, std::unique_ptr<CFeatureGeometry>>;
