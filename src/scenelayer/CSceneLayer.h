#pragma once

#include "core/Export.h"
#include <cstdint>

#include <map>
#include <memory>

#include "core/PendingRequestCounter.h"
#include "platform/sync/CriticalSection.h"
#include "scene/CInfoTreeItem.h"
#include "scene/ManagedObject.h"
class CEntityProxy;
class CSceneModel;
class CSceneNode;

// A city-model layer paged in from the data engine; its id is the scene GUID.
class ORBELUNE_API CSceneLayer : public CInfoTreeItem, public ManagedObject {
public:
    static constexpr uint8_t kType = 33;
    // The layer's id is the scene's GUID.
    explicit CSceneLayer(const MyGUID &sceneGuid);
    // Deletes the models it holds.
    ~CSceneLayer() override;
    CSceneLayer(const CSceneLayer &) = delete;
    CSceneLayer &operator=(const CSceneLayer &) = delete;

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor &visitor) override;
    // Open states: 1 open, 2 closed, 0 opened again after a close.
    static constexpr uint8_t kReopened = 0;
    static constexpr uint8_t kOpen = 1;
    static constexpr uint8_t kClosed = 2;

    // Declared: holds nothing to clean up yet.
    void OnCleanUp() override {}
    // Refused while loader requests of the layer are alive: a loader may
    // still be working for it.
    bool CanCleanUp() override { return m_pendingRequests.IsIdle(); }
    // Counts the layer's live loader requests.
    PendingRequestCounter &GetPendingRequests() { return m_pendingRequests; }
    bool HasVisibleMask() const override { return true; }
    void SetVisibleMask(uint8_t mask) override { m_visibleMask = mask; }
    uint8_t GetVisibleMask() const override { return m_visibleMask; }
    uint8_t GetState() const { return m_state; }
    void SetState(uint8_t state) { m_state = state; }
    CSceneNode *GetRootNode() const { return m_root; }
    // The data-engine scene the layer is bound to; the index pages and
    // models are fetched under it.
    uint32_t GetSceneID() const { return m_sceneId; }
    void SetSceneID(uint32_t id) { m_sceneId = id; }
    // The layer's shared models, by model id (loader threads and the render
    // thread; under the model lock).
    bool IsModelLoaded(uint64_t id) const;
    // Takes the model over; false (the caller keeps and deletes it) when the
    // id is registered already.
    bool AddModel(uint64_t id, CSceneModel *model);
    // Declared: no entity is loaded yet; answers null.
    CEntityProxy *GetEntityProxy(const MyGUID &) { return nullptr; }
    // The key is an entity GUID; true even when the layer has no such entity
    // (text that is no GUID reads as the zero GUID).
    bool FindPart(const std::string &key, Object *&part) override;
    // Declared: the cull pass calls it when the layer was opened again; the
    // layer holds no nodes yet, so it does nothing.
    void Reset() {}

protected:
    PendingRequestCounter m_pendingRequests;
    uint8_t m_state = kOpen;
    uint8_t m_visibleMask = 255;
    CSceneNode *m_root = nullptr;
    uint32_t m_sceneId = 0;
    mutable platform::CriticalSection m_modelLock;
    std::map<uint64_t, std::unique_ptr<CSceneModel>> m_models;
};
