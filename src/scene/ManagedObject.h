#pragma once

#include <atomic>
#include <cstdint>
#include <list>

class VisitPriorityQueue;

// A node stamped with its last visit (a frame-counter value), kept by at most
// one VisitPriorityQueue in least-recently-visited order. Membership changes
// only under that queue's lock.
class VisitPriorityNode {
public:
    // Leaves its queue, if any.
    virtual ~VisitPriorityNode();
    // Records the visit; a node in a queue moves to its front.
    virtual void Active(uint32_t time);

    uint32_t GetLastTime() const { return m_lastTime.load(std::memory_order_relaxed); }
    // Leaves the current queue and joins the given one at the front; nothing
    // when it is the current queue already. Null only leaves.
    void AttachQueue(VisitPriorityQueue *queue);
    void DetachQueue();
    VisitPriorityQueue *GetQueue() const { return m_queue.load(); }

protected:
    explicit VisitPriorityNode(uint32_t initialTime) : m_lastTime(initialTime) {}
    // A copy has the visit stamp and no queue; assignment keeps the target's
    // membership.
    VisitPriorityNode(const VisitPriorityNode &other) : m_lastTime(other.GetLastTime()) {}
    VisitPriorityNode &operator=(const VisitPriorityNode &other) {
        m_lastTime.store(other.GetLastTime(), std::memory_order_relaxed);
        return *this;
    }
    void SetLastTime(uint32_t time) { m_lastTime.store(time, std::memory_order_relaxed); }

private:
    friend class VisitPriorityQueue;
    // Stamped by the cull pass and the loaders without a lock; the monitor
    // reads it under the queue's lock.
    std::atomic<uint32_t> m_lastTime;
    std::atomic<VisitPriorityQueue *> m_queue{nullptr};
    std::list<VisitPriorityNode *>::iterator m_queuePosition{};
};

// A reclaimable object: it joins the process-wide managed-object queue at its
// first visit, and the memory monitor asks the least recently visited one to
// clean up when memory runs short.
class ManagedObject : public VisitPriorityNode {
public:
    ~ManagedObject() override = default;
    // Stamps the visit; joins the managed-object queue when in no queue.
    void Active(uint32_t time) override;
    // Called after the object was taken out of its queue, with no queue or
    // cull lock held; frees what the object holds and may delete it.
    virtual void OnCleanUp() = 0;
    // Whether the object may be cleaned up now.
    virtual bool CanCleanUp() { return true; }

protected:
    // Stamped with the current frame counter, in no queue yet.
    ManagedObject();
    ManagedObject(const ManagedObject &) = default;
    ManagedObject &operator=(const ManagedObject &) = default;
};
