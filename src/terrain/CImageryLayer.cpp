#include "terrain/CImageryLayer.h"

#include "scene/NodeVisitor.h"

long CImageryLayer::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}
