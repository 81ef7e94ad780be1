#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "core/CLockable.h"

class RequestData;

// A double-buffered priority queue of loader requests. The cull pass pushes
// into the back buffer; loader threads pop the front buffer, which holds the
// previous pass's requests nearest first. A push is kept only when its
// priority is below the cutoff, and each kept push lowers the cutoff to its
// own priority: within a pass only ever nearer requests are added.
class RequestQueue {
public:
    RequestQueue() = default;
    ~RequestQueue();
    RequestQueue(const RequestQueue &) = delete;
    RequestQueue &operator=(const RequestQueue &) = delete;

    // Opens a pass: the next push is kept whatever its priority.
    void ResetCutoff();
    // Takes ownership of the request in every case; a refused one is deleted.
    void Push(double priority, RequestData *request);
    // The nearest request of the front buffer, or null. The caller owns it.
    RequestData *Pop();
    // Ends a pass: a pass that pushed replaces the front (stale requests are
    // deleted) and sorts it; after a pass without pushes the front is kept,
    // and from the second such pass in a row what is left is deleted.
    void SwapBuffers();
    // Deletes every queued request; cutoff, buffers' roles and idle count stay.
    void Clear();

    // Read without the lock by pushers, to skip building a request that a
    // push would refuse.
    double GetCutoff() const { return m_cutoff.load(std::memory_order_relaxed); }
    bool WouldAccept(double priority) const { return priority < GetCutoff(); }

    size_t GetFrontCount() const;
    size_t GetBackCount() const;

private:
    struct Entry {
        double priority;
        RequestData *request;
    };
    using Buffer = std::deque<Entry>;
    static void DeleteAll(Buffer &buffer);

    CLockable m_lock;
    Buffer m_buffers[2];
    uint8_t m_back = 0;
    uint8_t m_front = 1;
    // 0 at construction: distances are never negative, so nothing is kept
    // before the first ResetCutoff.
    std::atomic<double> m_cutoff{0.0};
    int32_t m_idleCount = 0;
};
