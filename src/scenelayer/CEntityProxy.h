#pragma once

#include "core/Export.h"
#include <cstdint>
#include <string>

#include "core/CLockable.h"
#include "core/Matrix4F.h"
#include "core/Object.h"
#include "core/Vector3D.h"
#include "scene/IDrawable.h"
#include "scene/MyGUID.h"

class CMemoryStream;
class CSceneEntity;
class CSceneLayer;
struct LayerGroup;

// The editable stand-in of one entity of a scene layer, addressed by the
// layer's id, "/" and the entity's GUID. Not a tree item. A proxy may exist
// for an entity that is not loaded; it binds when the entity arrives. The
// host moves, turns, scales, recolours, hides and regroups the entity
// through it; changed proxies are saved with the layer.
class ORBELUNE_API CEntityProxy : public Object, public CLockable, public IDrawable {
public:
    static constexpr uint8_t kType = 46;
    // Record versions: 2 is written (with the id text); 0 to 2 are read.
    static constexpr uint8_t kRecordVersion = 2;
    // The radius answered while no entity is bound.
    static constexpr double kUnboundRadius = 500.0;

    CEntityProxy(CSceneLayer *layer, const MyGUID &guid);
    // Every field, a lock of its own, not bound.
    CEntityProxy(const CEntityProxy &other);
    CEntityProxy &operator=(const CEntityProxy &) = delete;
    ~CEntityProxy() override;

    uint8_t GetType() const override { return kType; }
    // The layer's id, "/" and the entity's GUID.
    std::string GetID() const override;
    // The layer's id while bound, else empty.
    std::string GetLayerID() const;
    const MyGUID &GetGUID() const { return m_guid; }
    const MyGUID &GetEntityID() const { return m_guid; }
    CSceneLayer *GetLayer() const { return m_layer; }

    // The entity the proxy is bound to, or null.
    CSceneEntity *GetEntity() const;
    // Binds the proxy and the entity to each other (the layer calls it when
    // the entity is registered, with no layer lock held).
    void Active(CSceneEntity *entity);
    // Binds to the layer's entity of the GUID when it is registered; whether
    // an entity is bound afterwards.
    bool Active();
    // Forgets the entity (it is being unregistered); the entity forgets the
    // proxy as well.
    void Unbind(CSceneEntity *entity);

    // Whether the host changed the proxy (only changed proxies are saved).
    bool IsDirty() const { return m_dirty; }
    int32_t Save(CMemoryStream &stream);
    // Null for a record of a later version (one byte read then).
    static CEntityProxy *Load(CMemoryStream &stream, CSceneLayer *layer);
    // Rebuilds the matrix the entity draws with (when bound).
    void UpdateRSMatrix();

    void SetPosition(const kmt::Vector3D &position);
    const kmt::Vector3D &GetPosition() const { return m_position; }
    // The position in world coordinates (read by the entity under its lock).
    const kmt::Vector3D &GetPositionEP() const { return m_worldPosition; }
    void SetColor(uint32_t color);
    uint32_t GetColor() const { return m_color; }
    void SetVisibleMask(uint8_t mask);
    uint8_t GetVisibleMask() const { return m_visibleMask; }
    void SetGroupID(uint64_t id);
    uint64_t GetGroupID();
    LayerGroup *GetGroup() const;
    // Degrees: about the vertical, then about the turned x axis, then about
    // the resulting y axis.
    void SetRotation(float first, float second, float third);
    void GetRotation(float &first, float &second, float &third) const;
    void SetScale(float x, float y, float z);
    void GetScale(float &x, float &y, float &z) const;
    // The entity's frame · scale · rotation, GL column order, no translation.
    const kmt::Matrix4F &GetRSMatrix() const { return m_rsMatrix; }
    // Scale · rotation alone: what the entity puts before its own frame
    // (read by the entity under its lock, like the colour and the mask).
    const kmt::Matrix4F &GetLocalMatrix() const { return m_localMatrix; }
    uint64_t GetModelID();
    double GetRadius();
    // The model's vertices as the record places them in scene coordinates
    // (x, y, z doubles each, when `out` is given); the vertex count.
    int32_t GetVertexBuffer(double *out);
    // Back to the entity's own placement, colour and mask; not dirty.
    void Reset();

    void Draw() override;
    void SetSelectState(bool) override;

private:
    bool BindLocked();
    kmt::Vector3D WorldPosition() const;
    void MarkDirty() { m_dirty = true; }
    // The bound entity reads what it draws with (colour, mask, world
    // position, local matrix) under its own lock from the render thread, so
    // a write of those holds that lock too (proxy before entity).
    template <class Write> void WriteDrawn(Write write);

    CSceneLayer *m_layer;
    MyGUID m_guid;
    CSceneEntity *m_entity = nullptr;
    std::string m_idText;
    bool m_dirty = false;
    uint32_t m_color = 0xFFFFFFFFu;
    kmt::Vector3D m_position;
    kmt::Vector3D m_worldPosition;
    uint8_t m_visibleMask = 255;
    uint64_t m_groupId = 0;
    LayerGroup *m_group = nullptr;
    float m_rotation[3] = {0.0f, 0.0f, 0.0f};
    float m_scale[3] = {1.0f, 1.0f, 1.0f};
    kmt::Matrix4F m_rsMatrix;
    kmt::Matrix4F m_localMatrix;
};
