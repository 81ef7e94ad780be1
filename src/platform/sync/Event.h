#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// Stand-in for a Win32 event object. An auto-reset event releases one waiter
// and clears itself; a manual-reset event stays signalled until Reset.
class Event {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    explicit Event(bool manualReset = false, bool initiallySignalled = false)
        : m_manualReset(manualReset), m_signalled(initiallySignalled) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was signalled within the time-out (milliseconds).
    bool Wait(uint32_t timeoutMs = kInfinite);
    bool IsSignalled() const;

private:
    const bool m_manualReset;
    bool m_signalled;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
};

} // namespace platform
