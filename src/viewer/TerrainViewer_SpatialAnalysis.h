#pragma once

#include <cstdint>

// Facade of the viewer singleton; its members arrive with the facade work.
class TerrainViewer_SpatialAnalysis {
public:
    uint8_t m_queryMode = 1;
    uint8_t m_queryMask = 255;
};
