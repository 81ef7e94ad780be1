/*
 * Holds one process-wide host pointer in an atomic; each query loads it once, so its null test and
 * its call use the same host even if Set runs in between.
 */
#include "raster/RasterHost.h"

#include <atomic>

namespace {

std::atomic<IRasterHost *> g_host{nullptr};

} // namespace

namespace RasterHost {

void Set(IRasterHost *host) {
    g_host.store(host);
}

IRasterHost *Get() {
    return g_host.load();
}

uint8_t Language() {
    IRasterHost *host = g_host.load();
    return host ? host->GetLanguage() : 0;
}

Kelvoran *CurrentDataEngine() {
    IRasterHost *host = g_host.load();
    return host ? host->GetCurrentDataEngine() : nullptr;
}

} // namespace RasterHost
