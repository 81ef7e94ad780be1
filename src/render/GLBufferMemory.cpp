/*
 * Starts the process-wide atomic count of buffer bytes at zero.
 */
#include "render/GLBufferMemory.h"

std::atomic<int64_t> g_glBufferBytes{0};
