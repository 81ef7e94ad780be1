/*
 * Holds the host's edits of one scene entity and supplies the values that entity draws with.
 * Methods that need the entity bind on demand through BindLocked, which finds it in the layer by
 * GUID; the setters also work unbound, and their values wait for the entity. Turn and scale go
 * through UpdateRSMatrix, which derives the matrices, while the position is kept in both scene and
 * world coordinates. Save and Load handle the same fields in one fixed order, so they must change
 * together.
 */
#include "scenelayer/CEntityProxy.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/CCoordSystem.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"
#include "scenelayer/CSceneModel.h"

namespace {

// Right-handed rotation of v about the unit axis k by `radians`.
kmt::Vector3D Rotate(const kmt::Vector3D &v, const kmt::Vector3D &k, double radians) {
    // The part of v along k stays and the rest turns, which holds for a k of length 1 only. With v
    // = (1, 0, 0), k = (0, 0, 1) and a quarter turn, c is 0 and s is 1, leaving k ^ v = (0, 1, 0).
    const double c = std::cos(radians), s = std::sin(radians);
    return v * c + (k ^ v) * s + k * (k.Dot(v) * (1.0 - c));
}

kmt::Vector3D Normalized(kmt::Vector3D v) {
    // A zero vector has no direction, so it comes back unchanged instead of being divided by its
    // length.
    if (v.Length() > 0)
        v.Normalize();
    return v;
}

double Radians(float degrees) {
    return double(degrees) * std::numbers::pi / 180.0;
}

} // namespace

template <class Write> void CEntityProxy::WriteDrawn(Write write) {
    // An unbound proxy has no entity reading these fields, so the proxy's lock, which the caller
    // must hold, is enough.
    if (!m_entity)
        return write();
    ScopedLock drawn(*m_entity);
    write();
}

CEntityProxy::CEntityProxy(CSceneLayer *layer, const MyGUID &guid) : m_layer(layer), m_guid(guid) {
    Active();
}

CEntityProxy::CEntityProxy(const CEntityProxy &other)
    : Object(other), CLockable(), IDrawable(other), m_layer(other.m_layer), m_guid(other.m_guid) {
    ScopedLock lock(other);
    m_idText = other.m_idText;
    m_dirty = other.m_dirty;
    m_color = other.m_color;
    m_position = other.m_position;
    m_worldPosition = other.m_worldPosition;
    m_visibleMask = other.m_visibleMask;
    m_groupId = other.m_groupId;
    m_group = other.m_group;
    std::copy(other.m_rotation, other.m_rotation + 3, m_rotation);
    std::copy(other.m_scale, other.m_scale + 3, m_scale);
    m_rsMatrix = other.m_rsMatrix;
    m_localMatrix = other.m_localMatrix;
}

CEntityProxy::~CEntityProxy() {
    // Called with the layer's item lock held (reset, destruction), so the
    // entity is alive while it forgets the proxy. A proxy replaced by a
    // newer one of the same GUID leaves the newer one bound.
    if (m_entity && m_entity->getEntityProxy() == this)
        m_entity->SetProxy(nullptr);
}

std::string CEntityProxy::GetID() const {
    return (m_layer ? m_layer->GetID() : std::string()) + "/" + m_guid.ToString();
}

std::string CEntityProxy::GetLayerID() const {
    ScopedLock lock(*this);
    return m_entity && m_layer ? m_layer->GetID() : std::string();
}

CSceneEntity *CEntityProxy::GetEntity() const {
    ScopedLock lock(*this);
    return m_entity;
}

