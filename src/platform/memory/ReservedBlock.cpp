#include "platform/memory/ReservedBlock.h"

#include <sys/mman.h>

#include <algorithm>

namespace platform {

namespace {

constexpr size_t kLargestStep = size_t{64} << 20;

size_t RoundUp(size_t bytes, size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

ReservedBlock::ReservedBlock(size_t capacity, Pages pages) : m_pages(pages) {
    if (capacity == 0 || capacity > (size_t{1} << 40))
        return;
    const size_t rounded = RoundUp(capacity, kHugePage);
    // Inaccessible until committed: the reservation takes address space only,
    // nothing of the commit limit. One huge page more lets the start be
    // aligned to one.
    const size_t mappingBytes = rounded + kHugePage;
    void *mapping = mmap(nullptr, mappingBytes, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    m_mapping = mapping;
    m_mappingBytes = mappingBytes;
    const auto address = reinterpret_cast<uintptr_t>(mapping);
    m_data = reinterpret_cast<uint8_t *>(RoundUp(address, kHugePage));
    m_capacity = rounded;
    // Only a hint: without huge pages the block works with small ones. Small
    // pages are asked for outright, as a system may hand out huge pages
    // unasked.
    const size_t small = pages == Pages::SmallFirst ? std::min(m_capacity, kSmallSpan) : 0;
    if (small > 0)
        madvise(m_data, small, MADV_NOHUGEPAGE);
    if (small < m_capacity)
        madvise(m_data + small, m_capacity - small, MADV_HUGEPAGE);
}

ReservedBlock::~ReservedBlock() {
    if (m_mapping != nullptr)
        munmap(m_mapping, m_mappingBytes);
}

bool ReservedBlock::CommitMore(size_t bytes) {
    if (bytes <= m_committed) {
        Populate(bytes);
        return true;
    }
    if (m_data == nullptr || bytes > m_capacity)
        return false;
    // Geometric steps keep the system calls few for a buffer growing by
    // small writes; capped, so a large block does not commit far ahead.
    const size_t step = std::min(m_committed, kLargestStep);
    const size_t target =
        std::min(m_capacity, RoundUp(std::max(bytes, m_committed + step), kHugePage));
    uint8_t *const start = m_data + m_committed;
    const size_t length = target - m_committed;
    if (mprotect(start, length, PROT_READ | PROT_WRITE) != 0)
        return false;
    m_committed = target;
    Populate(bytes);
    return true;
}

void ReservedBlock::Populate(size_t bytes) {
    if (m_pages != Pages::SmallFirst || bytes > kSmallSpan) {
        m_populated = m_committed;
        return;
    }
    // Small pages come in runs made present by one call rather than a fault
    // each: on a virtual machine a fault costs tens of microseconds. Where
    // the system cannot, the pages still come with their faults.
    const size_t target = std::min(m_committed, RoundUp(bytes, kPopulateStep));
    madvise(m_data + m_populated, target - m_populated, MADV_POPULATE_WRITE);
    m_populated = target;
}

} // namespace platform
