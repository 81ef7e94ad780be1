/*
 * Holds the default memory thresholds and a larger set that replaces them.
 */
#include "render/MemoryThresholds.h"

std::atomic<uint32_t> MemoryThresholds::videoMemory[3] = {300, 450, 600};
std::atomic<uint32_t> MemoryThresholds::processMemory[4] = {900, 1100, 1200, 1300};

void MemoryThresholds::RaiseForLargeAddressSpace() {
    static const uint32_t kVideo[3] = {400, 600, 800};
    static const uint32_t kProcess[4] = {1500, 1700, 1900, 2200};
    // Each entry is stored atomically by itself, so a concurrent reader may see old and new values
    // mixed.
    for (int i = 0; i < 3; ++i)
        videoMemory[i] = kVideo[i];
    for (int i = 0; i < 4; ++i)
        processMemory[i] = kProcess[i];
}
