#include "labels/OverlayLabel.h"

#include "scene/NodeVisitor.h"

long OverlayLabel::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}
