#include "FeatureLayer/CFeatureLayer.h"

#include "scene/NodeVisitor.h"

long CFeatureLayer::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}
