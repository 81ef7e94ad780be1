/*
 * Keeps one installed lookup function and asks it on each request, so no engine pointer is stored
 * here.
 */
#include "FeatureClass/DataEngineAccess.h"

#include "core/InstalledCall.h"

namespace {
InstalledCall<DataEngineAccess::Lookup> g_lookup;
} // namespace

namespace DataEngineAccess {

void SetLookup(Lookup lookup) {
    g_lookup.Install(lookup);
}

Kelvoran *Current() {
    return g_lookup.CallOr(nullptr);
}

} // namespace DataEngineAccess
