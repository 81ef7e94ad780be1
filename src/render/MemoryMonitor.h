#pragma once

#include <atomic>
#include <cstdint>

// The last process-memory estimate in bytes, written by every sample of the
// memory monitor; read by the feature-block loader and the statistics display.
extern std::atomic<uint64_t> g_processMemoryEstimate;

// Private memory of the process (anonymous resident plus swapped out) plus
// the bytes of GL textures and GL buffers the engine holds.
uint64_t EstimateProcessMemory();

// Reclaims at most one managed object for that estimate at frame `now`:
// above the third threshold one unvisited for more than 10 frames, above the
// second for more than 200, above the first for more than 1000. Records the
// estimate. True when an object was reclaimed.
bool ReclaimForMemory(uint64_t estimate, uint32_t now);

// One sample of the memory monitor thread (every millisecond): the estimate
// and the reclaim against the frame counter of the calling thread's frame.
bool MonitorProcessMemory();
