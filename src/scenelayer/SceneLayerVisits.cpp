#include "scene/CullVisitor.h"
#include "scene/UpdateAltitudeStateVisitor.h"
#include "scenelayer/CSceneLayer.h"

// The scene visitors' visits of scene layers: how the cull pass and the
// altitude update treat them. They live with the classes they handle, so the
// scene names these classes only in its visit slots.

long CullVisitor::apply(CSceneLayer &node) {
    ScopedLock lock(node);
    switch (node.GetState()) {
    case CSceneLayer::kReopened:
        node.Reset();
        node.SetState(CSceneLayer::kOpen);
        return kAccepted;
    case CSceneLayer::kClosed:
        return kAccepted;
    default:
        break;
    }
    if (!AnyBit(node.GetVisibleMask()))
        return kCulled;
    // The layer's paged node tree is walked by the scene-layer family once
    // its root is loaded.
    return kAccepted;
}

long UpdateAltitudeStateVisitor::apply(CSceneLayer &) {
    return kHandled;
}
