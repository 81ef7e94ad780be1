#include "models/CCharacter.h"

#include "scene/NodeVisitor.h"

long CCharacter::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}
