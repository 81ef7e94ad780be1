#pragma once

#include <cstdint>
#include <list>

class VisitPriorityQueue;

// A node stamped with the frame of its last visit, kept by the render cache in
// least-recently-visited order. The cache sets the queue and list position.
class VisitPriorityNode {
public:
    virtual ~VisitPriorityNode() = default;
    // Records the visit; the cache that holds the node moves it to the front.
    virtual void Active(uint32_t frame);

    uint32_t GetLastVisitFrame() const { return m_lastVisitFrame; }
    VisitPriorityQueue *GetQueue() const { return m_queue; }

protected:
    VisitPriorityNode() = default;
    explicit VisitPriorityNode(uint32_t frame) : m_lastVisitFrame(frame) {}
    VisitPriorityNode(const VisitPriorityNode &) = default;
    VisitPriorityNode &operator=(const VisitPriorityNode &) = default;

    uint32_t m_lastVisitFrame = 0;
    VisitPriorityQueue *m_queue = nullptr;
    std::list<VisitPriorityNode *>::iterator m_listPosition{};
};

// A reclaimable object of the managed-object cache: reclaimed by OnCleanUp
// when memory runs short, kept alive while CanCleanUp answers false.
class ManagedObject : public VisitPriorityNode {
public:
    ~ManagedObject() override = default;
    virtual void OnCleanUp() = 0;
    virtual bool CanCleanUp() { return true; }

protected:
    // Stamped with the current frame counter, in no queue yet.
    ManagedObject();
    ManagedObject(const ManagedObject &) = default;
    ManagedObject &operator=(const ManagedObject &) = default;
};