// The caller holds the proxy's lock. A bound proxy returns at once, so the steps below run once
// per binding; an unbound one asks the layer again on each call.
bool CEntityProxy::BindLocked() {
    if (m_entity)
        return true;
    CSceneEntity *entity = m_layer ? m_layer->GetEntity(m_guid) : nullptr;
    if (!entity)
        return false;
    m_entity = entity;
    // A position of exactly zero counts as not set and is taken from the entity. One set earlier,
    // say (10, 0, 0), survives the binding.
    if (m_position.x == 0.0 && m_position.y == 0.0 && m_position.z == 0.0) {
        m_position = entity->GetTranslate();
        WriteDrawn([&] { m_worldPosition = WorldPosition(); });
    }
    // The world position is settled before this call, because from here on the entity draws at
    // GetPositionEP.
    entity->SetProxy(this);
    entity->PlacementChanged();
    m_groupId = entity->GetGroupID();
    m_group = entity->GetGroup();
    m_effectIndex = entity->GetEffectIndex();
    m_idText = GetID();
    return true;
}

bool CEntityProxy::Active() {
    ScopedLock lock(*this);
    const bool bound = BindLocked();
    // UpdateRSMatrix takes the same lock again, so the lock has to be reentrant; its own
    // BindLocked call returns at once.
    if (bound)
        UpdateRSMatrix();
    return bound;
}

void CEntityProxy::Active(CSceneEntity *entity) {
    {
        ScopedLock lock(*this);
        // Dropping a different entity makes BindLocked look up the GUID afresh. The argument
        // itself is not stored: the proxy binds to what the layer returns, and a null argument
        // only unbinds.
        if (m_entity && m_entity != entity)
            m_entity = nullptr;
    }
    if (entity)
        Active();
}

void CEntityProxy::Unbind(CSceneEntity *entity) {
    {
        ScopedLock lock(*this);
        if (m_entity != entity)
            return;
        m_entity = nullptr;
    }
    // The entity may already have been given another proxy, and that link must stay.
    if (entity && entity->getEntityProxy() == this)
        entity->SetProxy(nullptr);
}

kmt::Vector3D CEntityProxy::WorldPosition() const {
    kmt::Vector3D world = m_position;
    ProjectedToWorld(world, m_layer ? m_layer->GetSceneID() : 0);
    return world;
}

void CEntityProxy::UpdateRSMatrix() {
    ScopedLock lock(*this);
    if (!BindLocked())
        return;
    // Only x and z are turned; y follows from their cross product. With angles 90, 0, 0 the axes
    // become x = (0, 1, 0), y = (-1, 0, 0) and z = (0, 0, 1).
    kmt::Vector3D x(1, 0, 0), z(0, 0, 1);
    x = Rotate(x, z, Radians(m_rotation[0]));
    z = Rotate(z, x, Radians(m_rotation[1]));
    const kmt::Vector3D y = Normalized(z ^ x);
    x = Rotate(x, y, Radians(m_rotation[2]));
    z = Normalized(x ^ y);
    // Column-order storage: element 4c + r holds row r of column c, and
    // the rows of the rotation are X, Y and Z.
    kmt::Matrix4F rotation;
    const kmt::Vector3D rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) {
        rotation.m[0 + r] = float(rows[r].x);
        rotation.m[4 + r] = float(rows[r].y);
        rotation.m[8 + r] = float(rows[r].z);
    }
    kmt::Matrix4F scale;
    scale.m[0] = m_scale[0];
    scale.m[5] = m_scale[1];
    scale.m[10] = m_scale[2];
    kmt::Matrix4F entity = m_entity->getRealRsMatrixEP();
    // The matrices here carry no translation; the entity sets the position itself in
    // DrawingMatrix.
    entity.m[12] = entity.m[13] = entity.m[14] = 0.0f;
    // Stored products run the other way: A * B is B · A.
    WriteDrawn([&] {
        // A vertex is therefore turned first and then scaled along the unturned axes. With a first
        // angle of 90 and scales 2, 1, 1 the point (0, 1, 0) goes to (1, 0, 0) and then to (2, 0,
        // 0).
        m_localMatrix = rotation * scale;
        m_rsMatrix = m_localMatrix * entity;
    });
    // The entity's placed sphere depends on the local matrix, so its node has to hear of the
    // change.
    m_entity->PlacementChanged();
}

void CEntityProxy::SetPosition(const kmt::Vector3D &position) {
    ScopedLock lock(*this);
    m_position = position;
    WriteDrawn([&] { m_worldPosition = WorldPosition(); });
    MarkDirty();
    if (m_entity)
        m_entity->PlacementChanged();
}

