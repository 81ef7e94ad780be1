#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// How many runs use a window without holding the registry lock (a best path
// samples the window's terrain for seconds; holding the registry lock that
// long would stop every other exported call and every other window's path).
// A run takes the window into use while the registry lock still guarantees
// the window is registered; the window's destruction, once the window has
// left the registry so that no new run can start on it, waits for the count
// to drop.
//
// The lock here comes right after the registry lock in the lock order
// (scene/SceneLock.h): a run enters under the registry lock, and the leave
// waits on it with the registry lock held, so a run must never need the
// registry lock again before it drops its use. Nothing is taken while it is
// held.
class WindowUseCount {
public:
    WindowUseCount() = default;
    WindowUseCount(const WindowUseCount &) = delete;
    WindowUseCount &operator=(const WindowUseCount &) = delete;

    void Enter();
    void Leave();
    // Returns once no run uses the window.
    void WaitUntilUnused();
    int32_t Count();
    // True while a destruction waits for the runs to end.
    bool Awaited();

private:
    std::mutex m_lock;
    std::condition_variable m_unused;
    int32_t m_count = 0;
    int32_t m_waiting = 0;
};

// A window in use for one run: entered at construction (registry lock held),
// left at destruction (any lock but the registry lock).
class WindowUse {
public:
    explicit WindowUse(WindowUseCount &count) : m_count(count) { m_count.Enter(); }
    ~WindowUse() { m_count.Leave(); }
    WindowUse(const WindowUse &) = delete;
    WindowUse &operator=(const WindowUse &) = delete;

private:
    WindowUseCount &m_count;
};
