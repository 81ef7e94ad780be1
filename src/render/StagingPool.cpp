/*
 * Lends pixel buffers out and takes them back under one lock per pool. Fill builds a queue for
 * each capacity plus one for tiles, Take moves a buffer out of the front of a queue, and Return
 * puts it at the back of the queue it belongs to. An empty class map means that the pool is not
 * filled: Take then gives null and Return frees what comes back.
 */
#include "render/StagingPool.h"

#include <algorithm>
#include <new>

// Entry i belongs to capacity 200 · 2^i: ten buffers of 200 bytes at the start, one of 13107200
// bytes at the end.
const int StagingPool::kClassBufferCounts[kClassCount] = {10, 10, 10, 10, 10, 15, 20, 20, 20,
                                                          22, 20, 15, 5,  2,  1,  1,  1};

int RoundToSizeClass(int size) {
    if (size <= 50)
        return 0;
    // Doubles until the size fits: 201 passes 100 and 200 and gives 400, while exactly 200 stays
    // 200.
    int64_t sizeClass = 100;
    while (sizeClass < size)
        sizeClass *= 2;
    return int(sizeClass);
}

std::unique_ptr<StagingBuffer> StagingPool::Allocate(int capacity) {
    auto buffer = std::make_unique<StagingBuffer>();
    // Without nothrow a failed pixel allocation would throw; as null, Fill leaves the buffer out
    // and Take passes the null on.
    buffer->data.reset(new (std::nothrow) uint8_t[size_t(capacity)]);
    if (!buffer->data)
        return nullptr;
    buffer->capacity = capacity;
    buffer->length = capacity;
    return buffer;
}

void StagingPool::Fill() {
    ScopedLock lock(*this);
    if (!m_classes.empty())
        return;
    int capacity = kSmallestClass;
    for (int i = 0; i < kClassCount; ++i, capacity *= 2) {
        SizeClass &sizeClass = m_classes[capacity];
        sizeClass.capacity = capacity;
        for (int n = 0; n < kClassBufferCounts[i]; ++n)
            if (auto buffer = Allocate(capacity))
                sizeClass.free.push_back(std::move(buffer));
        // Counts the buffers really obtained, which may be fewer than the table asks for.
        sizeClass.count = int(sizeClass.free.size());
    }
    for (int n = 0; n < kTileBufferCount; ++n) {
        if (auto buffer = Allocate(kTileBufferBytes)) {
            // The mark leads Return to the tile queue. 262144 is no class capacity, so a search by
            // capacity would free the buffer.
            buffer->fromTilePool = true;
            m_tileBuffers.push_back(std::move(buffer));
        }
    }
}

void StagingPool::Empty() {
    ScopedLock lock(*this);
    m_classes.clear();
    m_tileBuffers.clear();
}

bool StagingPool::IsFilled() const {
    ScopedLock lock(*this);
    return !m_classes.empty();
}

std::unique_ptr<StagingBuffer> StagingPool::Take(int length, bool tile) {
    if (length <= 0)
        return nullptr;
    ScopedLock lock(*this);
    if (m_classes.empty())
        return nullptr; // not filled: nothing is staged while no scene runs
    Fifo *fifo = nullptr;
    if (tile) {
        // Tile buffers hold 256 KiB; more would overrun them.
        if (length > kTileBufferBytes)
            return nullptr;
        fifo = &m_tileBuffers;
    } else if (length > kLargestClass) {
        // Has exactly the requested capacity, above that of the largest class, so Return finds no
        // queue for it.
        return Allocate(length);
    } else {
        // Data of 100 bytes or less has no class of its own; it would never
        // stage, and its loader would ask again for ever. The smallest class
        // holds it.
        auto found = m_classes.find(std::max(RoundToSizeClass(length), kSmallestClass));
        if (found == m_classes.end())
            return nullptr;
        fifo = &found->second.free;
    }
    if (fifo->empty())
        return nullptr;
    std::unique_ptr<StagingBuffer> buffer = std::move(fifo->front());
    fifo->pop_front();
    return buffer;
}

void StagingPool::Return(std::unique_ptr<StagingBuffer> buffer) {
    if (!buffer)
        return;
    ScopedLock lock(*this);
    // The borrower may have set a shorter length; the next one gets the buffer as Allocate made
    // it.
    buffer->length = buffer->capacity;
    if (buffer->fromTilePool) {
        if (!m_classes.empty())
            m_tileBuffers.push_back(std::move(buffer));
        return;
    }
    // Buffers of their own, and buffers of a pool emptied meanwhile, are freed.
    auto found = m_classes.find(buffer->capacity);
    if (found != m_classes.end())
        found->second.free.push_back(std::move(buffer));
}

size_t StagingPool::FreeCount(int classCapacity) const {
    ScopedLock lock(*this);
    if (classCapacity == 0)
        return m_tileBuffers.size();
    auto found = m_classes.find(classCapacity);
    return found == m_classes.end() ? 0 : found->second.free.size();
}
