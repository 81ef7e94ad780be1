#include "FeatureLayer/CGeometryProxy.h"

#include "FeatureLayer/CFeatureLayer.h"

std::string CGeometryProxy::GetID() const {
    ScopedLock lock(*this);
    if (!m_layer)
        return std::string();
    return m_layer->GetID() + "/" + std::to_string(static_cast<int>(m_geometryId));
}

std::string CGeometryProxy::GetLayerID() const {
    ScopedLock lock(*this);
    return m_layer ? m_layer->GetID() : std::string();
}

kmt::Vector3D CGeometryProxy::GetPositionEP() {
    ScopedLock lock(*this);
    return m_layer ? m_layer->GetGeometryPosEP(m_geometryId) : kmt::Vector3D();
}

void CGeometryProxy::SetSelectState(bool selected) {
    CFeatureLayer *layer = nullptr;
    unsigned featureId = 0;
    {
        // The layer's focus call may reach the viewer's, whose locks come
        // before any object's: it runs after the proxy lock is left.
        ScopedLock lock(*this);
        layer = m_layer;
        featureId = m_geometryId;
    }
    if (!layer)
        return;
    if (selected)
        layer->AddFocus(featureId);
    else
        layer->ClearFocus();
}
