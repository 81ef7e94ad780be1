#pragma once

#include <cstdint>

#include "scene/CInfoTreeItem.h"
#include "scene/IDrawable.h"
#include "scene/ManagedObject.h"
class CGeometryProxy;
class CullVisitor;

// A vector layer split into blocks and styled by its style document.
class CFeatureLayer : public CInfoTreeItem, public ManagedObject, public IDrawable {
public:
    static constexpr uint8_t kType = 34;
    CFeatureLayer() = default;
    CFeatureLayer(const CFeatureLayer &) = delete;
    CFeatureLayer &operator=(const CFeatureLayer &) = delete;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    void Draw() override {}
    void OnCleanUp() override {}
    void SetVisibleMask(uint8_t mask) { m_visibleMask = mask; }
    uint8_t GetVisibleMask() const { return m_visibleMask; }
    // The layer's per-frame visibility work for the view; true when it took part.
    bool Cull(CullVisitor &) { return false; }
    // The proxy of the feature with that id, or null.
    CGeometryProxy *GetGeometryProxy(unsigned int) { return nullptr; }
    // The new state of the terrain display switch.
    void SetDEMMode(bool shown) { m_demMode = shown; }
    bool GetDEMMode() const { return m_demMode; }

protected:
    uint8_t m_visibleMask = 255;
    bool m_demMode = false;
};
