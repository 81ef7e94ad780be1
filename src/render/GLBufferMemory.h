#pragma once

#include <atomic>
#include <cstdint>

// Bytes of GL buffer memory held by vertex buffers (what their GL buffers
// hold now), which the memory monitor adds to the process memory.
extern std::atomic<int64_t> g_glBufferBytes;
