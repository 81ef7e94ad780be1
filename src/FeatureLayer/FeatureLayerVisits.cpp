#include "FeatureLayer/CFeatureLayer.h"
#include "scene/CullVisitor.h"
#include "scene/UpdateAltitudeStateVisitor.h"

// The scene visitors' visits of feature layers: how the cull pass and the
// altitude update treat them. They live with the classes they handle, so the
// scene names these classes only in its visit slots.

long CullVisitor::apply(CFeatureLayer &node) {
    return node.Cull(*this) ? kAccepted : kCulled;
}

long UpdateAltitudeStateVisitor::apply(CFeatureLayer &node) {
    node.SetDEMMode(m_terrainShown);
    return kHandled;
}
