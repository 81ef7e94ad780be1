/*
 * Tests a visited label's mask under its lock and keeps matching pointers in visiting order.
 */
#include "labels/GlobalTextCullVisitor.h"

#include "labels/OverlayLabel.h"

long GlobalTextCullVisitor::apply(OverlayLabel &node) {
    constexpr uint8_t kTextPassBit = 0x80;
    ScopedLock lock(node);
    if (node.getVisibleMask() & kTextPassBit)
        m_labels.push_back(&node);
    return 0;
}
