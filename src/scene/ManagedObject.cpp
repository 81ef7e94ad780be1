#include "scene/ManagedObject.h"

#include "core/FrameValues.h"
#include "scene/VisitPriorityQueue.h"

VisitPriorityNode::~VisitPriorityNode() {
    DetachQueue();
}

void VisitPriorityNode::Active(uint32_t time) {
    SetLastTime(time);
    if (VisitPriorityQueue *queue = m_queue.load())
        queue->Touch(this);
}

void VisitPriorityNode::AttachQueue(VisitPriorityQueue *queue) {
    VisitPriorityQueue *current = m_queue.load();
    if (current == queue)
        return;
    if (current)
        current->Remove(this);
    if (queue)
        queue->MoveToFront(this);
}

void VisitPriorityNode::DetachQueue() {
    if (VisitPriorityQueue *queue = m_queue.load())
        queue->Remove(this);
}

ManagedObject::ManagedObject() : VisitPriorityNode(g_frameNumber().load()) {}

void ManagedObject::Active(uint32_t time) {
    SetLastTime(time);
    if (VisitPriorityQueue *queue = GetQueue())
        queue->Touch(this);
    else
        ManagedObjectQueue().MoveToFront(this);
}
