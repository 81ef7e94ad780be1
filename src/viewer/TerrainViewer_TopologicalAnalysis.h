#pragma once

#include "core/Export.h"
#include <cstdint>

#include "scene/BufferSettings.h"

// Facade of the viewer singleton: the styles the buffer zones of polygons and
// polylines are made with. The viewer installs it as the buffer zones'
// settings; values are stored as they are given (cap and join style 1
// together give the plain buffer).
class ORBELUNE_API TerrainViewer_TopologicalAnalysis : public IBufferSettings {
public:
    void SetBufferCapStyle(int32_t style) { m_capStyle = style; }
    void SetBufferJoinStyle(int32_t style) { m_joinStyle = style; }
    void SetBufferSideCurve(int32_t side) { m_sideCurve = side; }
    void SetBufferSideArea(int32_t side) { m_sideArea = side; }
    // Always 1: any limit is taken.
    int SetBufferMitreLimit(double limit) {
        m_mitreLimit = limit;
        return 1;
    }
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
