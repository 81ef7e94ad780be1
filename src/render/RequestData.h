#pragma once

#include <atomic>
#include <cstdint>

// A loader request. Built by the code that pushes it, owned by the queue
// while queued and by the loader thread that pops it; always destroyed
// through this base.
class RequestData {
public:
    virtual ~RequestData() = default;

protected:
    RequestData() = default;
    RequestData(const RequestData &) = delete;
    RequestData &operator=(const RequestData &) = delete;
};

// A request that carries its own work, run on the item loader thread.
class ItemRequestData : public RequestData {
public:
    // False when the loaders were told to stop while the work ran.
    virtual bool Execute() = 0;
};

// The count of live requests of one layer. Requests are built on the render
// thread and destroyed on loader threads or wherever a queue is cleared, so
// the count changes atomically. A layer refuses to be cleaned up while it is
// not 0.
class PendingRequestCounter {
public:
    int32_t Get() const { return m_count.load(); }
    bool IsIdle() const { return m_count.load() == 0; }

private:
    friend class LayerRequestData;
    std::atomic<int32_t> m_count{0};
};

// A request on behalf of a layer: counted in the layer's pending requests
// from its construction to its destruction, whichever path destroys it.
class LayerRequestData : public RequestData {
public:
    ~LayerRequestData() override { --m_counter.m_count; }

protected:
    explicit LayerRequestData(PendingRequestCounter &counter) : m_counter(counter) {
        ++m_counter.m_count;
    }

private:
    PendingRequestCounter &m_counter;
};
