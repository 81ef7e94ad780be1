#include "labels/ImageLabel.h"
#include "labels/Label.h"
#include "labels/OverlayLabel.h"
#include "labels/VideoLabel.h"
#include "scene/CullVisitor.h"

// The scene visitors' visits of labels: how the cull pass and the
// altitude update treat them. They live with the classes they handle, so the
// scene names these classes only in its visit slots.

long CullVisitor::apply(Label &node) {
    ScopedLock lock(node);
    node.updateData();
    return AcceptAndAdd(node);
}

long CullVisitor::apply(ImageLabel &node) {
    ScopedLock lock(node);
    node.updateData();
    return AcceptAndAdd(node);
}

long CullVisitor::apply(VideoLabel &node) {
    ScopedLock lock(node);
    node.updateData();
    return AcceptAndAdd(node);
}

long CullVisitor::apply(OverlayLabel &node) {
    ScopedLock lock(node);
    if (AllBits(node.getVisibleMask()))
        m_opaque.push_back(&node);
    return kAccepted;
}
