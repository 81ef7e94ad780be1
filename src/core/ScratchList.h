#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

// A working list kept between calls (per thread, or by an object that serves
// many polygons), grown to what a call needs and never shrunk, whose slots
// each call writes before it reads them. Growing takes fresh memory without
// copying or clearing the old contents: a vector's resize would write every
// slot, faulting in pages no call may read, and keeping the list spares the
// faults of taking the memory from the system again for the next call.
template <typename T> class ScratchList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Room for at least `count` elements, their contents undefined.
    T *Fit(size_t count) {
        if (m_capacity < count) {
            m_data.reset(); // the old block goes back first, for the new one to reuse
            m_data = std::make_unique_for_overwrite<T[]>(count);
            m_capacity = count;
        }
        return m_data.get();
    }

    T *data() const { return m_data.get(); }
    T &operator[](size_t i) const { return m_data[i]; }

    void swap(ScratchList &other) noexcept {
        m_data.swap(other.m_data);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    std::unique_ptr<T[]> m_data;
    size_t m_capacity = 0;
};
