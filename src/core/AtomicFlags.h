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
    // A word set whole publishes what was written before it (release), but
    // orders no later load: a sequentially consistent store is a locked
    // exchange on x86, paid by every object made.
    AtomicFlags &operator=(const AtomicFlags &other) {
        m_bits.store(other.Load(), std::memory_order_release);
        return *this;
    }
    AtomicFlags &operator=(uint32_t bits) {
        m_bits.store(bits, std::memory_order_release);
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
    // For a writer that holds the lock of the object owning the word, and
    // whose clearers read what they rebuild from under that lock: a bit found
    // already set (or clear) is left as it is. Nothing can be lost: a clear
    // that lands after the test is followed by a locked read that sees this
    // writer's data. It spares the locked instruction, which waits for every
    // earlier store to reach the cache: a project load fills fresh objects
    // with dozens of setters each, and every one of them paid that wait.
    void SetHeld(uint32_t bits) {
        if ((m_bits.load(std::memory_order_relaxed) & bits) != bits)
            m_bits.fetch_or(bits);
    }
    void ClearHeld(uint32_t bits) {
        if (m_bits.load(std::memory_order_relaxed) & bits)
            m_bits.fetch_and(~bits);
    }

    uint32_t Load() const { return m_bits.load(); }
    operator uint32_t() const { return Load(); }

private:
    std::atomic<uint32_t> m_bits;
};
