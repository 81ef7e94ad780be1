#pragma once

#include <cstdint>

#include "render/RequestData.h"
#include "scenelayer/CSceneLayer.h"

// A scene-layer texture the texture loader fetches from the data engine;
// counted in the layer's pending requests while it lives.
class TextureRequestData : public TextureLoadRequest {
public:
    TextureRequestData(CSceneLayer *layer, uint64_t textureId)
        : TextureLoadRequest(layer->GetPendingRequests(), textureId), m_layer(layer) {}

    CSceneLayer *GetLayer() const { return m_layer; }

private:
    CSceneLayer *m_layer;
};

class CSceneEntity;
class CSceneNode;

// An index page the scene-node loader fetches for a node of the layer.
class SceneNodeRequestData : public LayerRequestData {
public:
    SceneNodeRequestData(CSceneLayer *layer, CSceneNode *node)
        : LayerRequestData(layer->GetPendingRequests()), m_node(node) {}

    CSceneNode *GetNode() const { return m_node; }

private:
    CSceneNode *m_node;
};

// The model of an entity of the layer, for the model loader.
class ModelRequestData : public LayerRequestData {
public:
    ModelRequestData(CSceneLayer *layer, CSceneEntity *entity)
        : LayerRequestData(layer->GetPendingRequests()), m_entity(entity) {}

    CSceneEntity *GetEntity() const { return m_entity; }

private:
    CSceneEntity *m_entity;
};
