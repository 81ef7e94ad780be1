#pragma once

#include "core/Export.h"
#include <cstdint>

// Facade of the viewer singleton; its members arrive with the facade work.
class ORBELUNE_API TerrainViewer_TopologicalAnalysis {
public:
    int32_t m_capStyle = 1;
    int32_t m_joinStyle = 1;
    int32_t m_sideCurve = 1;
    int32_t m_sideArea = 1;
    double m_mitreLimit = 0.5;
};
