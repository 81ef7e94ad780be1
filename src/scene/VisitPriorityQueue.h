#pragma once

#include <cstdint>
#include <list>

#include "core/CLockable.h"

class VisitPriorityNode;

// Least-recently-visited list of nodes, most recently visited first. Every
// operation is constant time on the position the node records.
class VisitPriorityQueue : public CLockable {
public:
    VisitPriorityQueue() = default;
    // Nodes still in the list are left in no queue; they are not deleted.
    virtual ~VisitPriorityQueue();
    VisitPriorityQueue(const VisitPriorityQueue &) = delete;
    VisitPriorityQueue &operator=(const VisitPriorityQueue &) = delete;

    // Moves a member to the front, or links a node of no queue at the front.
    // A node of another queue, or null, is ignored.
    void MoveToFront(VisitPriorityNode *node);
    // Moves the node to the front only while it is still a member.
    void Touch(VisitPriorityNode *node);
    // Unlinks a member; anything else is ignored.
    void Remove(VisitPriorityNode *node);
    // The least recently visited node, unlinked, or null.
    VisitPriorityNode *PopOldest();
    // The least recently visited node, left in place, or null.
    VisitPriorityNode *Oldest() const;
    // Last-visit value of the least recently visited node; 0 when empty.
    uint32_t OldestVisit() const;
    size_t Size() const;
    bool Empty() const { return Size() == 0; }

    // Reclaims at most one managed object: the least recently visited one,
    // when it has not been visited for more than `age` frames. `now` is the
    // frame of the calling thread's window; an object another window
    // visited last is aged in that window's frames (VisitPriorityNode::
    // IdleFramesAt). One that refuses is stamped visited now. OnCleanUp runs with no lock
    // held. Used on the managed-object queue only.
    bool CleanUp(uint32_t age, uint32_t now);
    // The same against the current frame counter.
    bool CleanUp(uint32_t age);

private:
    void Unlink(VisitPriorityNode *node);

    std::list<VisitPriorityNode *> m_nodes;
};

// Every ManagedObject that has been visited at least once.
VisitPriorityQueue &ManagedObjectQueue();

// Scene teardown: takes every managed object out of the queue, least recently
// visited first, and calls its OnCleanUp.
void CleanUpAllManagedObjects();
