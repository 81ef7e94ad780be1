#include "platform/memory/FreedMemory.h"

#include <malloc.h>

#include <atomic>

namespace platform {

namespace {

// While returning, an arena's top goes back down to its last page whenever
// a block of 64 KiB or more is freed into it: glibc only looks at a thread
// arena's top then. Its defaults (a 128 KiB threshold, and a pad of 128 KiB
// kept above what is in use) leave up to 128 KiB resident in each arena.
constexpr int kReturningTrimThreshold = 4096;
constexpr int kReturningTopPad = 0;
// glibc's default pad: each growth of a heap asks for this much more, so
// small allocations do not grow it page by page.
constexpr int kDefaultTopPad = 128 * 1024;
// The ceiling glibc's adaptive threshold reaches (twice its largest mmap
// threshold on 64-bit): a viewer's per-frame blocks stay in the heap.
constexpr int kKeepingTrimThreshold = 64 * 1024 * 1024;

// glibc's default largest fast-bin block (its DEFAULT_MXFAST): 128 bytes
// on 64-bit. Small blocks up to it are kept unmerged for quick reuse.
constexpr int kDefaultFastBinMax = 64 * sizeof(size_t) / 4;

// Whether the threshold was lowered; a process that never closed its last
// viewer keeps glibc's adaptive threshold untouched.
std::atomic<bool> g_returning{false};

} // namespace

void ReturnMemoryAsItIsFreed() {
    g_returning.store(true);
    mallopt(M_TRIM_THRESHOLD, kReturningTrimThreshold);
    mallopt(M_TOP_PAD, kReturningTopPad);
    mallopt(M_MXFAST, 0);
}

void KeepFreedMemoryForReuse() {
    if (g_returning.exchange(false)) {
        mallopt(M_TRIM_THRESHOLD, kKeepingTrimThreshold);
        mallopt(M_TOP_PAD, kDefaultTopPad);
        mallopt(M_MXFAST, kDefaultFastBinMax);
    }
}

void ReturnFreedMemory() {
    malloc_trim(0);
}

} // namespace platform
