#include "labels/OverlayLabel.h"

#include "scene/NodeVisitor.h"

long OverlayLabel::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(OverlayLabel &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}
