#pragma once

#include <atomic>
#include <cstdint>

// Bytes of GL buffer memory held by vertex buffers, which the memory monitor
// adds to the process memory. Declared: nothing counts into it until the
// vertex buffers are built; it reads 0 until then.
extern std::atomic<int64_t> g_glBufferBytes;
