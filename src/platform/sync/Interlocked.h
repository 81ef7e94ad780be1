#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// Win32-style interlocked operations on 32-bit counters; each returns the
// value after the change, as the Win32 calls do.
inline int32_t InterlockedIncrement(std::atomic<int32_t>& value) { return ++value; }
inline int32_t InterlockedDecrement(std::atomic<int32_t>& value) { return --value; }
// Returns the previous value.
inline int32_t InterlockedExchange(std::atomic<int32_t>& value, int32_t newValue) {
    return value.exchange(newValue);
}
// Stores newValue when the current value equals comparand; returns the previous value.
inline int32_t InterlockedCompareExchange(std::atomic<int32_t>& value, int32_t newValue,
                                          int32_t comparand) {
    value.compare_exchange_strong(comparand, newValue);
    return comparand;
}

} // namespace platform
