#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FeatureLayer/CFeatureBlockLinker.h"
#include "FeatureLayer/FieldType.h"

class CMemoryStream;

// The data engine's block grid of a layer it serves, big-endian:
//   version u8 (3 or 4) | sourceLayerCount i32 | geometryType u8 |
//   fieldCount u8 | per field: type u8, name length i32, UTF-8 name |
//   blockCount i32 | radiusFactor double (version 3 only) |
//   per block: id i64, radius double (version 4 only), x double, y double
// Cell centres are in the layer's coordinates (degrees when geographic).
struct BlockGridDefinition {
    static constexpr uint8_t kOldestVersion = 3;
    // From this version on every block carries its own radius.
    static constexpr uint8_t kPerBlockRadiusVersion = 4;
    // Version 3's radius of every block is this many times radiusFactor.
    static constexpr double kRadiusScale = 500.0;

    struct Cell {
        int64_t blockId = 0;
        double radius = 0.0;
        double x = 0.0;
        double y = 0.0;
    };

    uint8_t version = kPerBlockRadiusVersion;
    int32_t sourceLayerCount = 0;
    uint8_t geometryType = 0;
    std::vector<LayerField> fields;
    std::vector<Cell> cells;

    // False for null data or a version of 2 or less. Reads stop at the end
    // of the data: missing bytes read as zero, a block entry is read only
    // while bytes remain.
    static bool Read(const uint8_t *data, size_t length, BlockGridDefinition &definition);
    // In the layout of `version`; version 3 writes the first cell's radius
    // as the shared one.
    void Write(CMemoryStream &stream) const;
    // The grid's cells with world centres: geographic centres on the
    // sphere, projected ones through the system registered under csCode.
    std::vector<CFeatureBlockLinker> MakeCells(bool geographic, uint32_t csCode) const;
};