void CEntityProxy::SetColor(uint32_t color) {
    ScopedLock lock(*this);
    // A colour does not move the entity, so no placement change is reported.
    WriteDrawn([&] { m_color = color; });
    MarkDirty();
}

void CEntityProxy::SetVisibleMask(uint8_t mask) {
    ScopedLock lock(*this);
    WriteDrawn([&] { m_visibleMask = mask; });
    MarkDirty();
}

void CEntityProxy::SetGroupID(uint64_t id) {
    ScopedLock lock(*this);
    m_groupId = id;
    m_group = m_layer ? m_layer->GetGroup(id) : nullptr;
    MarkDirty();
}

uint64_t CEntityProxy::GetGroupID() {
    ScopedLock lock(*this);
    return BindLocked() ? m_groupId : 0;
}

LayerGroup *CEntityProxy::GetGroup() const {
    ScopedLock lock(*this);
    return m_group;
}

void CEntityProxy::SetRotation(float first, float second, float third) {
    ScopedLock lock(*this);
    m_rotation[0] = first;
    m_rotation[1] = second;
    m_rotation[2] = third;
    // Does nothing while unbound; the stored angles take effect when Active binds the proxy.
    UpdateRSMatrix();
    MarkDirty();
}

void CEntityProxy::GetRotation(float &first, float &second, float &third) const {
    ScopedLock lock(*this);
    first = m_rotation[0];
    second = m_rotation[1];
    third = m_rotation[2];
}

void CEntityProxy::SetScale(float x, float y, float z) {
    ScopedLock lock(*this);
    m_scale[0] = x;
    m_scale[1] = y;
    m_scale[2] = z;
    UpdateRSMatrix();
    MarkDirty();
}

void CEntityProxy::GetScale(float &x, float &y, float &z) const {
    ScopedLock lock(*this);
    x = m_scale[0];
    y = m_scale[1];
    z = m_scale[2];
}

uint64_t CEntityProxy::GetModelID() {
    ScopedLock lock(*this);
    return BindLocked() ? m_entity->GetModelID() : 0;
}

double CEntityProxy::GetRadius() {
    ScopedLock lock(*this);
    return BindLocked() ? m_entity->GetRadius() : kUnboundRadius;
}

int32_t CEntityProxy::GetVertexBuffer(double *out) {
    ScopedLock lock(*this);
    if (!BindLocked())
        return 0;
    CSceneModel *model = m_entity->getModel();
    if (!model)
        return 0;
    float *vertices = nullptr;
    const int32_t count = model->GetVBPointer(vertices);
    // A caller can ask for the count with a null `out` first and then provide three doubles per
    // vertex: 30 for 10 vertices.
    if (!out || !vertices)
        return count;
    const kmt::Matrix4F rs = m_entity->GetRSMatrix();
    const kmt::Vector3D t = m_entity->GetTranslate();
    for (int32_t i = 0; i < count; ++i) {
        const double x = vertices[3 * i], y = vertices[3 * i + 1], z = vertices[3 * i + 2];
        out[3 * i] = rs.m[0] * x + rs.m[4] * y + rs.m[8] * z + t.x;
        out[3 * i + 1] = rs.m[1] * x + rs.m[5] * y + rs.m[9] * z + t.y;
        out[3 * i + 2] = rs.m[2] * x + rs.m[6] * y + rs.m[10] * z + t.z;
    }
    return count;
}

void CEntityProxy::Reset() {
    ScopedLock lock(*this);
    if (m_entity) {
        // An unbound proxy keeps its position and group here, as there is no entity to take them
        // from; the other edits below are reset either way.
        m_position = m_entity->GetTranslate();
        WriteDrawn([&] { m_worldPosition = WorldPosition(); });
        m_groupId = m_entity->GetGroupID();
        m_group = m_entity->GetGroup();
        m_effectIndex = m_entity->GetEffectIndex();
    }
    std::fill(m_scale, m_scale + 3, 1.0f);
    std::fill(m_rotation, m_rotation + 3, 0.0f);
    WriteDrawn([&] {
        m_color = 0xFFFFFFFFu;
        m_visibleMask = 255;
        m_rsMatrix = kmt::Matrix4F();
        m_localMatrix = kmt::Matrix4F();
    });
    m_dirty = false;
    // Comes last because it derives the matrices from the scales and angles just reset.
    UpdateRSMatrix();
}

