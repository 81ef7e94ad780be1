#pragma once

namespace platform {

// Gives the heap's free pages back to the system. glibc keeps what a viewer
// freed (hundreds of megabytes of frames, tiles and buffers) for the next
// allocation; once the last viewer has left, a host that goes on without one
// should not carry them. Safe from any thread.
//
// malloc_trim alone cannot do it all: it releases the free chunks of every
// arena and the top of the main heap, but not the top of a thread's arena,
// which is where a render or loader thread's last large blocks fall back to.
// glibc trims such a top only as blocks are freed into it, and only above a
// threshold that grows with the largest block the process has freed (up to
// 64 MB). So the last viewer's memory is returned in two steps:
//   ReturnMemoryAsItIsFreed()  before the viewer's memory is freed: every
//                              arena's top is trimmed as it grows, down to a
//                              small threshold;
//   ReturnFreedMemory()        once it is freed: the free chunks and the
//                              main heap's top.
// KeepFreedMemoryForReuse() goes back to keeping freed memory for the next
// allocation, as a viewer's frames want, when a viewer opens again.
void ReturnMemoryAsItIsFreed();
void KeepFreedMemoryForReuse();
void ReturnFreedMemory();

} // namespace platform
