#pragma once

#include <atomic>
#include <cstdint>
#include <list>

struct FrameContext;
class VisitPriorityQueue;

// A node stamped with its last visit (a frame-counter value), kept by at most
// one VisitPriorityQueue in least-recently-visited order. Membership changes
// only under that queue's lock.
//
// The queues are shared by every window, and every window counts its own
// frames from 1000: a stamp also records whose frames it counts (the serial
// of that window's frame context), and idle time is counted in the frames
// of that window, never by subtracting one window's count from another's.
class VisitPriorityNode {
public:
    // Leaves its queue, if any.
    virtual ~VisitPriorityNode();
    // Records a visit at frame `time` of the calling thread's window; a node
    // in a queue moves to its front.
    void Active(uint32_t time);
    // Records a visit at the frame the given window (or, without one, the
    // calling thread's window) is at now. A loader working for a window
    // without its context installed names the window.
    void Stamp(const FrameContext &frame);
    void Stamp();
    // Frames the window that stamped the node last has drawn since; the most
    // there is once that window has ended.
    uint32_t IdleFrames() const;
    // The same while the window of context `serial` is at frame `now`: a
    // stamp of that window is aged against `now`, another window's in that
    // window's own frames.
    uint32_t IdleFramesAt(uint64_t serial, uint32_t now) const;

    uint32_t GetLastTime() const { return m_lastTime.load(std::memory_order_relaxed); }
    // Leaves the current queue and joins the given one at the front; nothing
    // when it is the current queue already. Null only leaves.
    void AttachQueue(VisitPriorityQueue *queue);
    void DetachQueue();
    VisitPriorityQueue *GetQueue() const { return m_queue.load(); }

protected:
    // Stamped at `initialTime` of the calling thread's window.
    explicit VisitPriorityNode(uint32_t initialTime);
    // A copy has the visit stamp and no queue; assignment keeps the target's
    // membership.
    VisitPriorityNode(const VisitPriorityNode &other)
        : m_lastTime(other.GetLastTime()), m_clock(other.GetClock()) {}
    VisitPriorityNode &operator=(const VisitPriorityNode &other) {
        m_lastTime.store(other.GetLastTime(), std::memory_order_relaxed);
        m_clock.store(other.GetClock(), std::memory_order_relaxed);
        return *this;
    }
    void SetLastTime(uint32_t time) { m_lastTime.store(time, std::memory_order_relaxed); }
    uint64_t GetClock() const { return m_clock.load(std::memory_order_relaxed); }
    // Records the stamp (`time` in the frames of the context with serial
    // `clock`) and moves a node in a queue to its front.
    virtual void RecordVisit(uint32_t time, uint64_t clock);

private:
    friend class VisitPriorityQueue;
    // Stamped by the cull pass and the loaders without a lock; the monitor
    // reads it under the queue's lock.
    std::atomic<uint32_t> m_lastTime;
    // Serial of the frame context whose counter m_lastTime is from.
    std::atomic<uint64_t> m_clock;
    std::atomic<VisitPriorityQueue *> m_queue{nullptr};
    std::list<VisitPriorityNode *>::iterator m_queuePosition{};
};

// A reclaimable object: it joins the process-wide managed-object queue at its
// first visit, and the memory monitor asks the least recently visited one to
// clean up when memory runs short.
class ManagedObject : public VisitPriorityNode {
public:
    ~ManagedObject() override = default;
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
    // Stamps the visit; joins the managed-object queue when in no queue.
    void RecordVisit(uint32_t time, uint64_t clock) override;
};
