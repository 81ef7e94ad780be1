#include "labels/Label.h"

#include "scene/NodeVisitor.h"

long Label::accept(NodeVisitor& visitor) { return visitor.apply(*this); }
