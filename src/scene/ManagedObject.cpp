#include "scene/ManagedObject.h"

#include "core/FrameValues.h"

void VisitPriorityNode::Active(uint32_t frame) {
    m_lastVisitFrame = frame;
}

ManagedObject::ManagedObject() : VisitPriorityNode(g_frameNumber()) {}
