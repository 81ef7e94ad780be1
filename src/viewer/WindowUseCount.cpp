/*
 * Counts a window's runs under one mutex; the Leave that reaches zero wakes the waiters, and
 * WaitUntilUnused registers itself in m_waiting so that Awaited can report it.
 */
#include "viewer/WindowUseCount.h"

void WindowUseCount::Enter() {
    std::lock_guard lock(m_lock);
    ++m_count;
}

void WindowUseCount::Leave() {
    std::lock_guard lock(m_lock);
    if (--m_count == 0)
        m_unused.notify_all();
}

void WindowUseCount::WaitUntilUnused() {
    std::unique_lock lock(m_lock);
    ++m_waiting;
    m_unused.wait(lock, [this] { return m_count == 0; });
    --m_waiting;
}

int32_t WindowUseCount::Count() {
    std::lock_guard lock(m_lock);
    return m_count;
}

bool WindowUseCount::Awaited() {
    std::lock_guard lock(m_lock);
    return m_waiting > 0;
}
