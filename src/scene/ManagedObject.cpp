/*
 * Keeps a node's last visit as a pair: a frame number and the serial of the frame context that
 * counted it. Active and both Stamp forms end in the virtual RecordVisit, which stores the pair
 * and then tells the node's queue, if it has one. A ManagedObject without a queue joins the shared
 * one there. Idle time is the stamping context's present frame minus the stored one.
 */
#include "scene/ManagedObject.h"

#include "core/FrameValues.h"
#include "scene/VisitPriorityQueue.h"

VisitPriorityNode::VisitPriorityNode(uint32_t initialTime)
    : m_lastTime(initialTime), m_clock(CurrentFrame().serial) {}

// The queue lists raw pointers, so the node must leave before its memory goes.
VisitPriorityNode::~VisitPriorityNode() {
    DetachQueue();
}

void VisitPriorityNode::Active(uint32_t time) {
    RecordVisit(time, CurrentFrame().serial);
}

void VisitPriorityNode::Stamp(const FrameContext &frame) {
    RecordVisit(frame.frameNumber.load(), frame.serial);
}

void VisitPriorityNode::Stamp() {
    Stamp(CurrentFrame());
}

uint32_t VisitPriorityNode::IdleFrames() const {
    uint32_t now = 0;
    if (!FrameNumberOf(GetClock(), now))
        return UINT32_MAX;
    // Unsigned subtraction survives a counter wrap: now 2 and stamp 0xFFFFFFFE give 4.
    return now - GetLastTime();
}

uint32_t VisitPriorityNode::IdleFramesAt(uint64_t serial, uint32_t now) const {
    if (GetClock() == serial)
        return now - GetLastTime();
    return IdleFrames();
}

void VisitPriorityNode::RecordVisit(uint32_t time, uint64_t clock) {
    SetLastTime(time);
    m_clock.store(clock, std::memory_order_relaxed);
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

void ManagedObject::RecordVisit(uint32_t time, uint64_t clock) {
    VisitPriorityNode::RecordVisit(time, clock);
    if (!GetQueue())
        ManagedObjectQueue().MoveToFront(this);
}
