#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace platform {

// Stand-in for a Win32 critical section: re-entrant, no time-out. The thread
// that holds it may enter again and must leave as often as it entered.
//
// Every scene object carries one, and its getters and setters enter it even
// when the caller already holds it (a project load or save does so dozens of
// times per object): entering again is a compare and a count, inline, and
// the first entry one atomic exchange, with the system asked to wait only
// when another thread holds the section. 16 bytes, where a system recursive
// mutex takes 40 in every object.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() {
        const uintptr_t self = ThisThread();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        uint32_t expected = kFree;
        if (!m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            Wait(expected);
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    bool TryEnter() {
        const uintptr_t self = ThisThread();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return true;
        }
        uint32_t expected = kFree;
        if (!m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }

    void Leave() {
        if (--m_depth != 0)
            return;
        m_owner.store(0, std::memory_order_relaxed);
        if (m_state.exchange(kFree, std::memory_order_release) == kContended)
            WakeOne();
    }

private:
    // The state word: free, held, or held with a thread (perhaps) asleep on
    // it, which the leaving thread must wake.
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kContended = 2;

    // Non-zero and distinct for every live thread; the owner compares it
    // with its own, which only the owner ever stores.
    static uintptr_t ThisThread() { return static_cast<uintptr_t>(pthread_self()); }

    // Takes the word another thread holds (`seen` is what was read).
    void Wait(uint32_t seen);
    void WakeOne();

    std::atomic<uint32_t> m_state{kFree};
    // Entries of the owner; touched by the owner only.
    uint32_t m_depth = 0;
    std::atomic<uintptr_t> m_owner{0};
};

} // namespace platform
