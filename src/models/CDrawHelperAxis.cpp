#include "models/CDrawHelperAxis.h"

#include "scene/NodeVisitor.h"

long CDrawHelperAxis::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}
