#pragma once

#include <cstdint>

#include "FeatureLayer/CFeatureLayer.h"
#include "render/RequestData.h"

// A feature block the block loader fetches; counted in the feature layer's
// pending requests while it lives.
class FeatureRequestData : public LayerRequestData {
public:
    FeatureRequestData(CFeatureLayer *layer, uint64_t blockId)
        : LayerRequestData(layer->GetPendingRequests()), m_layer(layer), m_blockId(blockId) {}

    CFeatureLayer *GetLayer() const { return m_layer; }
    uint64_t GetBlockID() const { return m_blockId; }

private:
    CFeatureLayer *m_layer;
    uint64_t m_blockId;
};
