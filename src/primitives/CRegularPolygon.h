#pragma once

#include "core/Export.h"
#include <cstdint>

#include "primitives/CRenderablePrimitive.h"

// The flat regular n-gon and, flagged, the circle.
class ORBELUNE_API CRegularPolygon : public CRenderablePrimitive {
public:
    CRegularPolygon() = default;
    CRegularPolygon(const kmt::Vector3D &centre, double radius, int segments,
                    const unsigned long &lineColor, double fillAlpha,
                    const unsigned long &fillColor, HeightStyleCode style,
                    const wchar_t *description);

    long accept(NodeVisitor &visitor) override;
    // 5 when shown as a circle, 4 otherwise.
    uint8_t GetType() const override { return m_isCircle ? 5 : 4; }
    void SetIsCircle();
    bool GetIsCircle() const { return m_isCircle; }
    double GetRadius() const { return m_radius; }
    int GetSegments() const { return m_segments; }
    void SetRadius(double radius) { m_radius = radius; }
    int GetNumberofSegments() const { return m_segments; }
    void SetNumberofSegments(int segments) { m_segments = segments; }

protected:
    double m_radius = 0.0;
    int m_segments = 0;
    bool m_isCircle = false;
};
