#include "scene/NodeVisitor.h"

#include "scene/CGroup.h"
#include "scene/CRenderable.h"

// Each default hands the node to the visit of its base class in the chain.
// The defaults of the node classes above the scene live next to their accept.

long NodeVisitor::apply(CGroup &node) {
    node.traverse(*this);
    return 0;
}

long NodeVisitor::apply(CRenderable &node) {
    return apply(static_cast<CLocation &>(node));
}
long NodeVisitor::apply(CLocation &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}
long NodeVisitor::apply(CInfoTreeItem &) {
    return 0;
}
