#include "scene/SetVisibleMaskVisitor.h"

#include "FeatureLayer/CFeatureLayer.h"
#include "scene/CRenderable.h"
#include "scenelayer/CSceneLayer.h"
#include "terrain/CImageryLayer.h"

long SetVisibleMaskVisitor::apply(CRenderable &node) {
    ScopedLock lock(node);
    node.SetVisibleMask(m_mask);
    return 0;
}

long SetVisibleMaskVisitor::apply(CSceneLayer &node) {
    ScopedLock lock(node);
    node.SetVisibleMask(m_mask);
    return 0;
}

long SetVisibleMaskVisitor::apply(CFeatureLayer &node) {
    ScopedLock lock(node);
    node.SetVisibleMask(m_mask);
    return 0;
}

long SetVisibleMaskVisitor::apply(CImageryLayer &node) {
    ScopedLock lock(node);
    node.SetVisibleMask(m_mask);
    return 0;
}
