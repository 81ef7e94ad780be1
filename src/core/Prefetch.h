#pragma once

#include <cstddef>
#include <cstdint>

// Asks the processor to bring every cache line of [data, data + bytes) in
// ahead of a read; returns at once. For data read soon but not yet, where
// the reads would otherwise wait for memory one line at a time.
inline void PrefetchForReading(const void *data, size_t bytes) {
    constexpr uintptr_t kLine = 64;
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) & ~(kLine - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    for (uintptr_t line = first; line < end; line += kLine)
        __builtin_prefetch(reinterpret_cast<const void *>(line), 0, 3);
}
