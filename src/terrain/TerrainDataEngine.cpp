#include "terrain/TerrainDataEngine.h"

#include <atomic>

namespace {
std::atomic<TerrainDataEngine::Lookup> g_lookup{nullptr};
} // namespace

namespace TerrainDataEngine {

void SetLookup(Lookup lookup) {
    g_lookup = lookup;
}

Kelvoran *For(HWND window) {
    const Lookup lookup = g_lookup.load();
    return lookup ? lookup(window) : nullptr;
}

} // namespace TerrainDataEngine
