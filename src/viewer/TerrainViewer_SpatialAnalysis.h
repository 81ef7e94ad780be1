#pragma once

#include "core/Export.h"
#include <cstdint>

// Facade of the viewer singleton; its members arrive with the facade work.
class ORBELUNE_API TerrainViewer_SpatialAnalysis {
public:
    uint8_t m_queryMode = 1;
    uint8_t m_queryMask = 255;
};