void CEntityProxy::Draw() {
    ScopedLock lock(*this);
    if (!m_entity)
        return;
    // CSceneEntity::Draw chooses what to draw by its own pass, so the proxy's pass is handed over
    // first.
    m_entity->SetPass(m_pass);
    m_entity->Draw();
}

void CEntityProxy::SetSelectState(bool) {
    ScopedLock lock(*this);
}

int32_t CEntityProxy::Save(CMemoryStream &stream) {
    ScopedLock lock(*this);
    int32_t bytes = stream.WriteValue(kRecordVersion);
    bytes += stream.WriteValue(m_guid);
    bytes += stream.WriteValue(m_color);
    for (double v : {m_position.x, m_position.y, m_position.z})
        bytes += stream.WriteValue(v);
    bytes += stream.WriteValue(m_visibleMask);
    bytes += stream.WriteValue(m_groupId);
    // The record keeps the second angle first.
    for (float v : {m_rotation[1], m_rotation[0], m_rotation[2], m_scale[0], m_scale[1],
                    m_scale[2]})
        bytes += stream.WriteValue(v);
    const std::string id = m_idText.empty() ? GetID() : m_idText;
    bytes += stream.WriteValue(int32_t(id.size()));
    bytes += stream.Write(id.data(), int32_t(id.size()));
    return bytes;
}

CEntityProxy *CEntityProxy::Load(CMemoryStream &stream, CSceneLayer *layer) {
    uint8_t version = 0;
    stream.ReadValue(version);
    if (version > kRecordVersion)
        return nullptr;
    // A record cut short is no proxy: a damaged count of records must not
    // make the reader conjure proxies out of an exhausted stream.
    constexpr int32_t kFixedBytes = 16 + 4 + 3 * 8 + 1 + 8 + 6 * 4;
    // The fixed part after the version byte is 16 + 4 + 24 + 1 + 8 + 24 = 77 bytes. The id text is
    // not counted, since older records end without it.
    if (stream.Remaining() < kFixedBytes)
        return nullptr;
    MyGUID guid;
    stream.ReadValue(guid);
    // The constructor may bind at once and fill fields from the entity; the record's values read
    // below then replace them.
    auto *proxy = new CEntityProxy(layer, guid);
    ScopedLock lock(*proxy);
    stream.ReadValue(proxy->m_color);
    double position[3] = {proxy->m_position.x, proxy->m_position.y, proxy->m_position.z};
    for (double &v : position)
        stream.ReadValue(v);
    proxy->m_position = kmt::Vector3D(position[0], position[1], position[2]);
    proxy->m_worldPosition = proxy->WorldPosition();
    stream.ReadValue(proxy->m_visibleMask);
    stream.ReadValue(proxy->m_groupId);
    for (float *v : {&proxy->m_rotation[1], &proxy->m_rotation[0], &proxy->m_rotation[2],
                     &proxy->m_scale[0], &proxy->m_scale[1], &proxy->m_scale[2]})
        stream.ReadValue(*v);
    proxy->UpdateRSMatrix();
    if (version == kRecordVersion) {
        int32_t length = 0;
        if (stream.ReadValue(length) && length > 0) {
            // A damaged count cannot make the reader take more than is there.
            length = std::min(length, stream.Remaining());
            std::string text(size_t(length), '\0');
            stream.Read(text.data(), length);
            proxy->m_idText = text;
        }
    }
    // Only changed proxies are saved, so a loaded one has to count as changed or the next save
    // would drop it.
    proxy->MarkDirty();
    return proxy;
}
