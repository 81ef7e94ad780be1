#pragma once

#include "core/Export.h"
#include <cstdint>

#include "scene/BufferSettings.h"

// Facade of the viewer singleton; its members arrive with the facade work.
// The viewer installs it as the buffer zones' settings.
class ORBELUNE_API TerrainViewer_TopologicalAnalysis : public IBufferSettings {
public:
    int32_t GetBufferCapStyle() const { return m_capStyle; }
    int32_t GetBufferJoinStyle() const { return m_joinStyle; }
    int32_t GetBufferSideCurve() const { return m_sideCurve; }
    int32_t GetBufferSideArea() const { return m_sideArea; }
    double GetBufferMitreLimit() const { return m_mitreLimit; }
    BufferStyle GetBufferStyle() const override {
        return BufferStyle{m_capStyle, m_joinStyle, m_sideCurve, m_sideArea, m_mitreLimit};
    }

    int32_t m_capStyle = 1;
    int32_t m_joinStyle = 1;
    int32_t m_sideCurve = 1;
    int32_t m_sideArea = 1;
    double m_mitreLimit = 0.5;
};
