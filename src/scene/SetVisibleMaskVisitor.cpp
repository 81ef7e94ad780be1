/*
 * Stamps one mask on each visited item that has one, under the item's lock.
 */
#include "scene/SetVisibleMaskVisitor.h"

#include "scene/CInfoTreeItem.h"

long SetVisibleMaskVisitor::apply(CInfoTreeItem &node) {
    ScopedLock lock(node);
    if (node.HasVisibleMask())
        node.SetVisibleMask(m_mask);
    return 0;
}
