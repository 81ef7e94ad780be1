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
    Kelvoran *GetEngine() const override { return m_layer->GetEngine(); }

private:
    CSceneLayer *m_layer;
};

// An index page the scene-node loader fetches for a node of the layer. It
// names the node by id: a page release or a reset may free the node while
// the request waits, so the loader resolves the id under the layer's item
// lock. The layer outlives the request (it counts the request as pending).
class SceneNodeRequestData : public LayerRequestData {
public:
    SceneNodeRequestData(CSceneLayer *layer, uint32_t nodeId)
        : LayerRequestData(layer->GetPendingRequests()), m_layer(layer), m_nodeId(nodeId) {}

    CSceneLayer *GetLayer() const { return m_layer; }
    uint32_t GetNodeID() const { return m_nodeId; }

private:
    CSceneLayer *m_layer;
    uint32_t m_nodeId;
};

// The model of an entity of the layer, for the model loader; the entity is
// named by GUID and resolved under the layer's locks, as above.
class ModelRequestData : public LayerRequestData {
public:
    ModelRequestData(CSceneLayer *layer, const MyGUID &entity)
        : LayerRequestData(layer->GetPendingRequests()), m_layer(layer), m_entity(entity) {}

    CSceneLayer *GetLayer() const { return m_layer; }
    const MyGUID &GetEntityID() const { return m_entity; }

private:
    CSceneLayer *m_layer;
    MyGUID m_entity;
};
