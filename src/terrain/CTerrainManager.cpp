#include "terrain/CTerrainManager.h"

#include "core/MathConstants.h"

void CTerrainManager::Init() {
    if (m_lodEngine.Init())
        m_lodEngine.SetBaseGlobeTexture(m_baseGlobeTexture);
}

void CTerrainManager::Reset() {
    m_connected = false;
    m_domLayer = 1;
    m_lodEngine.Reset();
}

void CTerrainManager::Destroy() {
    m_lodEngine.FreeNodes();
    m_connected = false;
    m_baseGlobeTexture = 0;
}

void CTerrainManager::ConnectTerrain(HWND, const TERRAININFO &) {
    m_connected = true;
}

double CTerrainManager::GetGroundHeight(double longitude, double latitude, int32_t level) const {
    if (level == 0 || level == 1)
        return m_lodEngine.GetHeight(longitude * kmt::math::kDegToRad,
                                     latitude * kmt::math::kDegToRad);
    return 0.0;
}

bool CTerrainManager::IntersectRay(const kmt::Vector3D &origin, const kmt::Vector3D &direction,
                                   kmt::Vector3D &hit) const {
    return m_lodEngine.IntersectRay(origin, direction, hit);
}

bool CTerrainManager::PickOverlayDrawables(const kmt::Vector3D &, const kmt::Vector3D &,
                                           kmt::Vector3D &) const {
    return false;
}

void CTerrainManager::ProcessTileRequests() {
    m_requestEvent.Wait();
}

void CTerrainManager::SetBaseGlobeImage(const uint8_t *, int32_t, int32_t) {}
