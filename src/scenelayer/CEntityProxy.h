#pragma once

#include "core/Export.h"
#include <cstdint>

#include "core/CLockable.h"
#include "core/Object.h"
#include "scene/MyGUID.h"

class CMemoryStream;
class CSceneEntity;
class CSceneLayer;

// The editable stand-in of one entity of a scene layer, addressed by the
// layer's id, "/" and the entity's GUID. Not a tree item. A proxy may exist
// for an entity that is not loaded; it binds when the entity arrives.
class ORBELUNE_API CEntityProxy : public Object, public CLockable {
public:
    static constexpr uint8_t kType = 46;

    CEntityProxy(CSceneLayer *layer, const MyGUID &guid);
    ~CEntityProxy() override;
    CEntityProxy(const CEntityProxy &) = delete;
    CEntityProxy &operator=(const CEntityProxy &) = delete;

    uint8_t GetType() const override { return kType; }
    // The layer's id, "/" and the entity's GUID.
    std::string GetID() const override;
    const MyGUID &GetGUID() const { return m_guid; }
    CSceneLayer *GetLayer() const { return m_layer; }

    // The entity the proxy is bound to, or null.
    CSceneEntity *GetEntity() const;
    // Binds the proxy and the entity to each other (the layer calls it when
    // the entity is registered, with no layer lock held).
    void Active(CSceneEntity *entity);
    // Forgets the entity (it is being unregistered); the entity forgets the
    // proxy as well.
    void Unbind(CSceneEntity *entity);

    // Whether the host changed the proxy (only changed proxies are saved).
    // Declared: editing a proxy comes with the proxy's own operations.
    bool IsDirty() const { return m_dirty; }
    // Declared: the proxy's own record joins with the proxy's editing; no
    // proxy is ever dirty yet, so no record is written.
    int32_t Save(CMemoryStream &) { return 0; }
    // Declared: the proxy's own record is not read yet; answers null, and
    // the layer's block reader stops at the first proxy record.
    static CEntityProxy *Load(CMemoryStream &, CSceneLayer *) { return nullptr; }
    // Declared: the entity's transform is not overridden by the proxy yet.
    void UpdateRSMatrix() {}
    // Declared: the proxy's visible mask and colour join with its editing;
    // a proxy shows its entity as it is (all bits, white).
    uint8_t GetVisibleMask() const { return 255; }
    uint32_t GetColor() const { return 0xFFFFFFFF; }

private:
    CSceneLayer *m_layer;
    MyGUID m_guid;
    CSceneEntity *m_entity = nullptr;
    bool m_dirty = false;
};
