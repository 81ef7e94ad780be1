/*
 * Forwards engine queries for a window to the installed lookup.
 */
#include "terrain/TerrainDataEngine.h"

#include "core/InstalledCall.h"

namespace {
// One lookup serves all windows; the HWND tells them apart.
InstalledCall<TerrainDataEngine::Lookup> g_lookup;
} // namespace

namespace TerrainDataEngine {

void SetLookup(Lookup lookup) {
    g_lookup.Install(lookup);
}

Kelvoran *For(HWND window) {
    return g_lookup.CallOr(nullptr, window);
}

} // namespace TerrainDataEngine
