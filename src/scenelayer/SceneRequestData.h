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
