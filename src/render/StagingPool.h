#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "core/CLockable.h"

// Pixels copied by a loader thread, waiting for the render thread's upload.
struct StagingBuffer {
    uint32_t key = 0;
    std::unique_ptr<uint8_t[]> data;
    int capacity = 0;
    // The length of the staged data.
    int length = 0;
    // Taken from the pool of 256 KiB buffers of type-1 textures.
    bool fromTilePool = false;
};

// The smallest 100 · 2^k not below the size; 0 for sizes up to 50.
int RoundToSizeClass(int size);

// Preallocated staging buffers in power-of-two size classes, recycled, so that
// loader threads never allocate for pixel data in the normal case. The lock of
// the pool is the staging lock.
class StagingPool : public CLockable {
public:
    static constexpr int kClassCount = 17;
    static constexpr int kSmallestClass = 200;
    static constexpr int kLargestClass = 13107200;
    static constexpr int kTileBufferBytes = 262144;
    static constexpr int kTileBufferCount = 20;
    static const int kClassBufferCounts[kClassCount];

    StagingPool() = default;
    StagingPool(const StagingPool &) = delete;
    StagingPool &operator=(const StagingPool &) = delete;

    // Allocates every class's buffers and the tile buffers; nothing when the
    // pool is filled already.
    void Fill();
    // Frees every pooled buffer; the classes are gone until the next Fill.
    void Empty();
    bool IsFilled() const;

    // A buffer that holds `length` bytes: the oldest free one of the length's
    // class (the smallest class below it, the tile pool for tile textures), a
    // buffer of its own above the largest class, or null when there is none.
    std::unique_ptr<StagingBuffer> Take(int length, bool tile);
    // Back to the end of its class's queue; a buffer of its own is freed.
    void Return(std::unique_ptr<StagingBuffer> buffer);

    // Free buffers of the class of that capacity (of the tile pool with 0).
    size_t FreeCount(int classCapacity) const;

private:
    using Fifo = std::deque<std::unique_ptr<StagingBuffer>>;
    struct SizeClass {
        int capacity = 0;
        int count = 0;
        Fifo free;
    };
    static std::unique_ptr<StagingBuffer> Allocate(int capacity);

    std::map<int, SizeClass> m_classes;
    Fifo m_tileBuffers;
};
