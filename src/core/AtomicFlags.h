#pragma once

#include <atomic>
#include <cstdint>

// A word of bit flags that several threads set and clear at once: the host
// marks an object dirty while the render thread clears what it has rebuilt.
// Each change is one atomic read-modify-write, so neither thread loses the
// other's bits. Copies take the value, as objects are copied whole.
class AtomicFlags {
public:
    AtomicFlags(uint32_t bits = 0) : m_bits(bits) {}
    AtomicFlags(const AtomicFlags &other) : m_bits(other.Load()) {}
    AtomicFlags &operator=(const AtomicFlags &other) {
        m_bits.store(other.Load());
        return *this;
    }
    AtomicFlags &operator=(uint32_t bits) {
        m_bits.store(bits);
        return *this;
    }
    AtomicFlags &operator|=(uint32_t bits) {
        m_bits.fetch_or(bits);
        return *this;
    }
    AtomicFlags &operator&=(uint32_t bits) {
        m_bits.fetch_and(bits);
        return *this;
    }

    uint32_t Load() const { return m_bits.load(); }
    operator uint32_t() const { return Load(); }

private:
    std::atomic<uint32_t> m_bits;
};
