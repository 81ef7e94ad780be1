#include "labels/ImageLabel.h"

#include "scene/NodeVisitor.h"

long ImageLabel::accept(NodeVisitor& visitor) { return visitor.apply(*this); }
