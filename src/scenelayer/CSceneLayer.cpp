#include "scenelayer/CSceneLayer.h"

#include "scene/NodeVisitor.h"

long CSceneLayer::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

CSceneLayer::CSceneLayer(const MyGUID &sceneGuid) : CInfoTreeItem(sceneGuid) {}
