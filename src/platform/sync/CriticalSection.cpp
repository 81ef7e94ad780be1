#include "platform/sync/CriticalSection.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// Sections are held for a few hundred instructions at most as a rule: a
// short spin often sees one come free without a trip through the system.
constexpr int kSpins = 100;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

long Futex(std::atomic<uint32_t> &word, int operation, uint32_t value) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), operation, value, nullptr,
                   nullptr, 0);
}

} // namespace

void CriticalSection::Wait(uint32_t seen) {
    for (int i = 0; i < kSpins && seen != kFree; ++i) {
        Pause();
        seen = m_state.load(std::memory_order_relaxed);
    }
    if (seen == kFree) {
        seen = kFree;
        if (m_state.compare_exchange_strong(seen, kHeld, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            return;
    }
    // Marked contended before sleeping, so the holder's leave wakes a
    // sleeper; a thread that takes the word this way keeps the mark, as
    // others may still sleep on it (at worst one wake too many).
    while (m_state.exchange(kContended, std::memory_order_acquire) != kFree)
        Futex(m_state, FUTEX_WAIT_PRIVATE, kContended);
}

void CriticalSection::WakeOne() {
    Futex(m_state, FUTEX_WAKE_PRIVATE, 1);
}

} // namespace platform
