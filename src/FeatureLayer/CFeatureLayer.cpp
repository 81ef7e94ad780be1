#include "FeatureLayer/CFeatureLayer.h"

#include <cstdio>

#include "FeatureLayer/CGeometryProxy.h"
#include "scene/NodeVisitor.h"

long CFeatureLayer::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CFeatureLayer &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}

bool CFeatureLayer::FindPart(const std::string &key, Object *&part) {
    part = nullptr;
    int featureId = 0;
    if (std::sscanf(key.c_str(), "%d", &featureId) != 1)
        return false;
    part = GetGeometryProxy(static_cast<unsigned int>(featureId));
    return true;
}
