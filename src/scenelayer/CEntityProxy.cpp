#include "scenelayer/CEntityProxy.h"

#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"

CEntityProxy::CEntityProxy(CSceneLayer *layer, const MyGUID &guid) : m_layer(layer), m_guid(guid) {}

CEntityProxy::~CEntityProxy() {
    // Called with the layer's item lock held (reset, destruction), so the
    // entity is alive while it forgets the proxy.
    if (m_entity)
        m_entity->SetProxy(nullptr);
}

std::string CEntityProxy::GetID() const {
    return (m_layer ? m_layer->GetID() : std::string()) + "/" + m_guid.ToString();
}

CSceneEntity *CEntityProxy::GetEntity() const {
    ScopedLock lock(*this);
    return m_entity;
}

void CEntityProxy::Active(CSceneEntity *entity) {
    {
        ScopedLock lock(*this);
        m_entity = entity;
    }
    if (entity)
        entity->SetProxy(this);
}

void CEntityProxy::Unbind(CSceneEntity *entity) {
    {
        ScopedLock lock(*this);
        if (m_entity != entity)
            return;
        m_entity = nullptr;
    }
    if (entity)
        entity->SetProxy(nullptr);
}
