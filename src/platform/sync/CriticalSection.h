#pragma once

#include <mutex>

namespace platform {

// Stand-in for a Win32 critical section: re-entrant, no time-out. The thread
// that holds it may enter again and must leave as often as it entered.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

} // namespace platform
