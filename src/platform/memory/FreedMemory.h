#pragma once

namespace platform {

// Gives the heap's free pages back to the system. glibc keeps what a viewer
// freed (hundreds of megabytes of frames, tiles and buffers) for the next
// allocation; once the last viewer has left, a host that goes on without one
// should not carry them. Safe from any thread.
void ReturnFreedMemory();

} // namespace platform
