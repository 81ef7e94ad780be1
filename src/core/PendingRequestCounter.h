#pragma once

#include <atomic>
#include <cstdint>

// The count of live loader requests of one layer. Requests are built on the
// render thread and destroyed on loader threads or wherever a queue is
// cleared, so the count changes atomically. A layer refuses to be cleaned up
// while it is not 0.
class PendingRequestCounter {
public:
    int32_t Get() const { return m_count.load(); }
    bool IsIdle() const { return m_count.load() == 0; }
    // Called by a request's constructor and destructor only.
    void Add() { ++m_count; }
    void Remove() { --m_count; }

private:
    std::atomic<int32_t> m_count{0};
};
