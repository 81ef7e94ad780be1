#include "primitives/BuildingDOMRequestData.h"

#include "core/CLockable.h"
#include "primitives/CBuilding.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"

BuildingDOMRequestData::BuildingDOMRequestData(CBuilding *building)
    : m_building(building), m_buildingId(building ? building->GetID() : std::string()) {}

bool BuildingDOMRequestData::Execute() {
    if (!m_building)
        return false;
    {
        // The building is looked at only while the scene lock keeps a
        // deletion (and the destruction that follows it) out.
        ScopedLock sceneLock(&SceneLock());
        ISceneWindow *window = SceneWindows::Current();
        if (!window || window->GetObjectRegistry().Find(m_buildingId) != m_building)
            return false;
        ScopedLock lock(m_building->GetCriticalSection());
        m_building->SetDOMRequested(true);
        // No terrain-image patch service exists: no patch comes for any
        // rectangle, so the image bounds become the unit square.
        m_building->SetDOMBounds(CBuilding::DOMBounds{});
    }
    return false;
}
