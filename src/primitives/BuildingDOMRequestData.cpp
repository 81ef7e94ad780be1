#include "primitives/BuildingDOMRequestData.h"

#include <vector>

#include "core/CLockable.h"
#include "primitives/CBuilding.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"
#include "terrain/CTerrainManager.h"

BuildingDOMRequestData::BuildingDOMRequestData(CBuilding *building)
    : m_building(building), m_object(building), m_buildingId(building ? building->GetID() : "") {}

bool BuildingDOMRequestData::Execute() {
    if (!m_building)
        return false;
    std::vector<uint8_t> pixels(size_t(kMaximumSide) * kMaximumSide * 4);
    int32_t width = 0, height = 0;
    // The removal locks hold every window's registry still and, with the
    // scene lock, keep each window's deferred release (which destroys
    // deleted objects) from running: a building found here lives until they
    // are left. They also keep the owning window, and its terrain, alive.
    TreeRemovalLocks locks(nullptr);
    ISceneWindow *owner = SceneWindows::FindOwner(*m_object, m_buildingId, nullptr);
    if (!owner)
        return false;
    double west, east, south, north;
    {
        ScopedLock lock(m_building->GetCriticalSection());
        m_building->SetDOMRequested(true);
        const double radius = m_building->GetOverlayRadius();
        west = m_building->GetOverlayCenterLongitude() - radius;
        east = m_building->GetOverlayCenterLongitude() + radius;
        south = m_building->GetOverlayCenterLatitude() - radius;
        north = m_building->GetOverlayCenterLatitude() + radius;
    }
    // Without the building's lock: the render thread draws it meanwhile.
    CTerrainManager *terrain = owner->GetTerrainManager();
    if (terrain && terrain->GetDOMImage(pixels.data(), width, height, west, east, south, north,
                                        kMaximumSide))
        return true;
    ScopedLock lock(m_building->GetCriticalSection());
    m_building->SetDOMBounds({0.0, 1.0, 0.0, 1.0});
    return false;
}
