#pragma once

#include <atomic>
#include <cstdint>

// Memory thresholds in MB of the texture cache (video memory) and of the
// memory monitor (process memory). Raised once when the address space has
// room; never lowered again.
struct MemoryThresholds {
    static std::atomic<uint32_t> videoMemory[3];
    static std::atomic<uint32_t> processMemory[4];

    // Raises the thresholds to the values for a roomy address space.
    static void RaiseForLargeAddressSpace();
};
