#include "models/CDrawHelperAxis.h"

#include "scene/NodeVisitor.h"

long CDrawHelperAxis::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CDrawHelperAxis &node) {
    return apply(static_cast<CRenderable &>(node));
}
