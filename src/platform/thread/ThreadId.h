#pragma once

#include <cstdint>

namespace platform {

// Kernel id of the calling thread (what the logs print as the thread id).
uint32_t GetCurrentThreadId();
uint32_t GetCurrentProcessId();

} // namespace platform
