#include "terrain/CTerrainManager.h"

void CTerrainManager::Reset() {
    m_connected = false;
    m_domLayer = 1;
}

void CTerrainManager::Destroy() {
    m_connected = false;
    m_baseGlobeTexture = 0;
}

void CTerrainManager::ConnectTerrain(HWND, const TERRAININFO &) {
    m_connected = true;
}

double CTerrainManager::GetGroundHeight(double, double, int32_t) const {
    return 0.0;
}

bool CTerrainManager::PickOverlayDrawables(const kmt::Vector3D &, const kmt::Vector3D &,
                                           kmt::Vector3D &) const {
    return false;
}

void CTerrainManager::ProcessTileRequests() {
    m_requestEvent.Wait();
}

void CTerrainManager::SetBaseGlobeImage(const uint8_t *, int32_t, int32_t) {}
