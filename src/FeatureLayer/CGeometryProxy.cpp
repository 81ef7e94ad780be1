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
    ScopedLock lock(*this);
    if (!m_layer)
        return;
    if (selected)
        m_layer->AddFocus(m_geometryId);
    else
        m_layer->ClearFocus();
}
