// Feeds arbitrary bytes to the terrain tile package decoder as the tile
// cache calls it (see TerrainPackageDecoding.h). Any crash, sanitizer
// report, leak or hang is a finding; refusal is the expected outcome for
// most inputs. Most mutations break the zlib streams inside:
// TerrainPackageZlibFuzzer reaches past them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TerrainPackageDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::DecodeTerrainPackage(std::vector<uint8_t>(data, data + size));
    return 0;
}
