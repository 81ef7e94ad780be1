#include "primitives/BuildingDOMRequestData.h"

#include <utility>
#include <vector>

#include "core/CLockable.h"
#include "primitives/CBuilding.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneLock.h"
#include "scene/SceneWindow.h"
#include "terrain/CTerrainManager.h"

namespace {

bool FetchFromTerrain(ISceneWindow &owner, uint8_t *pixels, int32_t &width, int32_t &height,
                      double west, double east, double south, double north, int32_t maximumSide) {
    CTerrainManager *terrain = owner.GetTerrainManager();
    return terrain &&
           terrain->GetDOMImage(pixels, width, height, west, east, south, north, maximumSide);
}

BuildingDOMRequestData::ImageFetch &Fetch() {
    static BuildingDOMRequestData::ImageFetch fetch = FetchFromTerrain;
    return fetch;
}

} // namespace

BuildingDOMRequestData::BuildingDOMRequestData(CBuilding *building)
    : m_building(building), m_object(building), m_buildingId(building ? building->GetID() : "") {}

void BuildingDOMRequestData::SetImageFetchForTesting(ImageFetch fetch) {
    Fetch() = fetch ? std::move(fetch) : ImageFetch(FetchFromTerrain);
}

ISceneWindow *BuildingDOMRequestData::FindBuilding() const {
    // The caller's removal locks hold every window's registry still and,
    // with the scene lock, keep each window's deferred release (which
    // destroys deleted objects) from running: a building found here lives
    // until they are left.
    return SceneWindows::FindOwner(*m_object, m_buildingId, nullptr);
}

bool BuildingDOMRequestData::Execute() {
    if (!m_building)
        return false;
    double west = 0.0, east = 0.0, south = 0.0, north = 0.0;
    ISceneWindow *owner = nullptr;
    bool held = false;
    {
        TreeRemovalLocks locks(nullptr);
        owner = FindBuilding();
        if (!owner)
            return false;
        ScopedLock lock(m_building->GetCriticalSection());
        m_building->SetDOMRequested(true);
        const double radius = m_building->GetOverlayRadius();
        west = m_building->GetOverlayCenterLongitude() - radius;
        east = m_building->GetOverlayCenterLongitude() + radius;
        south = m_building->GetOverlayCenterLatitude() - radius;
        north = m_building->GetOverlayCenterLatitude() + radius;
        // The hold keeps the window's terrain once the locks are left.
        held = SceneWindows::Hold(*owner);
    }
    // The fetch may take long: the host deletes, the render threads cull and
    // draw meanwhile, so it runs without any lock of the tree or the building.
    bool fetched = false;
    if (held) {
        std::vector<uint8_t> pixels(size_t(kMaximumSide) * kMaximumSide * 4);
        int32_t width = 0, height = 0;
        fetched = Fetch()(*owner, pixels.data(), width, height, west, east, south, north,
                          kMaximumSide);
        SceneWindows::LetGo(*owner);
    }
    // The building may have gone while the image was fetched.
    TreeRemovalLocks locks(nullptr);
    if (!FindBuilding())
        return false;
    if (fetched)
        return true;
    ScopedLock lock(m_building->GetCriticalSection());
    m_building->SetDOMBounds({0.0, 1.0, 0.0, 1.0});
    return false;
}
