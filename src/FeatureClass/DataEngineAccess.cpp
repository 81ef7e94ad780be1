#include "FeatureClass/DataEngineAccess.h"

#include <atomic>

namespace {
std::atomic<DataEngineAccess::Lookup> g_lookup{nullptr};
} // namespace

namespace DataEngineAccess {

void SetLookup(Lookup lookup) {
    g_lookup = lookup;
}

Kelvoran *Current() {
    const Lookup lookup = g_lookup.load();
    return lookup ? lookup() : nullptr;
}

} // namespace DataEngineAccess
