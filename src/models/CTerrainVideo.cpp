#include "models/CTerrainVideo.h"

#include "scene/NodeVisitor.h"

long CTerrainVideo::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CTerrainVideo &node) {
    return apply(static_cast<CRenderable &>(node));
}
