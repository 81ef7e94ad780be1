/*
 * Gates the tree walk at groups, under the node's lock, and gathers the ids volume queries report.
 */
#include "picking/IntersectVisitor.h"

#include "scene/CGroup.h"
#include "scene/SceneTypes.h"

long IntersectVisitor::apply(CGroup &node) {
    ScopedLock lock(node);
    if (!(node.GetAttribute() & GroupPickable))
        return 0;
    return NodeVisitor::apply(node);
}

void IntersectVisitor::Record(const CInfoTreeItem &item) {
    hitIds.push_back(item.GetID());
}
