#pragma once

#include <cstdint>

class CFeatureBlock;
class CFeatureLayer;

// The block kinds register a maker under each style FeatureType (1 to 16)
// they build; a feature block is made by the maker of its layer's style. No
// central switch: the kinds live in their own files (models above this
// folder) and register themselves.
namespace FeatureBlockKinds {
// A new, empty block of the kind for `featureType`.
using Maker = CFeatureBlock *(*)(CFeatureLayer *layer, int64_t blockId, int32_t featureType);
inline constexpr int32_t kFirstFeatureType = 1;
inline constexpr int32_t kLastFeatureType = 16;
// Registers (or, with null, removes) the maker of a type; false for a type
// outside 1 to 16.
bool Register(int32_t featureType, Maker maker);
// Null for a type no kind registered.
Maker Find(int32_t featureType);
} // namespace FeatureBlockKinds
