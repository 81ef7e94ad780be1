#include "models/CCharacter.h"

#include "scene/NodeVisitor.h"

long CCharacter::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CCharacter &node) {
    return apply(static_cast<CDynamicObject &>(node));
}
