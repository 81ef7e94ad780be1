// Feeds arbitrary bytes to the availability-blob reader of a terrain (and of
// an imagery raster's region buffer) as a blob of that size, then asks it
// about a few tiles. Any crash, sanitizer report or hang is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "terrain/CTerrainRegion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so a read past the end is seen by the sanitizer.
    std::vector<uint8_t> blob(data, data + size);
    CTerrainRegion region;
    region.Create(blob.data(), blob.size());
    region.ReadDOM(blob.data(), blob.size());
    for (unsigned char root : {0, 5, 31, 40})
        for (unsigned char level : {0, 3, 18, 19})
            region.InDEM(root, level, 5u, 2u), region.InDOM(root, level, 0u, 0u);
    const CTerrainRegion copy = region;
    return copy.InDEM(0, 3, 5u, 2u) ? 0 : 0;
}
