#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

#include "core/CLockable.h"
#include "core/Object.h"
#include "core/Vector3D.h"
#include "scene/IDrawable.h"

class CFeatureLayer;

// The stand-in of one feature of a feature layer, addressed by the layer's
// id, "/" and the decimal feature id. Not a tree item: the layer keeps it for
// its own life.
class ORBELUNE_API CGeometryProxy : public CLockable, public Object, public IDrawable {
public:
    static constexpr uint8_t kType = 47;
    CGeometryProxy(CFeatureLayer *layer, unsigned geometryId)
        : m_layer(layer), m_geometryId(geometryId) {}
    CGeometryProxy(const CGeometryProxy &other) = default;
    CGeometryProxy &operator=(const CGeometryProxy &other) = default;

    uint8_t GetType() const override { return kType; }
    // "<layer id>/<feature id>"; empty without a layer.
    std::string GetID() const override;
    std::string GetLayerID() const;
    unsigned GetGeometryID() const { return m_geometryId; }
    // World position of the feature; zero while its block is not loaded.
    kmt::Vector3D GetPositionEP();
    // Selecting focuses the feature; deselecting clears the layer's focus.
    void SetSelectState(bool selected) override;
    void Draw() override {}

private:
    CFeatureLayer *m_layer;
    unsigned m_geometryId;
};
