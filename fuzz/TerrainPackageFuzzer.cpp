// Feeds arbitrary bytes to the terrain tile package decoder as the tile
// cache calls it: the DOM count, every layer's image, the DEM size and a DEM
// buffer of the cache's capacity. Any crash, sanitizer report, leak or hang
// is a finding; refusal is the expected outcome for most inputs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dataengine/TerrainPackage.h"
#include "platform/quintor/CQuintor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> package(data, data + size);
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
    return 0;
}
