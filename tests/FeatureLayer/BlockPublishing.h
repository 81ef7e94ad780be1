#pragma once

#include <cstdint>

#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/CFeatureBlockLinker.h"
#include "FeatureLayer/CFeatureLayer.h"

namespace test {

// Publishes a block built by the test in its layer, as the loader does. The
// layers of the block tests have no grid of their own: a cell around the
// block is entered first when the id has none.
inline bool PublishBlock(CFeatureLayer &layer, CFeatureBlock &block) {
    layer.AddBlockCell(CFeatureBlockLinker(block.GetID(), block.GetCenter(), block.GetRadius()));
    return layer.AddBlock(static_cast<uint64_t>(block.GetID()), &block);
}

} // namespace test
