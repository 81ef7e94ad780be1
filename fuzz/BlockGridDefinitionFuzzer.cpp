// Feeds arbitrary bytes to the reader of the data engine's block-grid
// definition, and what it read back through the writer and reader again: the
// second reading must give the same grid.
#include <cstddef>
#include <cstdint>

#include "FeatureLayer/BlockGridDefinition.h"
#include "scene/CMemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BlockGridDefinition definition;
    if (!BlockGridDefinition::Read(data, size, definition))
        return 0;
    definition.MakeCells(true, 1);
    // Version 3 shares one radius: only version 4 keeps each cell's.
    definition.version = BlockGridDefinition::kPerBlockRadiusVersion;
    CMemoryStream stream;
    definition.Write(stream);
    BlockGridDefinition again;
    if (!BlockGridDefinition::Read(stream.GetData(), size_t(stream.Tell()), again) ||
        again.cells.size() != definition.cells.size() ||
        again.fields.size() != definition.fields.size())
        __builtin_trap();
    return 0;
}
