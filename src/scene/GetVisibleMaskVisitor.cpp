/*
 * Each recorded mask clears one of two flags that both start true; GetResult reads the pair.
 */
#include "scene/GetVisibleMaskVisitor.h"

#include "scene/CInfoTreeItem.h"

void GetVisibleMaskVisitor::Record(uint8_t objectMask) {
    // One shared bit is enough: object mask 1 against mask 3 counts as visible.
    if (objectMask & m_mask)
        m_allHidden = false;
    else
        m_allVisible = false;
}

long GetVisibleMaskVisitor::apply(CInfoTreeItem &node) {
    ScopedLock lock(node);
    if (node.HasVisibleMask())
        Record(node.GetVisibleMask());
    return 0;
}

GroupVisibility GetVisibleMaskVisitor::GetResult() const {
    if (m_allVisible && !m_allHidden)
        return GroupAllVisible;
    if (m_allHidden && !m_allVisible)
        return GroupAllHidden;
    return GroupMixedVisibility;
}
