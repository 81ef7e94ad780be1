#pragma once

#include <cstdint>

class CFeatureLayer;
class CMemoryStream;

// The reader of local feature sources: writes the feature-block records of
// layers whose data is read through OGR rather than served by the data
// engine.
class FeatureLayerSourceParser {
public:
    static FeatureLayerSourceParser &Instance();

    // Declared: local sources are not read into blocks yet; writes nothing
    // and answers false.
    bool getFeatureData(CMemoryStream &, uint64_t, CFeatureLayer *) { return false; }

private:
    FeatureLayerSourceParser() = default;
};
