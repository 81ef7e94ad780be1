#pragma once

// The tile cache's calls on a terrain tile package: the DOM count, every
// layer's image, the DEM size and a DEM buffer of the cache's capacity.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dataengine/TerrainPackage.h"
#include "platform/quintor/CQuintor.h"

namespace fuzzing {

inline void DecodeTerrainPackage(const std::vector<uint8_t> &package) {
    const CQuintor &decoder = CQuintor::Instance();
    int counts[8] = {};
    const int layers = decoder.GetDOMCount(package.data(), package.size(), counts);
    std::vector<uint8_t> image(TerrainPackage::kImageBytes);
    for (int layer = 0; layer <= layers; ++layer)
        decoder.GetDOMBuffer(package.data(), package.size(), layer, image.data(),
                             CQuintor::kOutputRGBA);
    std::vector<uint8_t> dem(TerrainPackage::kDEMBufferBytes);
    if (decoder.GetDEMBufferSize(package.data(), package.size()) > 0)
        decoder.GetDEMBuffer(package.data(), package.size(), dem.data(), dem.size());
}

} // namespace fuzzing
