#include "terrain/CImageryLayer.h"

#include "scene/NodeVisitor.h"

long CImageryLayer::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CImageryLayer &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}
