/*
 * Keeps one maker per feature type in a table of atomics, so Register and Find may run on
 * different threads without a lock.
 */
#include "FeatureLayer/FeatureBlockKinds.h"

#include <array>
#include <atomic>

namespace {

std::array<std::atomic<FeatureBlockKinds::Maker>, FeatureBlockKinds::kLastFeatureType + 1> &
Makers() {
    // Built on first use, so a static initialiser in another file can register at any time. Types
    // index it directly, leaving slot 0 unused.
    static std::array<std::atomic<FeatureBlockKinds::Maker>, FeatureBlockKinds::kLastFeatureType + 1>
        makers{};
    return makers;
}

bool IsKnownType(int32_t featureType) {
    return featureType >= FeatureBlockKinds::kFirstFeatureType &&
           featureType <= FeatureBlockKinds::kLastFeatureType;
}

} // namespace

namespace FeatureBlockKinds {

bool Register(int32_t featureType, Maker maker) {
    if (!IsKnownType(featureType))
        return false;
    Makers()[size_t(featureType)].store(maker);
    return true;
}

Maker Find(int32_t featureType) {
    return IsKnownType(featureType) ? Makers()[size_t(featureType)].load() : nullptr;
}

} // namespace FeatureBlockKinds
