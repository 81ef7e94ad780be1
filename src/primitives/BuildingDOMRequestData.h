#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "render/RequestData.h"

class CBuilding;
class ISceneWindow;
class Object;

// A building's request for the patch of terrain image under its footprint,
// run on the item loader thread. The building is not owned: it may be
// deleted and destroyed while the request waits, which its id tells.
class BuildingDOMRequestData final : public ItemRequestData {
public:
    explicit BuildingDOMRequestData(CBuilding *building);

    // Looks the building up in the window whose registry holds it, and reads
    // and writes it only while no window's deferred release can destroy it.
    // The image is fetched with every lock left, and the building looked up
    // again after it. False when the building is gone or no image patch
    // came: the building then marks itself served and takes the unit square
    // as its image bounds, so its terrain-image faces keep their colours.
    bool Execute() override;

    // Where the patch comes from: the owning window's terrain (west, east,
    // south, north in radians; RGBA pixels of at most the maximum side).
    using ImageFetch = std::function<bool(ISceneWindow &owner, uint8_t *pixels, int32_t &width,
                                          int32_t &height, double west, double east,
                                          double south, double north, int32_t maximumSide)>;
    // Tests stand in for the terrain; an empty function restores it.
    static void SetImageFetchForTesting(ImageFetch fetch);

    CBuilding *GetBuilding() const { return m_building; }
    const std::string &GetBuildingID() const { return m_buildingId; }

    // Pixels of the largest patch asked for (RGBA, square).
    static constexpr int kMaximumSide = 1024;

private:
    // The window whose registry holds the building; null once it is gone.
    // The caller holds TreeRemovalLocks.
    ISceneWindow *FindBuilding() const;

    CBuilding *m_building;
    // The same object seen as a tree object, taken while it surely lives:
    // only compared afterwards, never followed until found again.
    const Object *m_object;
    std::string m_buildingId;
};
