#pragma once

#include "core/Export.h"
#include <cstdint>

// Facade of the viewer singleton; its members arrive with the facade work.
class ORBELUNE_API TerrainViewer_Render {
public:
    uint8_t m_snappingMode = 0;
    double m_snappingTolerance = 5.0;
    uint8_t m_snapPointValid = 0;
    double m_snapPoint[3] = {0.0, 0.0, 0.0};
};
