/*
 * Threads block in Wait until Set raises a flag guarded by a shared mutex; because the flag
 * persists, a Set made before the Wait still counts.
 */
#include "platform/sync/Event.h"

#include <chrono>

namespace platform {

void Event::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    if (m_manualReset)
        m_changed.notify_all();
    else
        m_changed.notify_one();
}

void Event::Reset() {
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    auto signalled = [this] { return m_signalled; };
    if (timeoutMs == kInfinite)
        m_changed.wait(lock, signalled);
    else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled))
        return false;
    // Cleared under the same lock that saw it set, so one Set lets one auto-reset waiter through.
    if (!m_manualReset)
        m_signalled = false;
    return true;
}

bool Event::IsSignalled() const {
    std::lock_guard lock(m_mutex);
    return m_signalled;
}

} // namespace platform
