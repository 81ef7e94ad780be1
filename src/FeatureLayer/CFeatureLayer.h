#pragma once

#include "core/Export.h"
#include <cstdint>

#include "core/PendingRequestCounter.h"
#include "scene/CInfoTreeItem.h"
#include "scene/IDrawable.h"
#include "scene/ManagedObject.h"
class CGeometryProxy;
class CullVisitor;

// A vector layer split into blocks and styled by its style document.
class ORBELUNE_API CFeatureLayer : public CInfoTreeItem, public ManagedObject, public IDrawable {
public:
    static constexpr uint8_t kType = 34;
    CFeatureLayer() = default;
    CFeatureLayer(const CFeatureLayer &) = delete;
    CFeatureLayer &operator=(const CFeatureLayer &) = delete;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Declared: draws nothing and holds nothing to clean up yet.
    void Draw() override {}
    void OnCleanUp() override {}
    // Refused while loader requests of the layer are alive: a loader may
    // still be working for it.
    bool CanCleanUp() override { return m_pendingRequests.IsIdle(); }
    // Counts the layer's live loader requests.
    PendingRequestCounter &GetPendingRequests() { return m_pendingRequests; }
    bool HasVisibleMask() const override { return true; }
    void SetVisibleMask(uint8_t mask) override { m_visibleMask = mask; }
    uint8_t GetVisibleMask() const override { return m_visibleMask; }
    // Declared: the cull pass hands the layer its view; the layer takes no
    // part yet and answers false.
    bool Cull(CullVisitor &) { return false; }
    // Declared: no feature is loaded yet; answers null.
    CGeometryProxy *GetGeometryProxy(unsigned int) { return nullptr; }
    // The key is a feature id in decimal; false when it is not a number.
    bool FindPart(const std::string &key, Object *&part) override;
    // The new state of the terrain display switch.
    void SetDEMMode(bool shown) { m_demMode = shown; }
    bool GetDEMMode() const { return m_demMode; }

protected:
    PendingRequestCounter m_pendingRequests;
    uint8_t m_visibleMask = 255;
    bool m_demMode = false;
};
