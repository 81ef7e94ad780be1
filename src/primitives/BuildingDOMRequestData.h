#pragma once

#include <string>

#include "render/RequestData.h"

class CBuilding;

// A building's request for the patch of terrain image under its footprint,
// run on the item loader thread. The building is not owned: it may be
// deleted while the request waits, which its id tells.
class BuildingDOMRequestData final : public ItemRequestData {
public:
    explicit BuildingDOMRequestData(CBuilding *building);

    // False when the building is gone (its id no longer resolves in the
    // current window) or no image patch came: the building then marks itself
    // served and takes the unit square as its image bounds, so its terrain
    // image faces keep their colours.
    bool Execute() override;

    CBuilding *GetBuilding() const { return m_building; }
    const std::string &GetBuildingID() const { return m_buildingId; }

private:
    CBuilding *m_building;
    std::string m_buildingId;
};
