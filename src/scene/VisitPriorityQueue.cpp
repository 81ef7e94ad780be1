/*
 * Keeps visited nodes in a list ordered by recency and reclaims managed objects from its old end.
 * Each node records its queue and its list position; both change only under the queue's lock and
 * together with the list, which is what makes moving and unlinking constant time. CleanUp takes
 * one object per call if it has been idle long enough, while CleanUpAllManagedObjects drains the
 * list.
 */
#include "scene/VisitPriorityQueue.h"

#include "core/FrameValues.h"
#include "scene/CullLock.h"
#include "scene/ManagedObject.h"

VisitPriorityQueue::~VisitPriorityQueue() {
    ScopedLock lock(*this);
    // Nodes can outlive the queue, so none may keep a pointer to it.
    for (VisitPriorityNode *node : m_nodes)
        node->m_queue.store(nullptr);
    m_nodes.clear();
}

void VisitPriorityQueue::MoveToFront(VisitPriorityNode *node) {
    if (!node)
        return;
    ScopedLock lock(*this);
    VisitPriorityQueue *current = node->m_queue.load();
    if (current == this) {
        // Splicing moves the element without invalidating its iterator, so the recorded position
        // stays right.
        m_nodes.splice(m_nodes.begin(), m_nodes, node->m_queuePosition);
    } else if (!current) {
        m_nodes.push_front(node);
        node->m_queuePosition = m_nodes.begin();
        node->m_queue.store(this);
    }
}

void VisitPriorityQueue::Touch(VisitPriorityNode *node) {
    ScopedLock lock(*this);
    // Membership is tested under the lock, so a node that another thread has just unlinked is not
    // put back.
    if (node->m_queue.load() == this)
        m_nodes.splice(m_nodes.begin(), m_nodes, node->m_queuePosition);
}

void VisitPriorityQueue::Remove(VisitPriorityNode *node) {
    if (!node)
        return;
    ScopedLock lock(*this);
    if (node->m_queue.load() == this)
        Unlink(node);
}

VisitPriorityNode *VisitPriorityQueue::PopOldest() {
    ScopedLock lock(*this);
    if (m_nodes.empty())
        return nullptr;
    VisitPriorityNode *node = m_nodes.back();
    Unlink(node);
    return node;
}

VisitPriorityNode *VisitPriorityQueue::Oldest() const {
    ScopedLock lock(*this);
    return m_nodes.empty() ? nullptr : m_nodes.back();
}

uint32_t VisitPriorityQueue::OldestVisit() const {
    ScopedLock lock(*this);
    return m_nodes.empty() ? 0 : m_nodes.back()->GetLastTime();
}

size_t VisitPriorityQueue::Size() const {
    ScopedLock lock(*this);
    return m_nodes.size();
}

void VisitPriorityQueue::Unlink(VisitPriorityNode *node) {
    // Erase first: the recorded position is the only way to the element, and it is dangling
    // afterwards.
    m_nodes.erase(node->m_queuePosition);
    node->m_queuePosition = {};
    node->m_queue.store(nullptr);
}

bool VisitPriorityQueue::CleanUp(uint32_t age, uint32_t now) {
    ManagedObject *reclaimed = nullptr;
    {
        // The cull lock comes before the queue's lock; taking them the other way round could
        // deadlock.
        ScopedLock cullLock(&CullLock());
        ScopedLock lock(*this);
        if (m_nodes.empty())
            return false;
        auto *oldest = static_cast<ManagedObject *>(m_nodes.back());
        // Strictly more than the age: with an age of 100, 100 idle frames keep the object and 101
        // let it go. The list is ordered by visit, so only its back is examined.
        if (oldest->IdleFramesAt(CurrentFrame().serial, now) <= age)
            return false;
        if (oldest->CanCleanUp()) {
            Unlink(oldest);
            // Unlinked and with its visit time cleared, the object can join again like a new one
            // if it is visited later.
            oldest->SetLastTime(0);
            reclaimed = oldest;
        } else {
            // A full new lease: the next sample looks at the next oldest.
            oldest->Active(now);
        }
    }
    // Outside both locks: the object may take its own locks and delete itself.
    if (!reclaimed)
        return false;
    reclaimed->OnCleanUp();
    return true;
}

bool VisitPriorityQueue::CleanUp(uint32_t age) {
    return CleanUp(age, g_frameNumber().load());
}

VisitPriorityQueue &ManagedObjectQueue() {
    static VisitPriorityQueue queue;
    return queue;
}

void CleanUpAllManagedObjects() {
    // Popping one node at a time holds no iterator across OnCleanUp, which may delete the object
    // or change the queue.
    VisitPriorityQueue &queue = ManagedObjectQueue();
    // Each object is cleaned up outside the queue's lock, as in CleanUp: a
    // scene node takes its layer's item lock, which comes before the queue's.
    while (VisitPriorityNode *node = queue.PopOldest())
        static_cast<ManagedObject *>(node)->OnCleanUp();
}
