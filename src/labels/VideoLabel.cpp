#include "labels/VideoLabel.h"

#include "scene/NodeVisitor.h"

long VideoLabel::accept(NodeVisitor& visitor) { return visitor.apply(*this); }
