#include "viewer/CScene.h"

#include "core/CLockable.h"
#include "platform/dataengine/Kelvoran.h"
#include "scene/SceneTypes.h"
#include "scene/SceneWindow.h"
#include "viewer/CGLWindow.h"
#include "terrain/CTerrainManager.h"
#include "viewer/TerrainViewer.h"

long CScene::LoadTerrain(const std::wstring &path, const std::wstring &password) {
    {
        ScopedLock lock(&m_terrainLock);
        // Refused before anything is stored: the path and password are the
        // connected terrain's, which a saved project names.
        if (m_terrainId != 0)
            return SceneResult::kDuplicateId;
        m_terrainPath = path;
        m_terrainPassword = password;
    }
    return ConnectTerrain();
}

long CScene::ConnectTerrain() {
    std::wstring path, password;
    {
        ScopedLock lock(&m_terrainLock);
        if (m_terrainId != 0)
            return SceneResult::kDuplicateId;
        if (m_terrainPath.empty())
            return SceneResult::kEmptyPath;
        path = m_terrainPath;
        password = m_terrainPassword;
    }
    Kelvoran *engine = TerrainViewer::instance().getKelvoran(sceneWindowHandle);
    if (!engine)
        return SceneResult::kFail;
    long result = SceneResult::kOk;
    const TERRAININFO *info = engine->registerTerrainLayer(path, password, result);
    if (kelvoran::IsFailure(result))
        return result;
    // No record is a failure whatever number came with it: there is no
    // layer to connect.
    if (!info)
        return SceneResult::kFail;
    // The manager is published under this lock (AdoptTerrainManager): a
    // terrain opened before it exists is connected when it arrives.
    ScopedLock lock(&m_terrainLock);
    m_terrainId = info->layerId;
    if (m_terrain)
        m_terrain->ConnectTerrain(sceneWindowHandle, *info);
    else
        m_pendingTerrain = info;
    return result;
}

std::wstring CScene::TerrainPath() const {
    ScopedLock lock(&m_terrainLock);
    return m_terrainPath;
}

std::wstring CScene::TerrainPassword() const {
    ScopedLock lock(&m_terrainLock);
    return m_terrainPassword;
}

void CScene::AdoptTerrainManager(std::unique_ptr<CTerrainManager> manager) {
    ScopedLock lock(&m_terrainLock);
    m_terrain = std::move(manager);
    if (m_terrain && m_pendingTerrain)
        m_terrain->ConnectTerrain(sceneWindowHandle, *m_pendingTerrain);
    m_pendingTerrain = nullptr;
    if (m_terrain && m_window)
        SceneWindows::OpenHolds(*m_window);
}

void CScene::ForgetTerrainConnection() {
    ScopedLock lock(&m_terrainLock);
    m_pendingTerrain = nullptr;
    m_terrainId = 0;
    m_terrainPath.clear();
    m_terrainPassword.clear();
}
