#pragma once

#include <cstdint>

#include "render/RequestData.h"
#include "scenelayer/CSceneLayer.h"

// A scene-layer texture the texture loader fetches from the data engine;
// counted in the layer's pending requests while it lives.
class TextureRequestData : public LayerRequestData {
public:
    TextureRequestData(CSceneLayer *layer, uint64_t textureId)
        : LayerRequestData(layer->GetPendingRequests()), m_layer(layer), m_textureId(textureId) {}

    CSceneLayer *GetLayer() const { return m_layer; }
    uint64_t GetTextureID() const { return m_textureId; }

private:
    CSceneLayer *m_layer;
    uint64_t m_textureId;
};
