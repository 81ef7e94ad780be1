#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Memory for one large byte buffer that grows while it is filled (a project
// being written, a file being read): address space for its largest size is
// reserved once and made usable as the buffer grows, so growing never moves
// or copies a byte. Where the system has transparent huge pages the block asks
// for them: touching fresh memory then costs one page fault per 2 MiB instead
// of one per 4 KiB, and on virtual machines each fault is dear.
//
// Meant for buffers of megabytes: the smallest commit is one huge page.
class ReservedBlock {
public:
    // Huge pages cost fewer faults and fewer address translations, but the
    // resident size then grows in steps of 2 MiB: a block whose peak size
    // matters while it is small asks for small pages over its first 8 MiB
    // (SmallFirst), where that rounding would be a large share of it.
    enum class Pages { Huge, SmallFirst };

    // Reserves address space for `capacity` bytes (rounded up to whole huge
    // pages); nothing is usable until Commit. A failed reservation leaves the
    // block empty (Data() null, every Commit false).
    explicit ReservedBlock(size_t capacity, Pages pages = Pages::Huge);
    ~ReservedBlock();
    ReservedBlock(const ReservedBlock &) = delete;
    ReservedBlock &operator=(const ReservedBlock &) = delete;

    uint8_t *Data() const { return m_data; }
    size_t Capacity() const { return m_capacity; }
    // Bytes usable from Data(); grows in whole huge pages.
    size_t Committed() const { return m_committed; }
    // Makes at least the first `bytes` bytes usable (zero-filled where fresh);
    // false when they exceed the capacity or the system refuses the memory,
    // with what was committed before left as it was.
    // The check of what is present is inline: arrays in the block call this
    // for every few elements they add.
    bool Commit(size_t bytes) { return bytes <= m_populated || CommitMore(bytes); }

    static constexpr size_t kHugePage = size_t{2} << 20;

    // The span of small pages of a SmallFirst block, and the runs in which
    // they are made present.
    static constexpr size_t kSmallSpan = size_t{8} << 20;
    static constexpr size_t kPopulateStep = size_t{128} << 10;

private:
    bool CommitMore(size_t bytes);
    void Populate(size_t bytes);

    Pages m_pages = Pages::Huge;
    // Bytes known present: committed ones, but for the small pages those
    // made present so far.
    size_t m_populated = 0;
    uint8_t *m_data = nullptr;
    // The whole mapping, of which m_data is the huge-page-aligned start.
    void *m_mapping = nullptr;
    size_t m_mappingBytes = 0;
    size_t m_capacity = 0;
    size_t m_committed = 0;
};

} // namespace platform
