/*
 * Asks the Linux kernel for the calling thread's id and its process's id, as 32-bit values.
 */
#include "platform/thread/ThreadId.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

uint32_t GetCurrentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}
uint32_t GetCurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

} // namespace platform
