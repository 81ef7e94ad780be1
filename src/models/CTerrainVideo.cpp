#include "models/CTerrainVideo.h"

#include "scene/NodeVisitor.h"

long CTerrainVideo::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}
