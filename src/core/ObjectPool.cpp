/*
 * Hands out small blocks from one free list per size class, all guarded by a single mutex.
 * Allocate tries the head of its class's list, then bumps the used end of the range, then turns to
 * operator new. Free decides by size and address which of these a block goes back to. The class is
 * worked out from the byte count on both sides, so the two calls must agree on it.
 */
#include "core/ObjectPool.h"

#include <cstdint>
#include <mutex>
#include <new>

#include "platform/memory/ReservedBlock.h"

namespace {

constexpr std::size_t kClasses = ObjectPool::kLargestBlock / ObjectPool::kGranule;
// Address space only: memory is committed as objects need it.
constexpr std::size_t kReservation = std::size_t{64} << 30;

// The link lies in the freed block's own bytes, so the lists need no memory besides their heads.
struct FreeBlock {
    FreeBlock *next;
};

struct Pool {
    std::mutex lock;
    platform::ReservedBlock range{kReservation};
    std::size_t used = 0;
    FreeBlock *free[kClasses] = {};

    bool Owns(const void *block) const {
        const auto *byte = static_cast<const uint8_t *>(block);
        return range.Data() != nullptr && byte >= range.Data() &&
               byte < range.Data() + range.Capacity();
    }
};

// Never destroyed: objects may die during the process's static teardown.
Pool &ThePool() {
    static Pool *const pool = new Pool;
    return *pool;
}

// Needs bytes from 1 up, as 0 would wrap: 1 to 64 give class 0, 65 gives 1 and 4096 gives 63.
std::size_t ClassOf(std::size_t bytes) {
    return (bytes - 1) / ObjectPool::kGranule;
}

} // namespace

namespace ObjectPool {

void *Allocate(std::size_t bytes) {
    if (bytes == 0 || bytes > kLargestBlock)
        return ::operator new(bytes);
    const std::size_t sizeClass = ClassOf(bytes);
    Pool &pool = ThePool();
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        if (FreeBlock *block = pool.free[sizeClass]) {
            pool.free[sizeClass] = block->next;
            return block;
        }
        const std::size_t rounded = (sizeClass + 1) * kGranule;
        // used moves on only after a successful commit, so a failure leaves the pool unchanged.
        if (pool.range.Commit(pool.used + rounded)) {
            void *block = pool.range.Data() + pool.used;
            pool.used += rounded;
            return block;
        }
    }
    return ::operator new(bytes);
}

void Free(void *block, std::size_t bytes) noexcept {
    if (block == nullptr)
        return;
    Pool &pool = ThePool();
    if (bytes == 0 || bytes > kLargestBlock || !pool.Owns(block)) {
        ::operator delete(block);
        return;
    }
    std::lock_guard<std::mutex> guard(pool.lock);
    auto *freed = static_cast<FreeBlock *>(block);
    const std::size_t sizeClass = ClassOf(bytes);
    freed->next = pool.free[sizeClass];
    pool.free[sizeClass] = freed;
}

} // namespace ObjectPool
