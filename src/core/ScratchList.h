#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/memory/ReservedBlock.h"

// A working list kept between calls (per thread, or by an object that serves
// many polygons), grown to what a call needs and never shrunk, whose slots
// each call writes before it reads them. Growing takes fresh memory without
// copying or clearing the old contents: a vector's resize would write every
// slot, faulting in pages no call may read, and keeping the list spares the
// faults of taking the memory from the system again for the next call.
//
// A list of megabytes lies on huge pages where the system has them: the
// sweeps read their lists in an order that jumps about the ring, and with
// small pages nearly every such read on a ring of a million vertices also
// missed the processor's table of page addresses.
template <typename T> class ScratchList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Room for at least `count` elements, their contents undefined.
    T *Fit(size_t count) {
        if (m_capacity < count) {
            // The old block goes back first, for the new one to reuse.
            m_small.reset();
            m_large.reset();
            m_data = nullptr;
            const size_t bytes = count * sizeof(T);
            if (bytes >= kHugePagesFrom) {
                auto block = std::make_unique<platform::ReservedBlock>(bytes);
                if (block->Commit(bytes)) {
                    m_large = std::move(block);
                    m_data = reinterpret_cast<T *>(m_large->Data());
                }
            }
            if (!m_data) {
                m_small = std::make_unique_for_overwrite<T[]>(count);
                m_data = m_small.get();
            }
            m_capacity = count;
        }
        return m_data;
    }

    T *data() const { return m_data; }
    size_t capacity() const { return m_capacity; }
    T &operator[](size_t i) const { return m_data[i]; }

    void swap(ScratchList &other) noexcept {
        m_small.swap(other.m_small);
        m_large.swap(other.m_large);
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    // Two huge pages: below that, rounding up to whole ones would waste a
    // large share of the list.
    static constexpr size_t kHugePagesFrom = 2 * platform::ReservedBlock::kHugePage;

    std::unique_ptr<T[]> m_small;
    std::unique_ptr<platform::ReservedBlock> m_large;
    T *m_data = nullptr;
    size_t m_capacity = 0;
};

// The largest per-vertex list of each pass of one triangulation (the edge
// check's edges, then the sweep's vertex slots), laid in one block per
// thread that the passes take in turn: a large ring's first call then takes
// fresh memory for one such list instead of one per pass, and the thread
// keeps one block instead of two. Taken by swapping, as the triangulator's
// own lists are: a holder made while another one has the block finds it
// empty and grows its own; the larger of the two is kept when both end.
class PhaseRoom {
public:
    PhaseRoom() { m_room.swap(Thread()); }
    ~PhaseRoom() { GiveBack(m_room); }
    PhaseRoom(const PhaseRoom &) = delete;
    PhaseRoom &operator=(const PhaseRoom &) = delete;

    // Room for at least `count` elements of T, their contents undefined;
    // earlier room taken through this holder is given up.
    template <typename T> T *Fit(size_t count) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        return reinterpret_cast<T *>(m_room.Fit(count * sizeof(T)));
    }

    // For a holder that keeps its block in a list of its own.
    static void Take(ScratchList<std::byte> &room) { room.swap(Thread()); }
    static void GiveBack(ScratchList<std::byte> &room) {
        ScratchList<std::byte> &kept = Thread();
        if (room.capacity() > kept.capacity())
            room.swap(kept);
    }

private:
    static ScratchList<std::byte> &Thread() {
        thread_local ScratchList<std::byte> room;
        return room;
    }

    ScratchList<std::byte> m_room;
};
