#include "scene/GetVisibleMaskVisitor.h"

#include "FeatureLayer/CFeatureLayer.h"
#include "scene/CRenderable.h"
#include "scenelayer/CSceneLayer.h"
#include "terrain/CImageryLayer.h"

void GetVisibleMaskVisitor::Record(uint8_t objectMask) {
    if (objectMask & m_mask)
        m_allHidden = false;
    else
        m_allVisible = false;
}

long GetVisibleMaskVisitor::apply(CRenderable &node) {
    ScopedLock lock(node);
    Record(node.GetVisibleMask());
    return 0;
}

long GetVisibleMaskVisitor::apply(CSceneLayer &node) {
    ScopedLock lock(node);
    Record(node.GetVisibleMask());
    return 0;
}

long GetVisibleMaskVisitor::apply(CFeatureLayer &node) {
    ScopedLock lock(node);
    Record(node.GetVisibleMask());
    return 0;
}

long GetVisibleMaskVisitor::apply(CImageryLayer &node) {
    ScopedLock lock(node);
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
