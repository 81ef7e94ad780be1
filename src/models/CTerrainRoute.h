#pragma once

#include <cstdint>

#include "scene/CInfoTreeItem.h"
#include "scene/SceneTypes.h"

// A camera route along waypoints.
class CTerrainRoute : public CInfoTreeItem {
public:
    static constexpr uint8_t kType = 21;
    CTerrainRoute() = default;
    CTerrainRoute(HeightStyleCode style, const wchar_t* description);

    uint8_t GetType() const override { return kType; }
    long accept(NodeVisitor& visitor) override;
    HeightStyleCode GetHeightStyle() const { return m_heightStyle; }

protected:
    HeightStyleCode m_heightStyle = HeightAbsolute;
};
