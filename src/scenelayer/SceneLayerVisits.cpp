#include <utility>
#include <vector>

#include "scene/CullVisitor.h"
#include "scene/UpdateAltitudeStateVisitor.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneNode.h"

// The scene visitors' visits of scene layers: how the cull pass and the
// altitude update treat them. They live with the classes they handle, so the
// scene names these classes only in its visit slots.

long CullVisitor::apply(CSceneLayer &node) {
    // The item lock keeps page releases, resets and page readers out of the
    // nodes while they are walked.
    ScopedLock lock(node);
    switch (node.GetZkFileStatus()) {
    case CSceneLayer::kReopened:
        node.Reset();
        node.SetZkFileStatus(CSceneLayer::kOpen);
        return kAccepted;
    case CSceneLayer::kClosed:
        return kAccepted;
    default:
        break;
    }
    if (!AnyBit(node.GetVisibleMask()))
        return kCulled;
    CSceneNode *root = node.GetRootNode();
    if (!root)
        return kAccepted;
    // Depth first: the pair pushed last is walked next.
    std::vector<std::pair<CSceneNode *, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [current, inside] = stack.back();
        stack.pop_back();
        if (!current->IsInFrustum(inside))
            continue;
        // The node's lock comes before its entities' locks.
        ScopedLock nodeLock(*current);
        for (CSceneNode *child : current->ChildrenWhileLocked())
            stack.emplace_back(child, inside);
        current->CullEntitiesWhileLocked(*this);
    }
    return kAccepted;
}

long UpdateAltitudeStateVisitor::apply(CSceneLayer &) {
    return kHandled;
}
