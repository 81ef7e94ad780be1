#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "platform/memory/ReservedBlock.h"

namespace platform {

// A growable array of plain values in a ReservedBlock: growing never moves
// or copies what is stored (no second copy at a growth, so the peak memory
// is what the elements take), and fresh memory comes in huge pages where
// the system has them. For arrays of millions of small records that are
// filled once and dropped whole.
template <class T> class ReservedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Address space for up to `capacity` elements (nothing is committed).
    explicit ReservedArray(size_t capacity,
                           ReservedBlock::Pages pages = ReservedBlock::Pages::Huge)
        : m_block(capacity * sizeof(T), pages) {}

    // False (nothing added) when the capacity is reached or the system
    // refuses the memory.
    bool push_back(const T &value) {
        if (!m_block.Commit((m_size + 1) * sizeof(T)))
            return false;
        new (Data() + m_size) T(value);
        ++m_size;
        return true;
    }
    // `count` copies of a value at the end, with one check of the room for
    // all of them; false (nothing added) as for push_back.
    bool append(size_t count, const T &value) {
        if (count > m_block.Capacity() / sizeof(T) - m_size ||
            !m_block.Commit((m_size + count) * sizeof(T)))
            return false;
        T *const data = Data() + m_size;
        for (size_t i = 0; i < count; ++i)
            new (data + i) T(value);
        m_size += count;
        return true;
    }
    void pop_back() { --m_size; }
    void clear() { m_size = 0; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T &operator[](size_t i) { return Data()[i]; }
    const T &operator[](size_t i) const { return Data()[i]; }
    T &back() { return Data()[m_size - 1]; }
    T *begin() { return Data(); }
    T *end() { return Data() + m_size; }

private:
    T *Data() const { return reinterpret_cast<T *>(m_block.Data()); }

    ReservedBlock m_block;
    size_t m_size = 0;
};

} // namespace platform
